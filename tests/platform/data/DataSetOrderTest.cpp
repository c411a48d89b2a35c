#include "DataSetFixture.h"

#include "platform/app/Exception.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <vector>

namespace {

class Ordering : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Employees 30, 10, 20, 40 belong to C-3, C-1, C-2, C-4. C-1 has a null category, and C-3
        // and C-4 share category 2 to give a tie.
        data.open(nlohmann::json::array(
            {RecordDataSet::row(1, 30, "C-3", 2), RecordDataSet::row(1, 10, "C-1", -1),
             RecordDataSet::row(1, 20, "C-2", 5), RecordDataSet::row(1, 40, "C-4", 2)}));
    }
    // The contracts in the dataset's order.
    QStringList contracts() const
    {
        // Reads by record number, which leaves the cursor alone, so tests can still check RecNo
        // afterwards. The padding is trimmed off.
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
    // C-2 is third in the server's order. It becomes second when ascending and third when
    // descending, and the cursor must follow it both times.
    ASSERT_TRUE(set->Locate(QStringLiteral("NRO_CONT"), QStringLiteral("C-2")));
    set->SortBy(QStringLiteral("COD_EMPL"));
    EXPECT_EQ(contracts(), (QStringList{"C-1", "C-2", "C-3", "C-4"}));
    EXPECT_EQ(data.nroCont->AsString().trimmed(), QStringLiteral("C-2"));
    EXPECT_EQ(set->RecNo(), 2);
    set->SortBy(QStringLiteral("COD_EMPL"), true);
    EXPECT_EQ(contracts(), (QStringList{"C-4", "C-3", "C-2", "C-1"}));
    EXPECT_EQ(set->RecNo(), 3);
    // Next follows the order shown, so after C-2 comes C-1.
    set->Next();
    EXPECT_EQ(data.nroCont->AsString().trimmed(), QStringLiteral("C-1"));
}

TEST_F(Ordering, NullsComeFirstAndEqualValuesKeepTheirOrder)
{
    data.dataSet->SortBy(QStringLiteral("COD_CADO"));
    EXPECT_EQ(contracts(), (QStringList{"C-1", "C-3", "C-4", "C-2"}));
    data.dataSet->SortBy(QStringLiteral("COD_CADO"), true);
    // Descending moves the null to the end but does not reverse the tie: C-3 still stands before
    // C-4.
    EXPECT_EQ(contracts(), (QStringList{"C-2", "C-3", "C-4", "C-1"}));
}

TEST_F(Ordering, EqualValuesKeepTheOrderThatWasShown)
{
    // This leaves C-4, C-3, C-2, C-1 on show. The tie in category 2 then keeps C-4 ahead of C-3,
    // the opposite of the server's order.
    data.dataSet->SortBy(QStringLiteral("COD_EMPL"), true);
    data.dataSet->SortBy(QStringLiteral("COD_CADO"));
    EXPECT_EQ(contracts(), (QStringList{"C-1", "C-4", "C-3", "C-2"}));
    data.dataSet->SortBy(QStringLiteral("COD_CADO"), true);
    EXPECT_EQ(contracts(), (QStringList{"C-2", "C-4", "C-3", "C-1"}));
}

TEST_F(Ordering, TheStoreKeepsTheServersOrderAndClosingForgetsTheOrder)
{
    TClientDataSet *set = data.dataSet.get();
    set->SortBy(QStringLiteral("COD_EMPL"), true);
    // An empty field name removes the sort and brings back the order of the packet.
    set->SortBy(QString());
    EXPECT_EQ(contracts(), (QStringList{"C-3", "C-1", "C-2", "C-4"}));
    set->SortBy(QStringLiteral("COD_EMPL"));
    EXPECT_EQ(set->SortFieldName(), QStringLiteral("COD_EMPL"));
    set->Close();
    EXPECT_TRUE(set->SortFieldName().isEmpty());
}

// Records read from the store in place and records with values of their own (edited, inserted)
// order as one: by a number, a text and a date-time.
TEST_F(Ordering, RecordsOfTheAnswerAndThoseChangedHereOrderTogether)
{
    TClientDataSet *set = data.dataSet.get();
    ASSERT_TRUE(set->Locate(QStringLiteral("NRO_CONT"), QStringLiteral("C-4")));
    set->Edit();
    // C-4 becomes A-0 with employee 5, and the record appended below has employee 25. By employee
    // the values run 5, 10, 20, 25, 30.
    data.codEmpl->SetValue(5);
    data.nroCont->SetValue(QStringLiteral("A-0"));
    data.actHora->SetValue(QDateTime(QDate(2020, 1, 2), QTime(3, 4)));
    set->Post();
    set->Append();
    data.codEmpr->SetValue(1);
    data.codEmpl->SetValue(25);
    data.nroCont->SetValue(QStringLiteral("B-9"));
    set->Post();
    set->SortBy(QStringLiteral("COD_EMPL"));
    EXPECT_EQ(contracts(), (QStringList{"A-0", "C-1", "C-2", "B-9", "C-3"}));
    set->SortBy(QStringLiteral("NRO_CONT"), true);
    EXPECT_EQ(contracts(), (QStringList{"C-3", "C-2", "C-1", "B-9", "A-0"}));
    // The inserted record has no time (null first), the edited one the earliest; the others
    // share one and keep their order.
    set->SortBy(QStringLiteral("ACT_HORA"));
    EXPECT_EQ(contracts(), (QStringList{"B-9", "A-0", "C-3", "C-2", "C-1"}));
}

TEST_F(Ordering, ACalculatedFieldCannotOrder)
{
    // The refusal must also leave the order as it was.
    EXPECT_THROW(data.dataSet->SortBy(QStringLiteral("DtfNmbEmpleado")), Exception);
    EXPECT_EQ(contracts(), (QStringList{"C-3", "C-1", "C-2", "C-4"}));
}

// A calculated field with texts to order by: each record orders by its employee's text, one
// missing orders as empty text; equal texts keep the records' order.
TEST_F(Ordering, ACalculatedFieldOrdersByTheTextsItGivesForItsKeys)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    int asked = 0;
    data.nombre->OnOrderTexts = [&asked] {
        ++asked;
        TField::TOrderTexts order;
        order.KeyField = QStringLiteral("COD_EMPL");
        order.Texts = {{10, QStringLiteral("Óscar")},
                       {20, QStringLiteral("ana")},
                       {30, QStringLiteral("Ana")}};
        return order;
    };
    const struct
    {
        bool descending;
        QStringList ordered;
    } cases[] = {
        {false, {"C-4", "C-3", "C-2", "C-1"}},
        {true, {"C-1", "C-3", "C-2", "C-4"}},
    };
    for (const auto &c : cases) {
        data.dataSet->SortBy(QStringLiteral("DtfNmbEmpleado"), c.descending);
        EXPECT_EQ(contracts(), c.ordered) << c.descending;
    }
    // Asked at each ordering, never kept.
    EXPECT_EQ(asked, 2);
    QLocale::setDefault(saved);
}

// Codes compare upper-cased byte by byte; once one text is not plain ASCII, every text compares
// by the locale's collation, case aside. nullptr stands for a null text.
TEST(TextOrdering, CodesUpperCasedAndOtherTextByCollation)
{
    struct Case
    {
        std::vector<const char *> given;
        QStringList ordered;
    };
    // The first case would put "b-9" last if raw bytes were compared. In the next two, "éa" goes
    // before "eb" by collation, though its code point is higher. The last has texts that agree in
    // their first 15 or 16 characters, so a comparison that stops early would get them wrong.
    const std::vector<Case> cases{
        {{"c-2", "C-1", nullptr, "b-9"}, {"", "b-9", "C-1", "c-2"}},
        {{"Ec", "eb", "\u00e9a"}, {"\u00e9a", "eb", "Ec"}},
        {{"Ec", nullptr, "eb", "\u00e9a", "Ed"}, {"", "\u00e9a", "eb", "Ec", "Ed"}},
        {{"ABCDEFGHIJKLMNOPQ2", "abcdefghijklmnopq1", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOA"},
         {"ABCDEFGHIJKLMNOA", "ABCDEFGHIJKLMNOP", "abcdefghijklmnopq1", "ABCDEFGHIJKLMNOPQ2"}},
    };
    // The clerk's locale: collation depends on it (the C locale compares code points).
    const QLocale saved;
    // The default locale is shared by the whole process, so the saved one is put back at the end.
    // EXPECT_EQ does not leave the function, so a failed case still reaches that line.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    for (const Case &c : cases) {
        TClientDataSet set;
        auto *text = new TStringField(&set, QStringLiteral("TEXTO"), 40);
        // Opens an empty dataset from the fields created so far, with no packet.
        set.CreateDataSet();
        for (const char *given : c.given)
            set.AppendRecord({given ? QVariant(QString::fromUtf8(given)) : QVariant()});
        set.SortBy(QStringLiteral("TEXTO"));
        QStringList shown;
        for (int recNo = 1; recNo <= set.RecordCount(); ++recNo)
            shown << set.RecordValue(recNo, text).toString().trimmed();
        EXPECT_EQ(shown, c.ordered) << "given " << c.given.size() << " texts";
    }
    QLocale::setDefault(saved);
}

} // namespace
