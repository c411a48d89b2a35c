/*
 * Checks how the cursor of a dataset moves, how it behaves at the ends, and how records are found
 * by bookmark, Locate and Lookup. Record numbers start at 1, and the position is read back through
 * RecNo or through the employee field of the current record. Eof and Bof become true when a move
 * tries to pass an end, while the cursor itself stays on the last or first record.
 */
#include "DataSetFixture.h"

#include "platform/app/Exception.h"

#include <gtest/gtest.h>

namespace {

TEST(Navigation, WalksForwardAndBackward)
{
    RecordDataSet data;
    data.openMany(3);
    TClientDataSet &ds = *data.dataSet;
    EXPECT_TRUE(ds.Bof());
    EXPECT_FALSE(ds.Eof());
    std::vector<double> seen;
    for (ds.First(); !ds.Eof(); ds.Next())
        seen.push_back(data.codEmpl->AsFloat());
    EXPECT_EQ(seen, (std::vector<double>{1, 2, 3}));
    // The loop ended because Next could not go past record 3, so the cursor still stands there
    // although Eof is true.
    EXPECT_EQ(ds.RecNo(), 3);
    seen.clear();
    for (ds.Last(); !ds.Bof(); ds.Prior())
        seen.push_back(data.codEmpl->AsFloat());
    EXPECT_EQ(seen, (std::vector<double>{3, 2, 1}));
    // MoveBy returns the steps really made: from record 1 of 3 only two of the five are possible.
    EXPECT_EQ(ds.MoveBy(5), 2);
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.MoveBy(-1), -1);
    EXPECT_EQ(ds.RecNo(), 2);
    ds.SetRecNo(1);
    EXPECT_EQ(data.codEmpl->AsFloat(), 1);
}

// Without records there is no current one: fields read as null and Delete throws.
TEST(Navigation, AnEmptyDatasetIsBothEnds)
{
    RecordDataSet data;
    data.openMany(0);
    EXPECT_TRUE(data.dataSet->IsEmpty());
    EXPECT_TRUE(data.dataSet->Eof());
    EXPECT_TRUE(data.dataSet->Bof());
    EXPECT_EQ(data.dataSet->RecordCount(), 0);
    EXPECT_TRUE(data.codEmpl->IsNull());
    EXPECT_THROW(data.dataSet->Delete(), Exception);
}

// Reading a field of a closed dataset is allowed and gives null, whereas moving throws.
TEST(Navigation, AClosedDatasetRefusesToMove)
{
    RecordDataSet data;
    EXPECT_FALSE(data.dataSet->Active());
    EXPECT_THROW(data.dataSet->Next(), Exception);
    EXPECT_TRUE(data.codEmpl->IsNull());
}

// A bookmark belongs to the record, not to its number. Deleting the first record moves employee 4
// up to position 3, and the insert before employee 2 pushes it back to 4.
TEST(Navigation, BookmarksSurviveInsertsAndDeletes)
{
    RecordDataSet data;
    data.openMany(5);
    TClientDataSet &ds = *data.dataSet;
    ds.SetRecNo(4);
    const TBookmark mark = ds.Bookmark();
    ds.First();
    ds.Delete();
    ds.Insert();
    data.codEmpr->SetAsInteger(1);
    data.codEmpl->SetAsFloat(50);
    data.nroCont->SetAsString(QStringLiteral("N"));
    ds.Post();
    ASSERT_TRUE(ds.BookmarkValid(mark));
    ds.GotoBookmark(mark);
    EXPECT_EQ(data.codEmpl->AsFloat(), 4);
    EXPECT_EQ(ds.RecNo(), 4);
}

TEST(Navigation, InsertGoesBeforeTheCurrentRecordAppendAtTheEnd)
{
    RecordDataSet data;
    data.openMany(3);
    TClientDataSet &ds = *data.dataSet;
    auto add = [&](bool append, double employee) {
        append ? ds.Append() : ds.Insert();
        data.codEmpr->SetAsInteger(1);
        data.codEmpl->SetAsFloat(employee);
        data.nroCont->SetAsString(QStringLiteral("N"));
        ds.Post();
    };
    // Inserting at record 2 puts employee 10 there and shifts the rest down. The appended record
    // goes to position 5 wherever the cursor was, and each new record is current after Post.
    ds.SetRecNo(2);
    add(false, 10);
    EXPECT_EQ(ds.RecNo(), 2);
    add(true, 20);
    EXPECT_EQ(ds.RecNo(), 5);
    std::vector<double> order;
    for (ds.First(); !ds.Eof(); ds.Next())
        order.push_back(data.codEmpl->AsFloat());
    EXPECT_EQ(order, (std::vector<double>{1, 10, 2, 3, 20}));
}

struct LocateCase
{
    const char *fields;
    QVariant keys;
    TLocateOptions options;
    // Counted within the five records under test; the fillers in front are added by the test.
    int expectedRecNo; // 0: not found, the cursor stays
};

class Locate : public ::testing::TestWithParam<LocateCase>
{};

// The same records alone, and behind as many other contracts as make the store keep the column
// as Latin-1 text, or as UTF-16 when one of them needs it: each way of keeping texts is searched.
TEST_P(Locate, FindsTheFirstMatchingRecord)
{
    const LocateCase &c = GetParam();
    for (const char *filler : {"", "F-%1", "Ž-%1"}) {
        // Sixty fillers or none. Their company 9, employees from 1000 on and contract texts match
        // no case, so the expected position only shifts by this number.
        const int before = *filler ? 60 : 0;
        nlohmann::json rows = nlohmann::json::array();
        for (int i = 0; i < before; ++i)
            rows.push_back(RecordDataSet::row(
                9, 1000 + i, QString::fromUtf8(filler).arg(i).toUtf8().constData(), 0));
        for (const auto &row :
             {RecordDataSet::row(1, 10, "Abc-1", 1), RecordDataSet::row(1, 20, "abd-2", 2),
              RecordDataSet::row(2, 20, "XYZ", -1), RecordDataSet::row(2, 79845123, "ab", 3),
              RecordDataSet::row(3, 30, "Núñez", 4)})
            rows.push_back(row);
        RecordDataSet data;
        data.open(rows);
        // The cursor starts on the second of the five records. A case that expects record 1 thus
        // proves that the search begins at the top, and a failed search must leave the cursor on
        // this second record.
        data.dataSet->SetRecNo(before + 2);
        const bool found = data.dataSet->Locate(QString::fromLatin1(c.fields), c.keys, c.options);
        EXPECT_EQ(found, c.expectedRecNo != 0) << filler;
        EXPECT_EQ(data.dataSet->RecNo(), before + (c.expectedRecNo != 0 ? c.expectedRecNo : 2))
            << filler;
    }
}

// The key ab shows the options at work: exact it matches only the fourth record, as a prefix first
// abd-2, and with case ignored already Abc-1. Blanks at the end of a key do not count, a null key
// finds the null COD_CADO, and a text that is no number is simply not found in a numeric field.
INSTANTIATE_TEST_SUITE_P(
    DataSet, Locate,
    ::testing::Values(LocateCase{"COD_EMPL", 79845123.0, {}, 4},
                      LocateCase{"COD_EMPL", QStringLiteral("20"), {}, 2},
                      LocateCase{"COD_EMPL", 99, {}, 0},
                      LocateCase{"COD_EMPL", QStringLiteral("letras"), {}, 0},
                      LocateCase{"NRO_CONT", QStringLiteral("ab"), {}, 4},
                      LocateCase{"NRO_CONT", QStringLiteral("ab"), loPartialKey, 2},
                      LocateCase{"NRO_CONT", QStringLiteral("ab"), loPartialKey | loCaseInsensitive,
                                 1},
                      LocateCase{"NRO_CONT", QStringLiteral("xyz"), loCaseInsensitive, 3},
                      LocateCase{"NRO_CONT", QStringLiteral("xyz"), {}, 0},
                      LocateCase{"COD_EMPR;COD_EMPL", QVariantList{2, 20}, {}, 3},
                      LocateCase{"COD_CADO", QVariant(), {}, 3},
                      LocateCase{"NRO_CONT", QStringLiteral("NÚÑEZ"), loCaseInsensitive, 5},
                      LocateCase{"NRO_CONT", QStringLiteral("NÚÑEZ"), {}, 0},
                      LocateCase{"NRO_CONT", QStringLiteral("Núñ"), loPartialKey, 5},
                      LocateCase{"NRO_CONT", QStringLiteral("Núñez   "), {}, 5}));

// Lookup returns the wanted field of the first match and leaves the cursor alone. No match gives
// an invalid variant and no exception.
TEST(Lookup, ReadsAnotherRowWithoutMoving)
{
    RecordDataSet data;
    data.open(nlohmann::json::array(
        {RecordDataSet::row(1, 10, "A", 1), RecordDataSet::row(1, 20, "B", 2)}));
    EXPECT_EQ(data.dataSet->Lookup(QStringLiteral("COD_EMPL"), 20, QStringLiteral("COD_CADO")),
              QVariant(2));
    EXPECT_FALSE(
        data.dataSet->Lookup(QStringLiteral("COD_EMPL"), 30, QStringLiteral("COD_CADO")).isValid());
    EXPECT_EQ(data.dataSet->RecNo(), 1);
}

} // namespace
