/*
 * Checks the short date format: its starting value, reading back a format that was set, and the
 * fall back to the default when it is blank.
 */
#include "platform/app/DateFormat.h"

#include <gtest/gtest.h>

namespace {

class ShortDate : public ::testing::Test
{
protected:
    // The format outlives a test, so the default is put back for the next one.
    void TearDown() override { SetShortDateFormat(QString::fromUtf16(DefaultShortDateFormat)); }
};

TEST_F(ShortDate, StartsAsDayMonthYear)
{
    EXPECT_EQ(ShortDateFormat().toStdString(), "dd/MM/yyyy");
}

TEST_F(ShortDate, SetFormatIsReadBackEverywhere)
{
    SetShortDateFormat(QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(ShortDateFormat().toStdString(), "yyyy-MM-dd");
    EXPECT_EQ(EnsureShortDateFormat().toStdString(), "yyyy-MM-dd");
    EXPECT_EQ(ShortDateFormat().toStdString(), "yyyy-MM-dd");
}

TEST_F(ShortDate, BlankFormatBecomesTheDefaultAndStays)
{
    for (const QString &blank : {QString(), QStringLiteral("   ")}) {
        SetShortDateFormat(blank);
        // EnsureShortDateFormat also stores the default it returns, as the plain read after it
        // shows.
        EXPECT_EQ(EnsureShortDateFormat().toStdString(), "dd/MM/yyyy");
        EXPECT_EQ(ShortDateFormat().toStdString(), "dd/MM/yyyy");
    }
}

} // namespace
