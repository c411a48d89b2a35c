// TDataSet's ordering: an index over the records, kept apart from the store.
#include "platform/data/DataSet.h"

#include "platform/app/Exception.h"
#include "platform/data/DataSetInternal.h"
#include "platform/data/Field.h"

#include <QCollator>

#include <algorithm>
#include <string>

namespace {

using DataSetInternal::isNullValue;

// One key per record, made once: comparing a million QVariants in a sort is seconds, comparing
// numbers or collation keys is tens of milliseconds.
double numberKey(const QVariant &value, TFieldType type)
{
    return type == ftDateTime ? double(value.toDateTime().toMSecsSinceEpoch()) : value.toDouble();
}

// The text upper-cased into key, read in place; false when it is not plain ASCII.
bool upperAscii(const QVariant &value, std::string &key)
{
    const bool isText = value.typeId() == QMetaType::QString;
    const QString converted = isText ? QString() : value.toString();
    const QString &text = isText ? *static_cast<const QString *>(value.constData()) : converted;
    key.resize(size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80)
            return false;
        key[size_t(i)] = char(c >= u'a' && c <= u'z' ? c - (u'a' - u'A') : c);
    }
    return true;
}

bool isNumeric(TFieldType type)
{
    return type == ftSmallint || type == ftInteger || type == ftFloat || type == ftDateTime;
}

template <class Key> struct Keyed
{
    Key key;
    int record;
    bool present;
};

int compareKeys(double a, double b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}
int compareKeys(const std::string &a, const std::string &b)
{
    return a.compare(b);
}
int compareKeys(const QCollatorSortKey &a, const QCollatorSortKey &b)
{
    return a.compare(b);
}

// Stable, so records with equal values keep their order among themselves; nulls first.
template <class Key>
void sortKeyed(std::vector<Keyed<Key>> &keyed, bool descending, std::vector<int> &order)
{
    std::stable_sort(keyed.begin(), keyed.end(), [descending](const auto &a, const auto &b) {
        const int c =
            !a.present || !b.present ? int(a.present) - int(b.present) : compareKeys(a.key, b.key);
        return descending ? c > 0 : c < 0;
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        order[i] = keyed[i].record;
}

} // namespace

void TDataSet::SortBy(const QString &fieldName, bool descending)
{
    checkActive();
    fetchRest();
    if (!fieldName.isEmpty()) {
        const TField *field = FieldByName(fieldName);
        if (field->m_dataIndex < 0)
            throw Exception(
                QStringLiteral("%1 no es un campo de datos: no se puede ordenar por él.")
                    .arg(field->DisplayLabel()));
    }
    CheckBrowseMode();
    const int current = CurrentRecordIndex();
    m_sortField = fieldName;
    m_sortDescending = descending;
    if (fieldName.isEmpty())
        std::sort(m_order.begin(), m_order.end()); // the store keeps the server's order
    else
        applySortOrder();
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
    if (!field || field->m_dataIndex < 0)
        return;
    // The keys sit beside their records in one array: the sort reads memory in order.
    if (isNumeric(field->DataType())) {
        std::vector<Keyed<double>> keyed;
        keyed.reserve(m_order.size());
        for (int record : m_order) {
            const QVariant value = valueOf(rowOf(record), field);
            keyed.push_back({isNullValue(value) ? 0 : numberKey(value, field->DataType()), record,
                             !isNullValue(value)});
        }
        sortKeyed(keyed, m_sortDescending, m_order);
        return;
    }
    // Codes in plain ASCII compare byte by byte, upper-cased, their keys made in one pass; other
    // text by the locale's collation.
    std::vector<Keyed<std::string>> codes;
    codes.reserve(m_order.size());
    for (int record : m_order) {
        const QVariant value = valueOf(rowOf(record), field);
        const bool present = !isNullValue(value);
        std::string key;
        if (present && !upperAscii(value, key))
            break;
        codes.push_back({std::move(key), record, present});
    }
    if (codes.size() == m_order.size()) {
        sortKeyed(codes, m_sortDescending, m_order);
        return;
    }
    codes = {};
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<Keyed<QCollatorSortKey>> keyed;
    keyed.reserve(m_order.size());
    for (int record : m_order) {
        const QVariant value = valueOf(rowOf(record), field);
        const bool present = !isNullValue(value);
        keyed.push_back(
            {collator.sortKey(present ? value.toString() : QString()), record, present});
    }
    sortKeyed(keyed, m_sortDescending, m_order);
}
