/*
 * Checks which records a dataset shows under a filter text or a filter callback. Each test opens
 * the same four records, switches the filter on and counts what stays visible. The text may be set
 * at any time, even before opening, but takes effect, and is checked for errors, only when
 * SetFiltered(true) is called.
 */
#include "DataSetFixture.h"

#include "platform/app/Exception.h"

#include <gtest/gtest.h>

namespace {

// The arguments are COD_EMPR, COD_EMPL, NRO_CONT and COD_CADO. A COD_CADO of -1 gives a null,
// which the IS NULL cases count on.
nlohmann::json companiesRows()
{
    return nlohmann::json::array(
        {RecordDataSet::row(1, 10, "A", 1), RecordDataSet::row(0, 11, "B", 2),
         RecordDataSet::row(-3, 12, "C", -1), RecordDataSet::row(2, 13, "D", 4)});
}

TEST(Filter, AStoredFilterStaysInactiveUntilFilteredIsOn)
{
    RecordDataSet data;
    data.dataSet->SetFilter(QStringLiteral("COD_EMPR>0"));
    data.open(companiesRows());
    EXPECT_FALSE(data.dataSet->Filtered());
    EXPECT_EQ(data.dataSet->RecordCount(), 4); // records of company 0 and -3 still show
    data.dataSet->SetFiltered(true);
    EXPECT_EQ(data.dataSet->RecordCount(), 2);
    EXPECT_EQ(data.codEmpl->AsFloat(), 10);
    // Next passes over employees 11 and 12, whose companies 0 and -3 fail the filter, and lands on
    // 13.
    data.dataSet->Next();
    EXPECT_EQ(data.codEmpl->AsFloat(), 13);
    data.dataSet->SetFiltered(false);
    EXPECT_EQ(data.dataSet->RecordCount(), 4);
}

struct FilterCase
{
    const char *expression;
    int count;
};

class FilterExpressions : public ::testing::TestWithParam<FilterCase>
{};

TEST_P(FilterExpressions, SelectsTheMatchingRecords)
{
    RecordDataSet data;
    data.open(companiesRows());
    data.dataSet->SetFilter(QString::fromLatin1(GetParam().expression));
    data.dataSet->SetFiltered(true);
    EXPECT_EQ(data.dataSet->RecordCount(), GetParam().count) << GetParam().expression;
}

INSTANTIATE_TEST_SUITE_P(
    DataSet, FilterExpressions,
    ::testing::Values(FilterCase{"COD_EMPR>0", 2}, FilterCase{"COD_EMPR >= 0", 3},
                      FilterCase{"COD_EMPR<>1", 3}, FilterCase{"COD_EMPR = -3", 1},
                      FilterCase{"NRO_CONT = 'B'", 1}, FilterCase{"COD_CADO IS NULL", 1},
                      FilterCase{"COD_CADO IS NOT NULL AND COD_EMPR > 0", 2},
                      FilterCase{"(COD_EMPR = 0 OR COD_EMPR = 2) AND NOT COD_CADO = 4", 1},
                      FilterCase{"cod_empl < 12", 2}, FilterCase{"", 4}));

// SetFilter takes any text without complaint. The exception comes on activation and leaves the
// filter off with all four records visible, both for an unknown field and for an unfinished
// comparison.
TEST(Filter, ABadExpressionIsRefusedWhenSwitchedOn)
{
    RecordDataSet data;
    data.open(companiesRows());
    data.dataSet->SetFilter(QStringLiteral("NO_SUCH_FIELD > 1"));
    EXPECT_THROW(data.dataSet->SetFiltered(true), Exception);
    EXPECT_FALSE(data.dataSet->Filtered());
    EXPECT_EQ(data.dataSet->RecordCount(), 4);
    data.dataSet->SetFilter(QStringLiteral("COD_EMPR >"));
    EXPECT_THROW(data.dataSet->SetFiltered(true), Exception);
}

TEST(Filter, OnFilterRecordReadsTheRecordBeingFiltered)
{
    RecordDataSet data;
    data.open(companiesRows());
    // The callback reads through the ordinary field objects, so during filtering these must give
    // the record under test and not the one at the cursor. Employees 12 and 13 pass.
    data.dataSet->OnFilterRecord = [&](TDataSet *) {
        return data.codEmpl->AsFloat() > 11;
    };
    data.dataSet->SetFiltered(true);
    EXPECT_EQ(data.dataSet->RecordCount(), 2);
}

} // namespace
