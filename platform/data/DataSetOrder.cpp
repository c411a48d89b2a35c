// TDataSet's ordering: an index over the records, kept apart from the store.
#include "platform/data/DataSet.h"

#include "platform/app/Exception.h"
#include "platform/data/Field.h"

#include <QCollator>

#include <algorithm>

namespace {

int compareValues(const QVariant &a, const QVariant &b, const QCollator &collator)
{
    const bool aNull = !a.isValid() || a.isNull();
    const bool bNull = !b.isValid() || b.isNull();
    if (aNull || bNull)
        return aNull == bNull ? 0 : (aNull ? -1 : 1);
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)
        return collator.compare(a.toString(), b.toString());
    const QPartialOrdering order = QVariant::compare(a, b);
    if (order == QPartialOrdering::Less)
        return -1;
    return order == QPartialOrdering::Greater ? 1 : 0;
}

} // namespace

void TDataSet::SortBy(const QString &fieldName, bool descending)
{
    checkActive();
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
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stable, so records with equal values keep their order among themselves.
    std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) {
        const int order = compareValues(valueOf(m_records[size_t(a)].current, field),
                                        valueOf(m_records[size_t(b)].current, field), collator);
        return m_sortDescending ? order > 0 : order < 0;
    });
}
