#pragma once

#include "TarvelPlatformExport.h"

#include <QString>
#include <QVariant>
#include <QVector>

#include <cstddef>
#include <cstdint>
#include <vector>

// A text value read in place, without a copy: Latin-1 bytes or UTF-16, as the store keeps it.
struct TARVEL_PLATFORM_EXPORT TTextView
{
    QLatin1String latin1;
    QStringView utf16;
    bool isLatin1 = false;
};

// The records of a server's answer, kept column by column in typed arrays: a few bytes a value
// where a QVariant a value and a vector a row cost some 400 bytes a record. A column takes the
// type of its first value that is not null; a value of another type turns that column into
// plain QVariants, so that every value reads back exactly as it was added. Rows are only added:
// a record that changes keeps its own values elsewhere (see TDataSet's change slots).
class TARVEL_PLATFORM_EXPORT TRecordStore
{
public:
    // How many different values a column keeps as a list (texts, offsets from UTC).
    static constexpr int kMaxCodes = 255;

    TRecordStore() = default;
    TRecordStore(TRecordStore &&) noexcept = default;
    TRecordStore &operator=(TRecordStore &&) noexcept = default;
    TRecordStore(const TRecordStore &) = delete;
    TRecordStore &operator=(const TRecordStore &) = delete;

    // Empties the store for rows of `columnCount` values, giving its memory back (a store of a
    // few rows keeps its buffers for the next ones).
    void Reset(int columnCount);
    void Reserve(std::size_t rows);
    // Adds a row; a missing value (a short row) is null.
    void Append(const QVector<QVariant> &values);
    // Adds the rows of another store of as many columns, in their order.
    void Append(const TRecordStore &rows);

    int RowCount() const { return m_rowCount; }
    int ColumnCount() const { return int(m_columns.size()); }
    QVariant Value(int row, int column) const;
    QVector<QVariant> Row(int row) const;
    // The text of a row's value in place, valid while the store is unchanged; false for a null
    // or a value of another type.
    bool TextAt(int row, int column, TTextView &text) const;
    // A number (an integer or a double) or a date-time's milliseconds since the epoch, read in
    // place; false for a null or a value kept otherwise.
    bool NumberAt(int row, int column, double &number) const;
    bool MillisecondsAt(int row, int column, qint64 &milliseconds) const;

private:
    // How a column keeps its values; the order matters only to the switch statements.
    enum class Kind : quint8 {
        Unset,
        Int32,
        Int64,
        Double,
        Words, // texts that repeat (a user code, a state letter): a byte a row into a list
        Latin1,
        Utf16,
        DateTime,
        Variant
    };

    struct Column
    {
        Kind kind = Kind::Unset;
        int metaType = 0;                      // of the integers (int or qlonglong)
        Qt::TimeSpec dateSpec = Qt::LocalTime; // of the date-times
        std::vector<quint64> nulls;            // one bit a row
        std::vector<qint32> int32s;            // integers
        std::vector<qint64> int64s; // wide integers, and date-times as ms since the epoch
        std::vector<double> doubles;
        std::vector<char> latin1;    // texts, one after another
        std::vector<char16_t> utf16; // the same once a text needed more than Latin-1
        std::vector<quint32> textEnds;
        std::vector<quint8> codes;  // into words, or into the offsets from UTC of date-times
        std::vector<QString> words; // the texts of a column of words
        std::vector<qint32> offsets;
        std::vector<QVariant> variants;

        // Empty again, keeping the buffers' memory.
        void clear();
    };
    static constexpr int kKeptRows = 64;

    static bool isNull(const Column &column, int row);
    // The column of a value that is there and not null, else nullptr.
    const Column *valueColumn(int row, int column) const;
    static Kind kindFor(const QVariant &value);
    static bool fits(const Column &column, const QVariant &value, int rows);
    static QVariant read(const Column &column, int row);
    // `rows`: how many rows the column holds before the value.
    static void startKind(Column &column, const QVariant &value, int rows);
    static void widen(Column &column, const QVariant &value, int rows);
    static void toVariants(Column &column, int rows);
    static void wordsToText(Column &column, bool latin1, int rows);
    static bool appendInBulk(Column &column, const Column &from, int base, int count);
    static void setNull(Column &column, int row, bool null);
    static int codeOf(const Column &column, const QString &word);
    static int codeOf(const Column &column, qint32 offset);
    static void add(Column &column, const QVariant &value, int row);
    static void addEmpty(Column &column);

    std::vector<Column> m_columns;
    int m_rowCount = 0;
};

// One record's data values wherever they are kept: in a store or in a vector of their own.
class TARVEL_PLATFORM_EXPORT TRowRef
{
public:
    TRowRef() = default;
    explicit TRowRef(const QVector<QVariant> *values)
        : m_values(values)
    {}
    TRowRef(const TRecordStore *store, int row)
        : m_store(store)
        , m_row(row)
    {}

    // Null for a column the record does not have.
    QVariant Value(int column) const;
    QVector<QVariant> Values() const;
    bool Text(int column, TTextView &text) const;
    // In the store only: false for a record's own values.
    bool Number(int column, double &number) const
    {
        return m_store && m_store->NumberAt(m_row, column, number);
    }
    bool Milliseconds(int column, qint64 &milliseconds) const
    {
        return m_store && m_store->MillisecondsAt(m_row, column, milliseconds);
    }

private:
    const QVector<QVariant> *m_values = nullptr;
    const TRecordStore *m_store = nullptr;
    int m_row = -1;
};
