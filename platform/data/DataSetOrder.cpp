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

bool isAscii(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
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
            const QVariant value = valueOf(m_records[size_t(record)].current, field);
            keyed.push_back({isNullValue(value) ? 0 : numberKey(value, field->DataType()), record,
                             !isNullValue(value)});
        }
        sortKeyed(keyed, m_sortDescending, m_order);
        return;
    }
    std::vector<Keyed<QString>> texts;
    texts.reserve(m_order.size());
    bool ascii = true;
    for (int record : m_order) {
        const QVariant value = valueOf(m_records[size_t(record)].current, field);
        texts.push_back(
            {isNullValue(value) ? QString() : value.toString(), record, !isNullValue(value)});
        ascii = ascii && isAscii(texts.back().key);
    }
    // Codes in plain ASCII compare byte by byte, upper-cased; other text by the locale's
    // collation.
    if (ascii) {
        std::vector<Keyed<std::string>> keyed;
        keyed.reserve(texts.size());
        for (const auto &text : texts)
            keyed.push_back({text.key.toUpper().toStdString(), text.record, text.present});
        sortKeyed(keyed, m_sortDescending, m_order);
        return;
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<Keyed<QCollatorSortKey>> keyed;
    keyed.reserve(texts.size());
    for (const auto &text : texts)
        keyed.push_back({collator.sortKey(text.key), text.record, text.present});
    sortKeyed(keyed, m_sortDescending, m_order);
}
