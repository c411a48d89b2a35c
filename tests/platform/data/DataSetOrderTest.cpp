#include "DataSetFixture.h"

#include "platform/app/Exception.h"

#include <gtest/gtest.h>

namespace {

class Ordering : public ::testing::Test
{
protected:
    void SetUp() override
    {
        data.open(nlohmann::json::array(
            {RecordDataSet::row(1, 30, "C-3", 2), RecordDataSet::row(1, 10, "C-1", -1),
             RecordDataSet::row(1, 20, "C-2", 5), RecordDataSet::row(1, 40, "C-4", 2)}));
    }
    // The contracts in the dataset's order.
    QStringList contracts() const
    {
        QStringList shown;
        for (int recNo = 1; recNo <= data.dataSet->RecordCount(); ++recNo)
            shown << data.dataSet->RecordValue(recNo, data.nroCont).toString().trimmed();
        return shown;
    }

    RecordDataSet data;
};

TEST_F(Ordering, ByAFieldAscendingThenDescendingKeepingTheCurrentRecord)
{
    TClientDataSet *set = data.dataSet.get();
    ASSERT_TRUE(set->Locate(QStringLiteral("NRO_CONT"), QStringLiteral("C-2")));
    set->SortBy(QStringLiteral("COD_EMPL"));
    EXPECT_EQ(contracts(), (QStringList{"C-1", "C-2", "C-3", "C-4"}));
    EXPECT_EQ(data.nroCont->AsString().trimmed(), QStringLiteral("C-2"));
    EXPECT_EQ(set->RecNo(), 2);
    set->SortBy(QStringLiteral("COD_EMPL"), true);
    EXPECT_EQ(contracts(), (QStringList{"C-4", "C-3", "C-2", "C-1"}));
    EXPECT_EQ(set->RecNo(), 3);
    set->Next();
    EXPECT_EQ(data.nroCont->AsString().trimmed(), QStringLiteral("C-1"));
}

TEST_F(Ordering, NullsComeFirstAndEqualValuesKeepTheirOrder)
{
    data.dataSet->SortBy(QStringLiteral("COD_CADO"));
    EXPECT_EQ(contracts(), (QStringList{"C-1", "C-3", "C-4", "C-2"}));
    data.dataSet->SortBy(QStringLiteral("COD_CADO"), true);
    EXPECT_EQ(contracts(), (QStringList{"C-2", "C-3", "C-4", "C-1"}));
}

TEST_F(Ordering, TheStoreKeepsTheServersOrderAndClosingForgetsTheOrder)
{
    TClientDataSet *set = data.dataSet.get();
    set->SortBy(QStringLiteral("COD_EMPL"), true);
    set->SortBy(QString());
    EXPECT_EQ(contracts(), (QStringList{"C-3", "C-1", "C-2", "C-4"}));
    set->SortBy(QStringLiteral("COD_EMPL"));
    EXPECT_EQ(set->SortFieldName(), QStringLiteral("COD_EMPL"));
    set->Close();
    EXPECT_TRUE(set->SortFieldName().isEmpty());
}

TEST_F(Ordering, ACalculatedFieldCannotOrder)
{
    EXPECT_THROW(data.dataSet->SortBy(QStringLiteral("DtfNmbEmpleado")), Exception);
    EXPECT_EQ(contracts(), (QStringList{"C-3", "C-1", "C-2", "C-4"}));
}

} // namespace
