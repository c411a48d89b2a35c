// TDataSet's fields: binding them to the provider's definitions, loading records into the
// store, and reading and writing a field's value in the record the state points at.
#include "platform/data/DataSet.h"

#include "platform/app/Exception.h"
#include "platform/data/DataMessages.h"
#include "platform/data/Field.h"

#include <algorithm>

// Gives the field no value index yet; BindFields does that for all fields at once.
void TDataSet::addField(TField *field)
{
    m_fields.append(field);
}

void TDataSet::removeField(TField *field)
{
    m_fields.removeAll(field);
    m_dataFields.removeAll(field);
    m_calcFields.removeAll(field);
}

// The first match wins and case is ignored. A miss gives null here, while FieldByName throws.
TField *TDataSet::FindField(const QString &fieldName) const
{
    for (TField *field : m_fields) {
        if (field->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return field;
    }
    return nullptr;
}

TField *TDataSet::FieldByName(const QString &fieldName) const
{
    if (TField *field = FindField(fieldName))
        return field;
    throw Exception(DataMessages::fieldNotFound(Name(), fieldName));
}

void TDataSet::clearDynamicFields()
{
    // Walks a copy, because deleting a field can change m_fields through removeField.
    const QList<TField *> fields = m_fields;
    for (TField *field : fields) {
        if (!field->m_persistent)
            delete field;
    }
}

// Returns, for each definition, the column of the store its values go to, or -1 if no field wants
// it. With definitions ID, NAME, NOTE and persistent fields NAME, ID the result is 1, 0, -1.
std::vector<int> TDataSet::BindFields(const QList<TFieldDef> &defs)
{
    m_fieldDefs = defs;
    // One persistent field is enough for the field list to be kept as it stands, with no fields
    // created for the other definitions.
    const bool persistent = std::any_of(m_fields.begin(), m_fields.end(),
                                        [](const TField *f) { return f->m_persistent; });
    if (!persistent) {
        bool same = m_fields.size() == defs.size();
        // If names and types agree in order, the existing fields are used again, so pointers to
        // them stay valid across a re-query.
        for (int i = 0; same && i < defs.size(); ++i)
            same = m_fields[i]->FieldName() == defs[i].name &&
                   m_fields[i]->DataType() == defs[i].dataType;
        if (!same) {
            clearDynamicFields();
            for (const TFieldDef &def : defs) {
                TField *field = CreateField(this, def.name, def.dataType, def.size);
                field->setObjectName(QString());
                field->m_persistent = false;
                field->SetRequired(def.required);
                field->SetProviderFlags(def.providerFlags);
            }
        }
    }
    m_dataFields.clear();
    m_calcFields.clear();
    for (TField *field : m_fields) {
        // A field gets exactly one of the two indices and the other stays -1; the reading methods
        // tell data from calculated fields by that.
        field->m_dataIndex = field->m_calcIndex = -1;
        if (field->FieldKind() == fkData) {
            field->m_dataIndex = int(m_dataFields.size());
            m_dataFields.append(field);
        } else {
            field->m_calcIndex = int(m_calcFields.size());
            m_calcFields.append(field);
        }
    }
    std::vector<int> columns(size_t(defs.size()), -1);
    // Lets columns of the same name bind to separate fields. Two columns ID and two fields ID give
    // 0, 1; without the marks both columns would go to field 0.
    std::vector<bool> bound(size_t(m_dataFields.size()), false);
    for (int i = 0; i < defs.size(); ++i) {
        for (TField *field : m_dataFields) {
            if (!bound[size_t(field->m_dataIndex)] &&
                field->FieldName().compare(defs[i].name, Qt::CaseInsensitive) == 0) {
                columns[size_t(i)] = field->m_dataIndex;
                bound[size_t(field->m_dataIndex)] = true;
                break;
            }
        }
    }
    for (TField *field : m_dataFields) {
        // A data field must have a column to fill it, whereas a column without a field is simply
        // left out.
        if (!bound[size_t(field->m_dataIndex)])
            throw Exception(DataMessages::fieldNotFound(Name(), field->FieldName()));
    }
    // Rows already loaded have the old layout and must go before the store gets its new number of
    // columns.
    clearRecords();
    m_store.Reset(int(m_dataFields.size()));
    return columns;
}

namespace {

// Empties a vector; a large one gives its memory back, a small one keeps it for a re-query.
template <class T> void empty(std::vector<T> &items)
{
    if (items.capacity() > 64)
        std::vector<T>().swap(items);
    else
        items.clear();
}

} // namespace

// The store keeps its number of columns, so records of the same layout can be loaded again at
// once. The cursor and the cached calculated values are not touched here.
void TDataSet::clearRecords()
{
    m_store.Reset(m_store.ColumnCount());
    empty(m_records);
    empty(m_changes);
    empty(m_order);
    empty(m_filteredView);
    m_useView = false;
    m_goneInOrder = false;
}

void TDataSet::ReserveRecords(std::size_t count)
{
    m_records.reserve(count);
    m_order.reserve(count);
    m_store.Reserve(count);
}

void TDataSet::AddLoadedRecord(QVector<QVariant> &&values)
{
    // The answer's records come before any inserted here (inserting waits for all of them),
    // so a record's index is its row in the store.
    m_store.Append(values);
    // The index is the size of m_records before the record is added, so this line must come before
    // the next.
    m_order.push_back(int(m_records.size()));
    m_records.push_back(Record());
}

void TDataSet::AddLoadedRecords(const TRecordStore &rows)
{
    m_store.Append(rows);
    for (int row = 0; row < rows.RowCount(); ++row) {
        m_order.push_back(int(m_records.size()));
        m_records.push_back(Record());
    }
}

void TDataSet::AppendLoadedRecords(const std::vector<TRecordStore> &batches)
{
    if (batches.empty())
        return;
    // All batches go in before the one rebuild and the one notification. The records are added at
    // the end, so positions already in the view do not shift.
    for (const TRecordStore &rows : batches)
        AddLoadedRecords(rows);
    // Otherwise the view is m_order itself, which has already grown.
    if (m_useView)
        rebuildView();
    notifyRecordsAppended();
}

QVariant TDataSet::valueOf(TRowRef data, const TField *field) const
{
    return data.Value(field->m_dataIndex);
}

// A slot takes precedence over the store, whose row still has the values as loaded. The result
// points into the slot or the store, so it must not be kept while m_changes grows, which can move
// the slots.
TRowRef TDataSet::rowOf(int recordIndex) const
{
    const Record &record = m_records[size_t(recordIndex)];
    if (record.changes >= 0)
        return TRowRef(&m_changes[size_t(record.changes)].current);
    return TRowRef(&m_store, recordIndex);
}

// Makes the slot at first need, with a copy of the stored row as its current values. The reference
// holds only until another slot is added.
TDataSet::RecordChanges &TDataSet::ChangesOf(int recordIndex)
{
    Record &record = m_records[size_t(recordIndex)];
    if (record.changes < 0) {
        RecordChanges changes;
        changes.current = m_store.Row(recordIndex);
        changes.record = recordIndex;
        record.changes = int(m_changes.size());
        m_changes.push_back(std::move(changes));
    }
    return m_changes[size_t(record.changes)];
}

QVariant TDataSet::fieldValue(const TField *field) const
{
    // While OnValidate runs, the field reads as the proposed value although the edit buffer still
    // has the old one. Searching from the back finds the innermost value when handlers set the
    // same field again.
    for (auto it = m_validating.rbegin(); it != m_validating.rend(); ++it) {
        if (it->field == field)
            return it->value;
    }
    if (!Active() || m_state == dsOpening)
        return {};
    TRowRef data;
    const QVector<QVariant> *calc = nullptr;
    switch (m_state) {
    case dsCalcFields:
    case dsInternalCalc:
    case dsFilter:
        // During a calculation or a filter test the row in hand counts, not the cursor's record.
        data = m_calcTarget.data;
        calc = m_calcTarget.calc;
        break;
    case dsEdit:
    case dsInsert:
        data = TRowRef(&m_editValues);
        calc = &m_editCalc;
        break;
    default: {
        if (m_cursor < 0)
            return {};
        const int record = view()[size_t(m_cursor)];
        data = rowOf(record);
        const auto cached = m_calcCache.find(record);
        // Without cached values a calculated field reads as null; reading it does not start a
        // calculation.
        calc = cached == m_calcCache.end() ? nullptr : &cached->second;
        break;
    }
    }
    if (field->m_dataIndex >= 0)
        return valueOf(data, field);
    const int slot = field->m_calcIndex;
    return calc && slot >= 0 && slot < calc->size() ? (*calc)[slot] : QVariant();
}

// Gives the value before the logged change. Only a modified record has separate originals; during
// a first edit the record itself still holds the old value, as the edit works on copies.
QVariant TDataSet::oldFieldValue(const TField *field) const
{
    if (!Active() || field->m_dataIndex < 0)
        return {};
    if (m_state == dsInsert)
        return {};
    const int record = CurrentRecordIndex();
    if (record < 0)
        return {};
    const Record &r = m_records[size_t(record)];
    if (r.state == RowState::Modified)
        return valueOf(TRowRef(&m_changes[size_t(r.changes)].original), field);
    return valueOf(rowOf(record), field);
}

void TDataSet::setFieldValue(TField *field, const QVariant &newValue)
{
    checkActive();
    if (field->FieldKind() != fkData) {
        // Calculated fields can be written only while calculate runs, and the value goes to its
        // target, not to the edit buffer.
        if ((m_state != dsCalcFields && m_state != dsInternalCalc) || !m_calcTarget.calc)
            throw Exception(DataMessages::fieldReadOnly(field->DisplayName()));
        (*m_calcTarget.calc)[field->m_calcIndex] = field->Convert(newValue);
        return;
    }
    if (m_state != dsEdit && m_state != dsInsert)
        throw Exception(DataMessages::notEditing(Name()));
    if (field->ReadOnly())
        throw Exception(DataMessages::fieldReadOnly(field->DisplayName()));
    const QVariant value = field->Convert(newValue);
    if (field->OnValidate) {
        // Makes the proposed value visible to the handler through fieldValue. It is taken off
        // again on both ways out; if the handler throws, the edit buffer keeps its old value.
        m_validating.push_back({field, value});
        try {
            field->OnValidate(field);
        } catch (...) {
            m_validating.pop_back();
            throw;
        }
        m_validating.pop_back();
    }
    if (m_state != dsEdit && m_state != dsInsert)
        return; // the handler ended the edit
    m_editValues[field->m_dataIndex] = value;
    m_modified = true;
    // Fired after the value is stored, so the handler reads the new one and may set other fields
    // from it.
    if (field->OnChange)
        field->OnChange(field);
    // Comes after OnChange, so the calculated values also take in what that handler changed.
    if (AutoCalcFields && hasCalcFields())
        calculate(TRowRef(&m_editValues), m_editCalc);
    notifyRecordChanged(field);
}
