// The compact store must give back every value exactly as it was added, whatever mix of types
// and nulls a column gets, including when a column has to change how it keeps its values.
#include "platform/data/RecordStore.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

// The type name goes in because QVariant compares numbers across types: an int 1 equals a long
// long 1, yet their texts here differ. A date-time also gets its offset and kind of time, since
// two QDateTime values are equal whenever they are the same instant.
std::string describe(const QVariant &value)
{
    // Only a QVariant without a type is "null" here. One that holds a null QString is valid and
    // reads as "QString " with nothing after it, the same as an empty text.
    if (!value.isValid())
        return "null";
    std::string text = std::string(value.metaType().name()) + " " + value.toString().toStdString();
    if (value.metaType().id() == QMetaType::QDateTime)
        text += " offset " + std::to_string(value.toDateTime().offsetFromUtc()) + " kind of time " +
                std::to_string(int(value.toDateTime().timeSpec()));
    return text;
}

// Changing the kind of time and the offset keeps the clock reading and moves the instant:
// 01:59:59.999 with 3600 is 00:59:59.999 in UTC. An offset of 0 makes Qt mark the value as UTC.
QDateTime at(const char *iso, int offsetSeconds)
{
    QDateTime value = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
    value.setTimeSpec(Qt::OffsetFromUTC);
    value.setOffsetFromUtc(offsetSeconds);
    return value;
}

// The name is what a failure prints, as the loops run through all the cases inside a single test.
struct ColumnCase
{
    const char *name;
    QVector<QVariant> values; // one column, row after row
};

// 2147483648, the first whole number a qint32 can't hold. The cast comes before the addition,
// which would overflow in 32 bits. Its negative is still the lowest qint32.
const qlonglong kBig = qlonglong(std::numeric_limits<qint32>::max()) + 1;

// Several columns start with values of one form and then get one that doesn't fit it: a number
// past 32 bits, a euro sign after Latin-1 texts, a text after a number. The rows already added
// must survive that. The byte array states its length of 2 because its first byte is zero.
std::vector<ColumnCase> columnCases()
{
    return {
        {"ints with a null", {QVariant(3), QVariant(), QVariant(-7), QVariant(0)}},
        {"long longs that outgrow 32 bits",
         {QVariant(qlonglong(5)), QVariant(), QVariant(kBig), QVariant(qlonglong(-kBig)),
          QVariant(qlonglong(1))}},
        {"nulls before the first value", {QVariant(), QVariant(), QVariant(2.5), QVariant(-0.125)}},
        {"Latin-1 texts, then one beyond it",
         {QVariant(QStringLiteral("Núñez")), QVariant(QString()), QVariant(QStringLiteral("ÿ")),
          QVariant(QStringLiteral("€ Œ")), QVariant(QStringLiteral("Ñandú"))}},
        {"texts beyond Latin-1 from the start",
         {QVariant(QStringLiteral("Žukov")), QVariant(QStringLiteral("plain")), QVariant()}},
        {"date-times with their offsets, then one in local time",
         {QVariant(at("2026-03-29T01:59:59.999", 3600)),
          QVariant(at("2026-03-29T03:00:00.000", 7200)), QVariant(),
          QVariant(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::LocalTime)),
          QVariant(at("1969-12-31T23:59:59.001", -16200))}},
        {"date-times in UTC, then one with an offset",
         {QVariant(QDateTime(QDate(2020, 3, 2), QTime(8, 15), Qt::UTC)), QVariant(),
          QVariant(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC)),
          QVariant(at("2026-03-29T01:59:59.999", 3600))}},
        {"date-times in local time",
         {QVariant(QDateTime(QDate(2026, 7, 1), QTime(12, 0), Qt::LocalTime))}},
        {"a number, then a text", {QVariant(1), QVariant(QStringLiteral("x")), QVariant(2)}},
        {"bytes", {QVariant(QByteArray("\0\xff", 2)), QVariant(QByteArray())}},
        {"only nulls", {QVariant(), QVariant()}},
    };
}

TEST(RecordStore, EveryColumnReadsBackExactly)
{
    for (const ColumnCase &c : columnCases()) {
        // A new store for each case, so that no column inherits what an earlier case left in it.
        TRecordStore store;
        store.Reset(2);
        for (int row = 0; row < c.values.size(); ++row)
            store.Append({c.values[row], QVariant(row)}); // a second, steady column beside it
        ASSERT_EQ(store.RowCount(), c.values.size()) << c.name;
        for (int row = 0; row < c.values.size(); ++row) {
            const QVariant read = store.Value(row, 0);
            // Both comparisons are needed: the description catches a changed type or offset, and
            // the equality below catches content that its text can lose, such as the byte 0xFF.
            EXPECT_EQ(describe(read), describe(c.values[row])) << c.name << ", row " << row;
            EXPECT_EQ(read, c.values[row]) << c.name << ", row " << row;
            EXPECT_EQ(store.Value(row, 1), QVariant(row)) << c.name << ", row " << row;
        }
    }
}

// Rows that arrive in stores of their own (a reading thread's batches) read the same once added
// to the dataset's store, whether a batch keeps a column as the store does or otherwise.
TEST(RecordStore, RowsAddedStoreByStoreReadBackExactly)
{
    for (const ColumnCase &c : columnCases()) {
        // Five values in batches of 2 arrive as 2, 2 and 1. With batches of 1, a null comes in a
        // store whose first column has never seen a typed value.
        for (const int batchRows : {1, 2, 3}) {
            TRecordStore store;
            store.Reset(2);
            for (int first = 0; first < c.values.size(); first += batchRows) {
                TRecordStore batch;
                batch.Reset(2);
                // The last batch may be short. The explicit int lets min take the sum and the size
                // even where their types differ.
                for (int row = first; row < std::min<int>(first + batchRows, c.values.size());
                     ++row)
                    batch.Append({c.values[row], QVariant(row)});
                store.Append(batch);
            }
            ASSERT_EQ(store.RowCount(), c.values.size()) << c.name;
            for (int row = 0; row < c.values.size(); ++row) {
                EXPECT_EQ(describe(store.Value(row, 0)), describe(c.values[row]))
                    << c.name << ", batches of " << batchRows << ", row " << row;
                EXPECT_EQ(store.Value(row, 1), QVariant(row)) << c.name << ", row " << row;
            }
        }
    }
    // Stores with different column counts can't be joined: one column against two throws, even
    // though neither has a row.
    TRecordStore store;
    store.Reset(1);
    TRecordStore other;
    other.Reset(2);
    EXPECT_THROW(store.Append(other), std::invalid_argument);
}

TEST(RecordStore, ShortRowsOutOfRangeAndResetReadAsNull)
{
    TRecordStore store;
    store.Reset(3);
    store.Append({QVariant(1), QVariant(QStringLiteral("a")), QVariant(2.0)});
    store.Append({QVariant(4)});
    EXPECT_EQ(store.Row(1), (QVector<QVariant>{QVariant(4), QVariant(), QVariant()}));
    // Two rows and three columns were added, so row 2 and column 3 are the first ones past the
    // end.
    EXPECT_FALSE(store.Value(2, 0).isValid());
    EXPECT_FALSE(store.Value(0, 3).isValid());
    EXPECT_FALSE(store.Value(-1, 0).isValid());
    // The same columns again (the buffers kept): each column takes the type of its new values.
    store.Reset(3);
    EXPECT_EQ(store.RowCount(), 0);
    store.Append({QVariant(QStringLiteral("t")), QVariant(), QVariant(qlonglong(kBig))});
    EXPECT_EQ(store.Row(0),
              (QVector<QVariant>{QVariant(QStringLiteral("t")), QVariant(), QVariant(kBig)}));
    // A reset may also change the number of columns, here from three to one.
    store.Reset(1);
    EXPECT_EQ(store.RowCount(), 0);
    store.Append({QVariant(QStringLiteral("b"))});
    EXPECT_EQ(store.Value(0, 0), QVariant(QStringLiteral("b")));
}

// Null bits are kept 64 rows to a word: the rows about a word's edge keep theirs.
// A column of texts starts as a list of words and keeps them one after another once there are
// too many different ones; the texts read the same before and after.
TEST(RecordStore, ManyDifferentTextsAndOffsets)
{
    // The wide pass puts a single text beyond Latin-1 among the others, late enough for many texts
    // to be stored by then.
    for (const bool wide : {false, true}) {
        for (const int batchRows : {0, 64}) { // 0: row by row
            TRecordStore store;
            store.Reset(2);
            TRecordStore batch;
            batch.Reset(2);
            QVector<QVariant> texts;
            QVector<QVariant> times;
            for (int row = 0; row < 600; ++row) {
                // Of the 600 rows, 120 are null, 240 repeat one padded text and 240 have a text of
                // their own. The trailing spaces must come back too.
                texts.append(row % 5 == 0   ? QVariant()
                             : row % 2 == 0 ? QVariant(QStringLiteral("DEMO    "))
                                            : QVariant(QStringLiteral("Ñ-%1").arg(row)));
                // Row 400 would be null, as a multiple of 5. By then 160 different numbered texts
                // have gone in.
                if (wide && row == 400)
                    texts.last() = QVariant(QStringLiteral("Žukov"));
                // more offsets from UTC than a list of them holds
                times.append(row % 7 == 0
                                 ? QVariant()
                                 : QVariant(at("2026-01-01T00:00:00.000", (row % 300) * 60)));
                if (batchRows == 0) {
                    store.Append({texts.last(), times.last()});
                    continue;
                }
                batch.Append({texts.last(), times.last()});
                // 600 rows make nine batches of 64 and one of 24. Without the test for row 599,
                // those last 24 would never reach the store.
                if (batch.RowCount() == batchRows || row == 599) {
                    store.Append(batch);
                    batch.Reset(2);
                }
            }
            for (int row = 0; row < 600; ++row) {
                EXPECT_EQ(describe(store.Value(row, 0)), describe(texts[row]))
                    << wide << " " << batchRows << " " << row;
                EXPECT_EQ(describe(store.Value(row, 1)), describe(times[row]))
                    << wide << " " << batchRows << " " << row;
            }
        }
    }
}

TEST(RecordStore, NullsAcrossManyRows)
{
    TRecordStore store;
    store.Reset(1);
    // Every third row is null, so the rows around 64 differ: 63 is null and 64 is not. 200 rows
    // need four words, the last one partly filled.
    for (int row = 0; row < 200; ++row)
        store.Append({row % 3 == 0 ? QVariant() : QVariant(qlonglong(row))});
    for (int row = 0; row < 200; ++row)
        EXPECT_EQ(store.Value(row, 0), row % 3 == 0 ? QVariant() : QVariant(qlonglong(row))) << row;
}

// A row reference reads through either source by column. A column past the vector's end, or a
// reference to nothing, gives an invalid value.
TEST(RowRef, ReadsAVectorOrAStoreRow)
{
    TRecordStore store;
    store.Reset(2);
    store.Append({QVariant(1), QVariant(QStringLiteral("s"))});
    const QVector<QVariant> own{QVariant(QStringLiteral("v"))};
    EXPECT_EQ(TRowRef(&store, 0).Value(1), QVariant(QStringLiteral("s")));
    EXPECT_EQ(TRowRef(&own).Value(0), QVariant(QStringLiteral("v")));
    EXPECT_FALSE(TRowRef(&own).Value(1).isValid());
    EXPECT_FALSE(TRowRef().Value(0).isValid());
    EXPECT_EQ(TRowRef(&store, 0).Values(), store.Row(0));
}

} // namespace
