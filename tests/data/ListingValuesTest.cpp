// The listing's variables as the data module answers them, and its wrappers.
#include "tests/support/ModuleFixture.h"

#include "data/DNmDrdoc.h"
#include "host/TarvelBase/Ugnnorma.h"
#include "platform/app/Application.h"
#include "platform/app/DateFormat.h"

#include <QMetaType>

namespace {

// The window is loaded for company 2, which gSmCodEmpr is then expected to answer.
class ListingValues : public ModuleFixture
{
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        ASSERT_TRUE(loadWindow(QStringLiteral("2")));
    }
    // What the handler leaves in a value that came in holding a marker.
    static QVariant answer(const char *name)
    {
        // The handler writes through the reference, so getting this marker back means it left the
        // value alone.
        QVariant value(QStringLiteral("sin cambio"));
        DtmNmDrdoc()->frxRNmDrdocGetValue(QString::fromLatin1(name), value);
        return value;
    }
};

TEST_F(ListingValues, TheFourNamesAreAnsweredExactlyAndNoOtherOne)
{
    SetShortDateFormat(QStringLiteral("yyyy-MM-dd"));
    const QVariant company = answer("gSmCodEmpr");
    // The type is checked apart, because toInt() would also turn the text 2 into a number.
    EXPECT_EQ(company.typeId(), QMetaType::Int);
    EXPECT_EQ(company.toInt(), 2);
    EXPECT_EQ(answer("gStDateFormat"), QVariant(QStringLiteral("yyyy-MM-dd")));
    EXPECT_EQ(answer("gStCodUsua"), QVariant(gStCodiUsua));
    EXPECT_FALSE(gStCodiUsua.isEmpty());
    EXPECT_EQ(answer("gStNomProg"), QVariant(QStringLiteral("ZNmDrdoc")));
    // Near misses: other letter case, a trailing blank and an empty name.
    for (const char *other :
         {"gstnomprog", "GSTCODUSUA", "gsmCodEmpr", "gStDateformat", "gStNomProg ", "Globales", ""})
        EXPECT_EQ(answer(other), QVariant(QStringLiteral("sin cambio"))) << other;
    // The format outlives the test, so the default is put back.
    SetShortDateFormat(QString::fromUtf16(DefaultShortDateFormat));
}

// Both values change after the load, so an answer remembered from then would still give company 2
// and the old user.
TEST_F(ListingValues, TheCompanyAndUserAreReadAtTheMomentOfTheCall)
{
    Application().Tag = 3;
    gStCodiUsua = QStringLiteral("OTRO");
    EXPECT_EQ(answer("gSmCodEmpr").toInt(), 3);
    EXPECT_EQ(answer("gStCodUsua"), QVariant(QStringLiteral("OTRO")));
    Application().Tag = 2;
}

} // namespace
