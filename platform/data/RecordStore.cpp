/*
 * Keeps rows column by column in typed arrays and gives them back as QVariants. Reset sets the
 * number of columns and must come before rows are appended. Each added value is tested against its
 * column's kind by fits, and one that does not fit makes widen rebuild the column in a broader
 * kind first. Once a column has a kind, its row-indexed arrays hold a slot for every row, nulls
 * included, and a separate bit marks the nulls. Text, numbers and times can also be read without
 * building a QVariant, and a row reference reads from a store or a plain list.
 */
#include "platform/data/RecordStore.h"

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

// One byte holds code units up to 0xff: é (0xe9) passes, € (0x20ac) does not. An empty text
// passes.
bool isLatin1(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0xff; });
}

bool fitsInt32(qlonglong value)
{
    return value >= std::numeric_limits<qint32>::min() &&
           value <= std::numeric_limits<qint32>::max();
}

int typeOf(const QVariant &value)
{
    return value.metaType().id();
}

// The value held, read in place: every value of every row passes here.
const QString &textOf(const QVariant &value)
{
    // The cast is unchecked, so callers test for QMetaType::QString first. The reference is good
    // only as long as the QVariant is left alone.
    return *static_cast<const QString *>(value.constData());
}
const QDateTime &dateTimeOf(const QVariant &value)
{
    return *static_cast<const QDateTime *>(value.constData());
}

// A date-time that its instant and its kind of time give back exactly; a time zone's would
// need the zone kept too.
bool isPlainDateTime(const QVariant &value)
{
    if (typeOf(value) != QMetaType::QDateTime)
        return false;
    const QDateTime &dateTime = dateTimeOf(value);
    return dateTime.isValid() && dateTime.timeSpec() != Qt::TimeZone;
}

Qt::TimeSpec specOf(const QVariant &value)
{
    return dateTimeOf(value).timeSpec();
}

} // namespace

void TRecordStore::Reset(int columnCount)
{
    const size_t columns = size_t(std::max(0, columnCount));
    // A dataset that is re-queried for a row or two keeps its few small buffers; a large
    // answer's go back at once.
    if (m_rowCount <= kKeptRows && m_columns.size() == columns) {
        // Clearing a vector keeps its capacity, so the next answer fills the same buffers; the new
        // vector in the other branch releases them.
        for (Column &column : m_columns)
            column.clear();
    } else {
        m_columns = std::vector<Column>(columns);
    }
    m_rowCount = 0;
}

void TRecordStore::Column::clear()
{
    kind = Kind::Unset;
    metaType = 0;
    dateSpec = Qt::LocalTime;
    nulls.clear();
    int32s.clear();
    int64s.clear();
    doubles.clear();
    latin1.clear();
    utf16.clear();
    textEnds.clear();
    codes.clear();
    words.clear();
    offsets.clear();
    variants.clear();
}

void TRecordStore::Reserve(std::size_t rows)
{
    // Only the null bits can be reserved here: the other arrays depend on a kind that the first
    // value chooses. There is one 64-bit word per 64 rows, rounded up, so 65 rows need 2.
    for (Column &column : m_columns)
        column.nulls.reserve((rows + 63) / 64);
}

void TRecordStore::Append(const QVector<QVariant> &values)
{
    // A short row is filled up with nulls and values past the last column are dropped, so the
    // columns keep equal length.
    for (size_t i = 0; i < m_columns.size(); ++i)
        add(m_columns[i], qsizetype(i) < values.size() ? values[qsizetype(i)] : QVariant(),
            m_rowCount);
    ++m_rowCount;
}

void TRecordStore::Append(const TRecordStore &rows)
{
    if (rows.ColumnCount() != ColumnCount())
        throw std::invalid_argument("TRecordStore::Append: the stores have different columns");
    for (size_t i = 0; i < m_columns.size(); ++i) {
        // Each column decides for itself: one may be copied in bulk while its neighbour takes its
        // values singly. m_rowCount must stay at the old count until all columns are done, since
        // it is the base row for both ways.
        if (!appendInBulk(m_columns[i], rows.m_columns[i], m_rowCount, rows.m_rowCount)) {
            for (int row = 0; row < rows.m_rowCount; ++row)
                add(m_columns[i], read(rows.m_columns[i], row), m_rowCount + row);
        }
    }
    m_rowCount += rows.m_rowCount;
}

QVariant TRecordStore::Value(int row, int column) const
{
    if (row < 0 || row >= m_rowCount || column < 0 || column >= int(m_columns.size()))
        return {};
    return read(m_columns[size_t(column)], row);
}

QVector<QVariant> TRecordStore::Row(int row) const
{
    QVector<QVariant> values(ColumnCount());
    for (int i = 0; i < ColumnCount(); ++i)
        values[i] = Value(row, i);
    return values;
}

const TRecordStore::Column *TRecordStore::valueColumn(int row, int column) const
{
    if (row < 0 || row >= m_rowCount || column < 0 || column >= int(m_columns.size()))
        return nullptr;
    const Column &from = m_columns[size_t(column)];
    return isNull(from, row) ? nullptr : &from;
}

bool TRecordStore::TextAt(int row, int column, TTextView &text) const
{
    const Column *value = valueColumn(row, column);
    if (!value)
        return false;
    const Column &from = *value;
    const size_t at = size_t(row);
    // The text of a row runs from the end of the row before to its own end: with ends 2, 2, 5 row
    // 1 is empty and row 2 covers 2 to 5. Kinds without ends get 0 and do not use it.
    const quint32 start = at == 0 || from.textEnds.empty() ? 0 : from.textEnds[at - 1];
    text.isLatin1 = from.kind == Kind::Latin1;
    switch (from.kind) {
    case Kind::Words:
        // The views point into the column's own storage, so they hold only until the store is
        // changed.
        text.utf16 = from.words[from.codes[at]];
        return true;
    case Kind::Latin1:
        text.latin1 =
            QLatin1String(from.latin1.data() + start, qsizetype(from.textEnds[at] - start));
        return true;
    case Kind::Utf16:
        text.utf16 = QStringView(from.utf16.data() + start, qsizetype(from.textEnds[at] - start));
        return true;
    case Kind::Variant:
        if (typeOf(from.variants[at]) != QMetaType::QString)
            return false;
        text.utf16 = textOf(from.variants[at]);
        return true;
    default:
        return false;
    }
}

bool TRecordStore::NumberAt(int row, int column, double &number) const
{
    const Column *value = valueColumn(row, column);
    if (!value)
        return false;
    const Column &from = *value;
    switch (from.kind) {
    case Kind::Int32:
        number = double(from.int32s[size_t(row)]);
        return true;
    case Kind::Int64:
        // Whole numbers beyond 2 to the 53rd may be rounded here; Value gives them exactly.
        number = double(from.int64s[size_t(row)]);
        return true;
    case Kind::Double:
        number = from.doubles[size_t(row)];
        return true;
    default:
        return false;
    }
}

bool TRecordStore::MillisecondsAt(int row, int column, qint64 &milliseconds) const
{
    const Column *value = valueColumn(row, column);
    if (!value || value->kind != Kind::DateTime)
        return false;
    milliseconds = value->int64s[size_t(row)];
    return true;
}

bool TRecordStore::isNull(const Column &column, int row)
{
    // Row 70 is bit 6 of word 1. The row must already have been added, because no range is
    // checked.
    return (column.nulls[size_t(row) / 64] >> (row % 64)) & 1;
}

TRecordStore::Kind TRecordStore::kindFor(const QVariant &value)
{
    switch (typeOf(value)) {
    case QMetaType::Int:
        return Kind::Int32;
    case QMetaType::LongLong:
        // A qlonglong that fits is kept in 32 bits; metaType remembers that it has to be read back
        // as a qlonglong.
        return fitsInt32(value.toLongLong()) ? Kind::Int32 : Kind::Int64;
    case QMetaType::Double:
        return Kind::Double;
    case QMetaType::QString:
        return Kind::Words;
    case QMetaType::QDateTime:
        return isPlainDateTime(value) ? Kind::DateTime : Kind::Variant;
    default:
        return Kind::Variant;
    }
}

bool TRecordStore::fits(const Column &column, const QVariant &value, int rows)
{
    switch (column.kind) {
    case Kind::Int32:
        // The exact type counts, not just the number: an int 5 does not fit a qlonglong column,
        // since it would be read back as another type.
        return typeOf(value) == column.metaType &&
               (column.metaType == QMetaType::Int || fitsInt32(value.toLongLong()));
    case Kind::Int64:
        return typeOf(value) == column.metaType;
    case Kind::Double:
        return typeOf(value) == QMetaType::Double;
    case Kind::Words: {
        if (typeOf(value) != QMetaType::QString)
            return false;
        // Texts that hardly repeat (keys, names) are better kept one after another.
        const size_t words = column.words.size();
        // Up to 16 words are taken without this test; after that a new word needs at least four
        // rows for each word present. With 16 words a new one is taken at 64 rows but not at 63. A
        // text already listed fits in either case, as it costs only a code.
        const bool repeating = words < 16 || words * 4 <= size_t(rows);
        return (words < size_t(kMaxCodes) && repeating) || codeOf(column, textOf(value)) >= 0;
    }
    case Kind::Latin1:
        return typeOf(value) == QMetaType::QString && isLatin1(textOf(value));
    case Kind::Utf16:
        return typeOf(value) == QMetaType::QString;
    case Kind::DateTime:
        // All values of the column share one time kind. Offsets may differ from row to row, but a
        // new one needs a free code.
        return isPlainDateTime(value) && specOf(value) == column.dateSpec &&
               (column.dateSpec != Qt::OffsetFromUTC || column.offsets.size() < size_t(kMaxCodes) ||
                codeOf(column, dateTimeOf(value).offsetFromUtc()) >= 0);
    case Kind::Unset:
    case Kind::Variant:
        break;
    }
    return true;
}

QVariant TRecordStore::read(const Column &column, int row)
{
    if (isNull(column, row))
        return {};
    const size_t at = size_t(row);
    switch (column.kind) {
    case Kind::Int32:
        if (column.metaType == QMetaType::Int)
            return column.int32s[at];
        return qlonglong(column.int32s[at]);
    case Kind::Int64:
        return qlonglong(column.int64s[at]);
    case Kind::Double:
        return column.doubles[at];
    case Kind::Words:
        return column.words[column.codes[at]];
    case Kind::Latin1: {
        const quint32 start = at == 0 ? 0 : column.textEnds[at - 1];
        return QString::fromLatin1(column.latin1.data() + start,
                                   qsizetype(column.textEnds[at] - start));
    }
    case Kind::Utf16: {
        const quint32 start = at == 0 ? 0 : column.textEnds[at - 1];
        return QString(reinterpret_cast<const QChar *>(column.utf16.data() + start),
                       qsizetype(column.textEnds[at] - start));
    }
    case Kind::DateTime:
        // The instant alone would lose the offset the value came with, so that is looked up by the
        // row's code.
        if (column.dateSpec == Qt::OffsetFromUTC)
            return QDateTime::fromMSecsSinceEpoch(column.int64s[at], Qt::OffsetFromUTC,
                                                  column.offsets[column.codes[at]]);
        return QDateTime::fromMSecsSinceEpoch(column.int64s[at], column.dateSpec);
    case Kind::Variant:
        return column.variants[at];
    case Kind::Unset:
        break;
    }
    return {};
}

// The first value that is not null chooses the column's kind; the rows before it were null.
void TRecordStore::startKind(Column &column, const QVariant &value, int rows)
{
    column.kind = kindFor(value);
    column.metaType = typeOf(value);
    if (column.kind == Kind::DateTime)
        column.dateSpec = specOf(value);
    // The rows before this one have no slot yet, since an Unset column stores none; they get one
    // now so that row number and array index agree.
    for (int row = 0; row < rows; ++row)
        addEmpty(column);
}

void TRecordStore::widen(Column &column, const QVariant &value, int rows)
{
    // Both sides must be qlonglong: an int column moved to 64 bits would give its ints back as
    // qlonglong. Mixtures of different types end in toVariants, which keeps each value's own type.
    if (column.kind == Kind::Int32 && column.metaType == QMetaType::LongLong &&
        typeOf(value) == QMetaType::LongLong) {
        column.int64s.assign(column.int32s.begin(), column.int32s.end());
        std::vector<qint32>().swap(column.int32s);
        column.kind = Kind::Int64;
        return;
    }
    if (column.kind == Kind::Words && typeOf(value) == QMetaType::QString) {
        const bool latin1 = isLatin1(textOf(value)) &&
                            std::all_of(column.words.begin(), column.words.end(), isLatin1);
        wordsToText(column, latin1, rows);
        return;
    }
    if (column.kind == Kind::Latin1 && typeOf(value) == QMetaType::QString) {
        column.utf16.reserve(column.latin1.size());
        // The cast to unsigned char stops sign extension: byte 0xe9 must become 0x00e9, not
        // 0xffe9. The ends stay as they are, because both forms use one unit per character.
        for (char c : column.latin1)
            column.utf16.push_back(char16_t(static_cast<unsigned char>(c)));
        std::vector<char>().swap(column.latin1);
        column.kind = Kind::Utf16;
        return;
    }
    toVariants(column, rows);
}

namespace {

template <typename T> void appendAll(std::vector<T> &to, const std::vector<T> &from)
{
    to.insert(to.end(), from.begin(), from.end());
}

} // namespace

// Whether a code of `from`'s list has its place in `to`'s: fills `map`, false when `to`'s list
// has no room left for the new ones.
template <typename T>
static bool mapCodes(std::vector<T> &to, const std::vector<T> &from, std::vector<quint8> &map)
{
    map.clear();
    // Codes already in use keep their meaning because `to` is only appended to. With A, B in `to`
    // and B, C in `from`, the map is 1, 2 and `to` becomes A, B, C.
    for (const T &item : from) {
        auto found = std::find(to.begin(), to.end(), item);
        if (found == to.end()) {
            if (to.size() >= size_t(TRecordStore::kMaxCodes))
                return false;
            to.push_back(item);
            found = to.end() - 1;
        }
        map.push_back(quint8(found - to.begin()));
    }
    return true;
}

// Rows of another store whose column keeps its values the same way are copied array by array;
// false when the column has to take them one by one.
bool TRecordStore::appendInBulk(Column &column, const Column &from, int base, int count)
{
    // A source of nothing but nulls has no kind to compare, and its rows go into a column of any
    // kind.
    if (from.kind == Kind::Unset) {
        for (int row = 0; row < count; ++row) {
            setNull(column, base + row, true);
            addEmpty(column);
        }
        return true;
    }
    if (column.kind == Kind::Unset) {
        column.kind = from.kind;
        column.metaType = from.metaType;
        column.dateSpec = from.dateSpec;
        for (int row = 0; row < base; ++row)
            addEmpty(column);
    }
    // metaType is compared too because int and qlonglong columns can both be Int32, and a bulk
    // copy would change the type read back.
    if (column.kind != from.kind || column.metaType != from.metaType ||
        column.dateSpec != from.dateSpec)
        return false;
    std::vector<quint8> map;
    switch (column.kind) {
    case Kind::Int32:
        appendAll(column.int32s, from.int32s);
        break;
    case Kind::Int64:
        appendAll(column.int64s, from.int64s);
        break;
    case Kind::Double:
        appendAll(column.doubles, from.doubles);
        break;
    case Kind::Variant:
        appendAll(column.variants, from.variants);
        break;
    case Kind::Words:
        if (!mapCodes(column.words, from.words, map))
            return false;
        for (quint8 code : from.codes)
            column.codes.push_back(from.words.empty() ? 0 : map[code]);
        break;
    case Kind::DateTime:
        if (column.dateSpec == Qt::OffsetFromUTC) {
            if (!mapCodes(column.offsets, from.offsets, map))
                return false;
            for (quint8 code : from.codes)
                column.codes.push_back(from.offsets.empty() ? 0 : map[code]);
        }
        appendAll(column.int64s, from.int64s);
        break;
    case Kind::Latin1:
    case Kind::Utf16: {
        const quint32 start = column.textEnds.empty() ? 0 : column.textEnds.back();
        const size_t added = from.textEnds.empty() ? 0 : from.textEnds.back();
        // Ends are 32-bit. Refusing the block leaves it to add, which turns the column into
        // variants at the value that passes the limit.
        if (start + added > std::numeric_limits<quint32>::max())
            return false;
        if (column.kind == Kind::Latin1)
            appendAll(column.latin1, from.latin1);
        else
            appendAll(column.utf16, from.utf16);
        // The source's ends count from its own start: with 5 units already here, ends 3 and 4
        // become 8 and 9.
        for (quint32 end : from.textEnds)
            column.textEnds.push_back(start + end);
        break;
    }
    case Kind::Unset:
        break;
    }
    // The bits are copied one by one, since `base` need not be a multiple of 64 and the words
    // would then not line up.
    for (int row = 0; row < count; ++row)
        setNull(column, base + row, isNull(from, row));
    return true;
}

// Too many different texts for a list of words: the column keeps them one after another.
void TRecordStore::wordsToText(Column &column, bool latin1, int rows)
{
    Column text;
    text.kind = latin1 ? Kind::Latin1 : Kind::Utf16;
    text.nulls = std::move(column.nulls);
    text.textEnds.reserve(column.codes.size());
    for (int row = 0; row < rows; ++row) {
        // The null bits have moved to `text`, so the test asks there. It is needed because a null
        // row's code is only a placeholder: 0 may name a real word, or none while the list is
        // empty.
        const QString &word =
            isNull(text, row) ? QString() : column.words[column.codes[size_t(row)]];
        for (QChar c : word) {
            if (latin1)
                text.latin1.push_back(char(c.unicode()));
            else
                text.utf16.push_back(c.unicode());
        }
        text.textEnds.push_back(quint32(latin1 ? text.latin1.size() : text.utf16.size()));
    }
    column = std::move(text);
}

int TRecordStore::codeOf(const Column &column, const QString &word)
{
    const auto found = std::find(column.words.begin(), column.words.end(), word);
    return found == column.words.end() ? -1 : int(found - column.words.begin());
}

int TRecordStore::codeOf(const Column &column, qint32 offset)
{
    const auto found = std::find(column.offsets.begin(), column.offsets.end(), offset);
    return found == column.offsets.end() ? -1 : int(found - column.offsets.begin());
}

void TRecordStore::toVariants(Column &column, int rows)
{
    std::vector<QVariant> variants;
    variants.reserve(size_t(rows) + 1);
    // The values are read before the null bits are moved away, as read consults them. The spare
    // place reserved is for the value that add pushes next.
    for (int row = 0; row < rows; ++row)
        variants.push_back(read(column, row));
    Column plain;
    plain.kind = Kind::Variant;
    plain.nulls = std::move(column.nulls);
    plain.variants = std::move(variants);
    column = std::move(plain);
}

void TRecordStore::addEmpty(Column &column)
{
    switch (column.kind) {
    case Kind::Int32:
        column.int32s.push_back(0);
        break;
    case Kind::Int64:
        column.int64s.push_back(0);
        break;
    case Kind::Double:
        column.doubles.push_back(0);
        break;
    case Kind::Words:
        column.codes.push_back(0);
        break;
    case Kind::Latin1:
    case Kind::Utf16:
        // Repeating the last end gives the row a length of zero.
        column.textEnds.push_back(column.textEnds.empty() ? 0 : column.textEnds.back());
        break;
    case Kind::DateTime:
        column.int64s.push_back(0);
        if (column.dateSpec == Qt::OffsetFromUTC)
            column.codes.push_back(0);
        break;
    case Kind::Variant:
        column.variants.emplace_back();
        break;
    case Kind::Unset:
        break;
    }
}

void TRecordStore::setNull(Column &column, int row, bool null)
{
    const size_t word = size_t(row) / 64;
    if (column.nulls.size() <= word)
        column.nulls.resize(word + 1);
    // This only sets bits, so a row that is not null relies on resize filling new words with
    // zeros.
    if (null)
        column.nulls[word] |= quint64(1) << (row % 64);
}

// Adds the value of row `row`, the column holding the rows before it.
void TRecordStore::add(Column &column, const QVariant &value, int row)
{
    // Only an invalid QVariant counts as null here; a valid one holding an empty text is stored as
    // text.
    setNull(column, row, !value.isValid());
    if (!value.isValid()) {
        addEmpty(column);
        return;
    }
    // After this step the column can take the value, and the switch below looks at the kind
    // afresh. startKind and widen deal with the earlier rows only; the slot of this row is pushed
    // in the switch.
    if (column.kind == Kind::Unset)
        startKind(column, value, row);
    else if (!fits(column, value, row))
        widen(column, value, row);
    switch (column.kind) {
    case Kind::Int32:
        column.int32s.push_back(qint32(value.toLongLong()));
        break;
    case Kind::Int64:
        column.int64s.push_back(value.toLongLong());
        break;
    case Kind::Double:
        column.doubles.push_back(value.toDouble());
        break;
    case Kind::Words: {
        const QString &word = textOf(value);
        // Rows mostly repeat the row before.
        const bool asBefore = !column.codes.empty() && column.words.size() > column.codes.back() &&
                              column.words[column.codes.back()] == word;
        // Null rows ahead of the first word leave code 0 while the list is still empty, hence the
        // size test above.
        int code = asBefore ? column.codes.back() : codeOf(column, word);
        if (code < 0) {
            code = int(column.words.size());
            column.words.push_back(word);
        }
        // fits has made sure that a new code stays below kMaxCodes, so narrowing it to a byte
        // loses nothing.
        column.codes.push_back(quint8(code));
        break;
    }
    case Kind::Latin1:
    case Kind::Utf16: {
        const QString &text = textOf(value);
        const size_t used =
            column.kind == Kind::Latin1 ? column.latin1.size() : column.utf16.size();
        // The kind changes inside the switch, so the value is pushed to the variants here and the
        // text steps below are skipped.
        if (used + size_t(text.size()) > std::numeric_limits<quint32>::max()) {
            toVariants(column, row);
            column.variants.push_back(value);
            break;
        }
        if (column.kind == Kind::Latin1) {
            column.latin1.resize(used + size_t(text.size()));
            char *to = column.latin1.data() + used;
            for (QChar c : text)
                *to++ = char(c.unicode());
        } else {
            const char16_t *begin = reinterpret_cast<const char16_t *>(text.utf16());
            column.utf16.insert(column.utf16.end(), begin, begin + text.size());
        }
        column.textEnds.push_back(quint32(used + size_t(text.size())));
        break;
    }
    case Kind::DateTime: {
        const QDateTime &dateTime = dateTimeOf(value);
        column.int64s.push_back(dateTime.toMSecsSinceEpoch());
        if (column.dateSpec == Qt::OffsetFromUTC) {
            int code = codeOf(column, dateTime.offsetFromUtc());
            if (code < 0) {
                code = int(column.offsets.size());
                column.offsets.push_back(dateTime.offsetFromUtc());
            }
            column.codes.push_back(quint8(code));
        }
        break;
    }
    case Kind::Variant:
        column.variants.push_back(value);
        break;
    case Kind::Unset:
        break;
    }
}

QVariant TRowRef::Value(int column) const
{
    // A list of values is preferred to the store; with neither, every value is invalid, as is one
    // whose column is out of range.
    if (m_values)
        return column >= 0 && column < m_values->size() ? (*m_values)[column] : QVariant();
    return m_store ? m_store->Value(m_row, column) : QVariant();
}

QVector<QVariant> TRowRef::Values() const
{
    if (m_values)
        return *m_values;
    return m_store ? m_store->Row(m_row) : QVector<QVariant>();
}

bool TRowRef::Text(int column, TTextView &text) const
{
    if (m_store)
        return m_store->TextAt(m_row, column, text);
    if (!m_values || column < 0 || column >= m_values->size() ||
        (*m_values)[column].typeId() != QMetaType::QString)
        return false;
    text.isLatin1 = false;
    // The view points into the list's own string, without a copy, so the list must outlive it and
    // stay unchanged.
    text.utf16 = *static_cast<const QString *>((*m_values)[column].constData());
    return true;
}
