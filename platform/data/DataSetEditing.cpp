// TDataSet's edit buffer: inserting, editing, posting, cancelling and deleting a record.
#include "platform/data/DataSet.h"

#include "platform/app/Exception.h"
#include "platform/data/DataMessages.h"
#include "platform/data/DataSetInternal.h"
#include "platform/data/Field.h"

#include <algorithm>

// Ends an open edit: one with changes is posted, an untouched one is cancelled. An exception from
// Post reaches the caller, which keeps the caller from going on.
void TDataSet::CheckBrowseMode()
{
    checkActive();
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    // Must come before m_modified is read: a listener may still write a field here, and that write
    // turns a cancel into a post.
    notifyUpdateData();
    if (m_modified)
        Post();
    else
        Cancel();
}

void TDataSet::Insert()
{
    // A loaded record's index is also its row in the store. With 100 rows loaded, a record
    // inserted now would take index 100, and the next loaded row would no longer match its index.
    fetchRest();
    beginInsert(false);
}

void TDataSet::Append()
{
    fetchRest();
    beginInsert(true);
}

// The new record lives only in the edit buffer until Post, so cancelling has nothing to undo in
// the records or the view.
void TDataSet::beginInsert(bool append)
{
    checkActive();
    CheckBrowseMode();
    fire(BeforeInsert);
    fire(BeforeScroll);
    // Taken after CheckBrowseMode, which may have posted a record and moved the cursor. Insert
    // goes before the current record; Append, or an empty view, goes to the end.
    m_insertPos = append || m_cursor < 0 ? viewSize() : m_cursor;
    m_editValues = QVector<QVariant>(m_dataFields.size());
    m_editCalc = QVector<QVariant>(m_calcFields.size());
    m_editRecord = -1;
    m_modified = false;
    setState(dsInsert);
    try {
        fire(OnNewRecord);
    } catch (...) {
        // A failing handler leaves the data set browsing, not in a half-prepared insert.
        finishEdit();
        notifyStateChanged();
        notifyDataSetChanged();
        throw;
    }
    // Values set by OnNewRecord are defaults and do not count as input: leaving the record without
    // further changes cancels it.
    m_modified = false;
    notifyDataSetChanged();
    fire(AfterInsert);
    fire(AfterScroll);
}

void TDataSet::Edit()
{
    checkActive();
    fetchRest();
    if (m_state == dsEdit || m_state == dsInsert)
        return;
    if (viewSize() == 0) {
        Insert();
        return;
    }
    fire(BeforeEdit);
    const int record = CurrentRecordIndex();
    m_editRecord = record;
    // The edit works on copies, and the record itself is written only by Post.
    m_editValues = CurrentValues(record);
    const auto cached = m_calcCache.find(record);
    m_editCalc =
        cached != m_calcCache.end() ? cached->second : QVector<QVariant>(m_calcFields.size());
    m_modified = false;
    setState(dsEdit);
    notifyRecordChanged(nullptr);
    fire(AfterEdit);
}

bool TDataSet::FieldChanged(const TField *field) const
{
    if (m_state != dsEdit || !field || field->DataSet() != this || field->m_dataIndex < 0)
        return false;
    const QVariant before = valueOf(rowOf(m_editRecord), field);
    const QVariant now = valueOf(TRowRef(&m_editValues), field);
    if (IsNullValue(before) || IsNullValue(now))
        return IsNullValue(before) != IsNullValue(now);
    return before != now;
}

void TDataSet::checkRequired() const
{
    for (const TField *field : m_dataFields) {
        if (field->Required() && !field->ReadOnly() &&
            IsNullValue(m_editValues.value(field->m_dataIndex)))
            throw Exception(DataMessages::fieldRequired(field->DisplayName()));
    }
}

// Drops the edit buffer without events or notifications and leaves the cursor alone; callers send
// those once their own changes are complete.
void TDataSet::finishEdit()
{
    m_state = dsBrowse;
    m_editValues.clear();
    m_editCalc.clear();
    m_editRecord = -1;
    m_modified = false;
}

void TDataSet::Post()
{
    checkActive();
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    notifyUpdateData();
    fire(BeforePost);
    // A BeforePost that cancels the edit (nothing worth storing) ends the post.
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    checkRequired();
    if (m_state == dsInsert) {
        const int index = int(m_records.size());
        m_records.push_back({int(m_changes.size()), RowState::Inserted});
        RecordChanges changes;
        changes.current = std::move(m_editValues);
        changes.changeSeq = ++m_changeSeq;
        changes.editVersion = 1;
        changes.record = index;
        m_changes.push_back(std::move(changes));
        const int orderPos = orderPositionForView(m_insertPos);
        const bool visible = passesFilter(rowOf(index));
        m_order.insert(m_order.begin() + orderPos, index);
        if (m_useView && visible)
            m_filteredView.insert(m_filteredView.begin() + m_insertPos, index);
        if (visible) {
            m_cursor = m_insertPos;
            m_calcCache[index] = m_editCalc;
        }
        ChangeLogged();
    } else if (m_modified) {
        Record &record = m_records[size_t(m_editRecord)];
        RecordChanges &changes = ChangesOf(m_editRecord);
        if (record.state == RowState::Unchanged) {
            changes.original = changes.current;
            record.state = RowState::Modified;
            changes.changeSeq = ++m_changeSeq;
        }
        changes.current = std::move(m_editValues);
        ++changes.editVersion;
        m_calcCache[m_editRecord] = m_editCalc;
        if (m_filterActive && !passesFilter(rowOf(m_editRecord)))
            rebuildView();
        ChangeLogged();
    }
    finishEdit();
    const int size = viewSize();
    m_cursor = size == 0 ? -1 : std::clamp(m_cursor, 0, size - 1);
    keepCursorInWindow();
    notifyStateChanged();
    notifyDataSetChanged();
    syncBuffers();
    fire(AfterPost);
}

// Starting an insert does not move the cursor, so cancelling returns to the record that was
// current before.
void TDataSet::Cancel()
{
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    fire(BeforeCancel);
    finishEdit();
    notifyStateChanged();
    notifyDataSetChanged();
    syncBuffers();
    fire(AfterCancel);
}

void TDataSet::Delete()
{
    checkActive();
    fetchRest();
    if (m_state == dsInsert) {
        Cancel();
        return;
    }
    if (viewSize() == 0)
        throw Exception(DataMessages::dataSetEmpty(Name()));
    fire(BeforeDelete);
    fire(BeforeScroll);
    const bool wasEditing = m_state == dsEdit;
    // Unposted values of the record are dropped, not posted first.
    if (wasEditing)
        finishEdit();
    const int index = CurrentRecordIndex();
    Record &record = m_records[size_t(index)];
    if (record.state == RowState::Inserted) {
        // Its insertion was not merged, so there is no deletion to log.
        record.state = RowState::Gone;
        noteGone();
    } else {
        RecordChanges &changes = ChangesOf(index);
        // A record already modified keeps its first original, so a revert undoes the edit and the
        // deletion together.
        if (record.state == RowState::Unchanged)
            changes.original = changes.current;
        record.state = RowState::Deleted;
        // The deletion takes a new sequence number, which moves a record modified earlier to the
        // end of the log.
        changes.changeSeq = ++m_changeSeq;
    }
    m_calcCache.erase(index);
    rebuildView();
    const int size = viewSize();
    // The same position now holds the following record. Deleting the last of 5 moves the cursor
    // from 4 to 3.
    m_cursor = size == 0 ? -1 : std::min(m_cursor, size - 1);
    m_eof = size == 0;
    m_bof = size == 0;
    ChangeLogged();
    keepCursorInWindow();
    if (wasEditing)
        notifyStateChanged();
    notifyDataSetChanged();
    syncBuffers();
    fire(AfterDelete);
    fire(AfterScroll);
}

void TDataSet::AppendRecord(const QVariantList &values)
{
    Append();
    try {
        for (int i = 0; i < values.size() && i < m_fields.size(); ++i) {
            // A calculated field still uses up its place in the list: its value is skipped, not
            // passed on to the next field. Surplus values are ignored.
            if (m_fields[i]->FieldKind() == fkData)
                m_fields[i]->SetValue(values[i]);
        }
        Post();
    } catch (...) {
        // Does nothing if the record was already posted and only a later handler threw.
        Cancel();
        throw;
    }
}

TUpdateStatus TDataSet::UpdateStatus() const
{
    if (m_state == dsInsert)
        return usInserted;
    const int record = CurrentRecordIndex();
    if (record < 0)
        return usUnmodified;
    switch (m_records[size_t(record)].state) {
    case RowState::Modified:
        return usModified;
    case RowState::Inserted:
        return usInserted;
    case RowState::Deleted:
    case RowState::Gone:
        return usDeleted;
    case RowState::Unchanged:
        break;
    }
    return usUnmodified;
}
