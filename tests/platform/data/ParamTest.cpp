#include "platform/data/Param.h"

#include <gtest/gtest.h>

namespace {

struct UntypedCase
{
    QVariant value;
    TFieldType type;
};

class UntypedParam : public ::testing::TestWithParam<UntypedCase>
{};

// A parameter stored without a data type (the company header's CODEMPR) takes the type of the
// value it is given, so the server learns what it is.
TEST_P(UntypedParam, TakesTheTypeOfItsFirstValue)
{
    TParam param(QStringLiteral("CODEMPR"), ftUnknown);
    param.SetValue(GetParam().value);
    EXPECT_EQ(param.DataType(), GetParam().type);
    EXPECT_EQ(param.Value(), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Values, UntypedParam,
    ::testing::Values(UntypedCase{QVariant(1), ftInteger}, UntypedCase{QVariant(2.5), ftFloat},
                      UntypedCase{QVariant(QStringLiteral("C-1")), ftString},
                      UntypedCase{QVariant(QDateTime(QDate(2024, 1, 15), QTime(8, 0))),
                                  ftDateTime}));

TEST(Param, ADeclaredTypeStaysWhateverTheValue)
{
    TParam param(QStringLiteral("PSM_COD_EMPR"), ftSmallint);
    param.SetValue(QStringLiteral("7"));
    EXPECT_EQ(param.DataType(), ftSmallint);
    EXPECT_EQ(param.Value(), QVariant(7));
}

} // namespace
