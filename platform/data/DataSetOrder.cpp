// TDataSet's ordering: an index over the records, kept apart from the store.
#include "platform/data/DataSet.h"

#include "platform/app/Exception.h"
#include "platform/data/DataMessages.h"
#include "platform/data/DataSetInternal.h"
#include "platform/data/Field.h"

#include <QCollator>

#include <algorithm>
#include <string>

namespace {

// One key per record, made once: comparing a million QVariants in a sort is seconds, comparing
// numbers or collation keys is tens of milliseconds.
double numberKey(const QVariant &value, TFieldType type)
{
    return type == ftDateTime ? double(value.toDateTime().toMSecsSinceEpoch()) : value.toDouble();
}

// The text upper-cased into key; false when it is not plain ASCII. The view is of a text seen in
// place, in the store or in a value.
bool upperAscii(const TTextView &text, std::string &key)
{
    const qsizetype size = text.isLatin1 ? text.latin1.size() : text.utf16.size();
    key.resize(size_t(size));
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c =
            text.isLatin1 ? char16_t(uchar(text.latin1[i].toLatin1())) : text.utf16[i].unicode();
        if (c >= 0x80)
            return false;
        key[size_t(i)] = char(c >= u'a' && c <= u'z' ? c - (u'a' - u'A') : c);
    }
    return true;
}

bool upperAscii(const QVariant &value, std::string &key)
{
    const bool isText = value.typeId() == QMetaType::QString;
    const QString converted = isText ? QString() : value.toString();
    TTextView view;
    view.utf16 = isText ? *static_cast<const QString *>(value.constData()) : converted;
    return upperAscii(view, key);
}

bool isNumeric(TFieldType type)
{
    return type == ftSmallint || type == ftInteger || type == ftFloat || type == ftDateTime;
}

template <class Key> struct Keyed
{
    Key key;
    int record;
    int rank; // the record's position in the order before this sort
    bool present;
};

int compareKeys(double a, double b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}
int compareKeys(const QCollatorSortKey &a, const QCollatorSortKey &b)
{
    return a.compare(b);
}

// Records with equal values keep their order among themselves (their rank); nulls first. A
// merge sort: on keys that repeat in cycles, as a relation's employees do, introsort falls back
// to its heap sort and takes twice as long.
template <class Key, class Compare>
void sortKeyed(std::vector<Keyed<Key>> &keyed, bool descending, std::vector<int> &order,
               Compare compare)
{
    std::stable_sort(keyed.begin(), keyed.end(),
                     [descending, &compare](const auto &a, const auto &b) {
                         const int c = !a.present || !b.present ? int(a.present) - int(b.present)
                                                                : compare(a.key, b.key);
                         if (c != 0)
                             return descending ? c > 0 : c < 0;
                         return a.rank < b.rank;
                     });
    for (size_t i = 0; i < keyed.size(); ++i)
        order[i] = keyed[i].record;
}

template <class Key>
void sortKeyed(std::vector<Keyed<Key>> &keyed, bool descending, std::vector<int> &order)
{
    sortKeyed(keyed, descending, order,
              [](const Key &a, const Key &b) { return compareKeys(a, b); });
}

// An upper-cased ASCII code as a sort compares it: its first 16 bytes as two big-endian numbers,
// so that most comparisons are two integer ones and the sort moves small plain values; the
// bytes beyond (rare in codes) wait in a list of their own.
struct CodeKey
{
    quint64 head[2] = {0, 0};
    quint32 size = 0;
    quint32 tail = 0; // 1-based index of the bytes beyond the 16th, 0 when there are none
};

CodeKey codeKey(const std::string &text, std::vector<std::string> &tails)
{
    CodeKey key;
    for (size_t i = 0; i < std::min<size_t>(text.size(), 16); ++i)
        key.head[i / 8] |= quint64(quint8(text[i])) << (8 * (7 - i % 8));
    key.size = quint32(text.size());
    if (text.size() > 16) {
        tails.push_back(text.substr(16));
        key.tail = quint32(tails.size());
    }
    return key;
}

// The order of the texts' bytes, as std::string::compare gives it.
int compareCodes(const CodeKey &a, const CodeKey &b, const std::vector<std::string> &tails)
{
    for (int i = 0; i < 2; ++i) {
        if (a.head[i] != b.head[i])
            return a.head[i] < b.head[i] ? -1 : 1;
    }
    if (a.tail != 0 || b.tail != 0) {
        static const std::string none;
        const int c =
            (a.tail ? tails[a.tail - 1] : none).compare(b.tail ? tails[b.tail - 1] : none);
        if (c != 0)
            return c;
    }
    return a.size == b.size ? 0 : (a.size < b.size ? -1 : 1);
}

// Each text's place among the texts, equal texts sharing one, compared as the text columns
// compare: upper-cased bytes when every text is plain ASCII, else the locale's collation.
std::vector<int> textPlaces(const std::vector<QString> &texts)
{
    std::vector<std::string> codes(texts.size());
    bool ascii = true;
    for (size_t i = 0; ascii && i < texts.size(); ++i) {
        TTextView view;
        view.utf16 = texts[i];
        ascii = upperAscii(view, codes[i]);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QCollatorSortKey> collated;
    if (!ascii) {
        collated.reserve(texts.size());
        for (const QString &text : texts)
            collated.push_back(collator.sortKey(text));
    }
    const auto compare = [&](size_t a, size_t b) {
        return ascii ? codes[a].compare(codes[b]) : collated[a].compare(collated[b]);
    };
    std::vector<size_t> sorted(texts.size());
    for (size_t i = 0; i < sorted.size(); ++i)
        sorted[i] = i;
    std::sort(sorted.begin(), sorted.end(), [&](size_t a, size_t b) { return compare(a, b) < 0; });
    std::vector<int> places(texts.size());
    int place = 0;
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (i > 0 && compare(sorted[i - 1], sorted[i]) != 0)
            ++place;
        places[sorted[i]] = place;
    }
    return places;
}

} // namespace

void TDataSet::SortBy(const QString &fieldName, bool descending)
{
    checkActive();
    fetchRest();
    if (!fieldName.isEmpty()) {
        const TField *field = FieldByName(fieldName);
        if (field->m_dataIndex < 0 && !field->OnOrderTexts)
            throw Exception(DataMessages::notSortable(field->DisplayLabel()));
    }
    CheckBrowseMode();
    const int current = CurrentRecordIndex();
    const QString previousField = m_sortField;
    const bool previousDescending = m_sortDescending;
    m_sortField = fieldName;
    m_sortDescending = descending;
    if (fieldName.isEmpty()) {
        std::sort(m_order.begin(), m_order.end()); // the store keeps the server's order
    } else {
        try {
            applySortOrder();
        } catch (...) {
            // The texts of a calculated field did not come: the order shown stays, and says so.
            m_sortField = previousField;
            m_sortDescending = previousDescending;
            throw;
        }
    }
    rebuildView();
    const auto it = std::find(view().begin(), view().end(), current);
    if (it != view().end())
        m_cursor = int(it - view().begin());
    keepCursorInWindow();
    notifyDataSetChanged();
    syncBuffers();
}

void TDataSet::applySortOrder()
{
    const TField *field = m_sortField.isEmpty() ? nullptr : FindField(m_sortField);
    if (!field || (field->m_dataIndex < 0 && !field->OnOrderTexts))
        return;
    // The keys sit beside their records in one array: the sort reads memory in order. They are
    // read in the store's order, whatever the order now, which reads the store in sequence too.
    std::vector<int> rank(m_records.size(), -1);
    for (size_t position = 0; position < m_order.size(); ++position)
        rank[size_t(m_order[position])] = int(position);
    if (field->m_dataIndex < 0) {
        applyTextsOrder(field, rank);
        return;
    }
    if (isNumeric(field->DataType())) {
        std::vector<Keyed<double>> keyed;
        keyed.reserve(m_order.size());
        for (int record = 0; record < int(rank.size()); ++record) {
            if (rank[size_t(record)] < 0)
                continue;
            const TRowRef row = rowOf(record);
            double number = 0;
            qint64 milliseconds = 0;
            if (field->DataType() == ftDateTime ? row.Milliseconds(field->m_dataIndex, milliseconds)
                                                : row.Number(field->m_dataIndex, number)) {
                if (field->DataType() == ftDateTime)
                    number = double(milliseconds);
                keyed.push_back({number, record, rank[size_t(record)], true});
                continue;
            }
            const QVariant value = valueOf(row, field);
            keyed.push_back({IsNullValue(value) ? 0 : numberKey(value, field->DataType()), record,
                             rank[size_t(record)], !IsNullValue(value)});
        }
        sortKeyed(keyed, m_sortDescending, m_order);
        return;
    }
    // Codes in plain ASCII compare byte by byte, upper-cased, their keys made in one pass; other
    // text by the locale's collation.
    std::vector<Keyed<CodeKey>> codes;
    std::vector<std::string> tails;
    codes.reserve(m_order.size());
    std::string text;
    bool ascii = true;
    for (int record = 0; ascii && record < int(rank.size()); ++record) {
        if (rank[size_t(record)] < 0)
            continue;
        const TRowRef row = rowOf(record);
        TTextView inPlace;
        text.clear();
        bool present = true;
        if (row.Text(field->m_dataIndex, inPlace)) {
            ascii = upperAscii(inPlace, text);
        } else {
            const QVariant value = valueOf(row, field);
            present = !IsNullValue(value);
            ascii = !present || upperAscii(value, text);
        }
        codes.push_back({codeKey(text, tails), record, rank[size_t(record)], present});
    }
    if (ascii) {
        sortKeyed(codes, m_sortDescending, m_order, [&tails](const CodeKey &a, const CodeKey &b) {
            return compareCodes(a, b, tails);
        });
        return;
    }
    codes = {};
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<Keyed<QCollatorSortKey>> keyed;
    keyed.reserve(m_order.size());
    for (int record = 0; record < int(rank.size()); ++record) {
        if (rank[size_t(record)] < 0)
            continue;
        const QVariant value = valueOf(rowOf(record), field);
        const bool present = !IsNullValue(value);
        keyed.push_back({collator.sortKey(present ? value.toString() : QString()), record,
                         rank[size_t(record)], present});
    }
    sortKeyed(keyed, m_sortDescending, m_order);
}

// The distinct texts are ordered once (an employee's names, not each of his records'), and each
// record orders by its text's place: a numeric sort.
void TDataSet::applyTextsOrder(const TField *field, const std::vector<int> &rank)
{
    const TField::TOrderTexts given = field->OnOrderTexts();
    const TField *key = FieldByName(given.KeyField);
    if (key->m_dataIndex < 0)
        throw Exception(DataMessages::notSortable(key->DisplayLabel()));
    std::vector<QString> texts{QString()};
    texts.reserve(size_t(given.Texts.size()) + 1);
    for (auto it = given.Texts.cbegin(); it != given.Texts.cend(); ++it)
        texts.push_back(it.value());
    const std::vector<int> places = textPlaces(texts);
    QHash<double, int> placeOf;
    placeOf.reserve(given.Texts.size());
    size_t next = 1;
    for (auto it = given.Texts.cbegin(); it != given.Texts.cend(); ++it)
        placeOf.insert(it.key(), places[next++]);
    const int empty = places[0];
    std::vector<Keyed<double>> keyed;
    keyed.reserve(m_order.size());
    for (int record = 0; record < int(rank.size()); ++record) {
        if (rank[size_t(record)] < 0)
            continue;
        const TRowRef row = rowOf(record);
        double number = 0;
        bool present = row.Number(key->m_dataIndex, number);
        if (!present) {
            const QVariant value = valueOf(row, key);
            present = !IsNullValue(value);
            number = present ? value.toDouble() : 0;
        }
        const int place = present ? placeOf.value(number, empty) : empty;
        keyed.push_back({double(place), record, rank[size_t(record)], true});
    }
    sortKeyed(keyed, m_sortDescending, m_order);
}
