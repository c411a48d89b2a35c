// TDataSet's change log: which records hold a change, merging a change the server took,
// and reverting or taking one back.
#include "platform/data/DataSet.h"

#include <algorithm>

// A record is in the log while its state is one of these three. Unchanged and Gone stay out, so a
// record inserted here and deleted again before the server took it leaves nothing behind in the
// log.
bool TDataSet::IsLogged(RowState state)
{
    return state == RowState::Modified || state == RowState::Inserted || state == RowState::Deleted;
}

// Only records with a change slot can hold a change: the log is read from the slots, whatever
// the number of records.
std::vector<int> TDataSet::ChangedRecords() const
{
    // Pointers into m_changes are enough here, as nothing is added to it before they are read.
    std::vector<const RecordChanges *> logged;
    for (const RecordChanges &changes : m_changes) {
        if (IsLogged(m_records[size_t(changes.record)].state))
            logged.push_back(&changes);
    }
    // Slots lie in the order they were made, which need not be the order of the changes. Records 4
    // and 7 edited in turn get sequence 1 and 2; if 4 is then merged and edited again it keeps its
    // first slot but gets sequence 3, so the result is 7, 4.
    std::sort(logged.begin(), logged.end(), [](const RecordChanges *a, const RecordChanges *b) {
        return a->changeSeq < b->changeSeq;
    });
    std::vector<int> changed;
    changed.reserve(logged.size());
    for (const RecordChanges *changes : logged)
        changed.push_back(changes->record);
    return changed;
}

// The current values become the ones a later revert returns to. The view is left as it is:
// CompactAfterMerge brings it up to date afterwards.
void TDataSet::MergeRecord(int recordIndex)
{
    Record &record = m_records[size_t(recordIndex)];
    RecordChanges &changes = ChangesOf(recordIndex);
    if (record.state == RowState::Deleted) {
        // The record keeps its place in m_records, because the indices of all later records depend
        // on it.
        record.state = RowState::Gone;
        changes.current.clear();
        noteGone();
    } else if (record.state != RowState::Gone) {
        // An inserted record becomes an ordinary one here, so deleting it later is logged as a
        // deletion instead of just making it Gone.
        record.state = RowState::Unchanged;
    }
    changes.original.clear();
}

// Changes only the record and its slot; the view, the cursor and the notifications are left to the
// caller.
void TDataSet::RevertOne(int recordIndex)
{
    Record &record = m_records[size_t(recordIndex)];
    switch (record.state) {
    case RowState::Modified:
    case RowState::Deleted: {
        RecordChanges &changes = ChangesOf(recordIndex);
        // The slot stays in use after a revert and rowOf reads its current values, so they must be
        // put back before the original is emptied.
        changes.current = changes.original;
        changes.original.clear();
        record.state = RowState::Unchanged;
        ++changes.editVersion;
        break;
    }
    case RowState::Inserted:
        // An inserted record has no earlier values to return to, so it goes altogether.
        record.state = RowState::Gone;
        noteGone();
        break;
    case RowState::Unchanged:
    case RowState::Gone:
        break;
    }
    // Calculated values came from the values just undone; without this syncBuffers would keep them
    // as already computed.
    m_calcCache.erase(recordIndex);
}

void TDataSet::TakeBackChange(int recordIndex, bool reopen)
{
    Record &record = m_records[size_t(recordIndex)];
    const bool posted = record.state == RowState::Inserted || record.state == RowState::Modified;
    const bool inserted = record.state == RowState::Inserted;
    // Copied before finishEdit and RevertOne, since the revert overwrites or abandons the values
    // that may be reopened below.
    const QVector<QVariant> values = CurrentValues(recordIndex);
    const auto cached = m_calcCache.find(recordIndex);
    const QVector<QVariant> calc =
        cached != m_calcCache.end() ? cached->second : QVector<QVariant>(m_calcFields.size());
    // The place in the view is noted before the rebuild, which may remove the record or shift it.
    const auto shown = std::find(view().begin(), view().end(), recordIndex);
    const int position = shown != view().end() ? int(shown - view().begin()) : m_cursor;
    finishEdit();
    RevertOne(recordIndex);
    rebuildView();
    const int size = viewSize();
    const auto found = std::find(view().begin(), view().end(), recordIndex);
    if (found != view().end())
        m_cursor = int(found - view().begin());
    else
        m_cursor = size == 0 ? -1 : std::clamp(position, 0, size - 1);
    m_eof = m_bof = size == 0;
    keepCursorInWindow();
    // A modified record can be reopened only if the view still shows it after the revert. An
    // inserted one is Gone by now and comes back as a new insert; a deleted one is not reopened.
    if (reopen && posted && (inserted || found != view().end())) {
        m_editValues = values;
        m_editCalc = calc;
        m_modified = true; // the values differ from the server's: leaving the record posts them
        if (inserted) {
            // The upper limit is size, not size - 1: if the last of 5 records was taken back,
            // position 4 with 4 records left means inserting at the end.
            m_insertPos = std::clamp(position, 0, size);
            m_state = dsInsert;
        } else {
            m_editRecord = recordIndex;
            m_state = dsEdit;
        }
    }
    ChangeLogged();
    notifyStateChanged();
    notifyDataSetChanged();
    syncBuffers();
}

void TDataSet::DropRecord(int recordIndex)
{
    const int current = CurrentRecordIndex();
    const auto shown = std::find(view().begin(), view().end(), recordIndex);
    const int position = shown != view().end() ? int(shown - view().begin()) : m_cursor;
    if (m_editRecord == recordIndex)
        finishEdit();
    RevertOne(recordIndex);
    Record &record = m_records[size_t(recordIndex)];
    if (record.state != RowState::Gone) {
        record.state = RowState::Gone;
        noteGone();
    }
    rebuildView();
    const int size = viewSize();
    // The cursor stays on its record; on the dropped one it goes to the one that took its place.
    const auto kept =
        current == recordIndex ? view().end() : std::find(view().begin(), view().end(), current);
    if (kept != view().end())
        m_cursor = int(kept - view().begin());
    else
        m_cursor = size == 0 ? -1 : std::clamp(position, 0, size - 1);
    m_eof = m_bof = size == 0;
    keepCursorInWindow();
    ChangeLogged();
    notifyStateChanged();
    notifyDataSetChanged();
    syncBuffers();
}

void TDataSet::ReplaceRecordValues(int recordIndex, const QVector<QVariant> &values)
{
    RecordChanges &changes = ChangesOf(recordIndex);
    changes.current = values;
    changes.original.clear();
    ++changes.editVersion;
    m_records[size_t(recordIndex)].state = RowState::Unchanged;
    m_calcCache.erase(recordIndex);
    rebuildView();
    const auto found = std::find(view().begin(), view().end(), recordIndex);
    if (found != view().end())
        m_cursor = int(found - view().begin());
    keepCursorInWindow();
    notifyDataSetChanged();
    syncBuffers();
}

void TDataSet::RevertAll()
{
    // Reverting makes no slot: those of the records it reverts exist already.
    for (size_t slot = 0; slot < m_changes.size(); ++slot)
        RevertOne(m_changes[slot].record);
}

void TDataSet::CompactAfterMerge()
{
    // Read before the rebuild, after which the same position may mean another record. With the
    // cursor at 3 and the record at 1 gone, the cursor's record is found again at 2.
    const int current = CurrentRecordIndex();
    rebuildView();
    const int size = viewSize();
    // Mostly the cursor's record is where it was: no search through a large view then.
    const bool inPlace = m_cursor >= 0 && m_cursor < size && view()[size_t(m_cursor)] == current;
    const auto it =
        inPlace ? view().begin() + m_cursor : std::find(view().begin(), view().end(), current);
    if (it != view().end())
        m_cursor = int(it - view().begin());
    else
        m_cursor = size == 0 ? -1 : std::clamp(m_cursor, 0, size - 1);
    keepCursorInWindow();
    notifyDataSetChanged();
    syncBuffers();
}

// A record has at most one slot, so counting slots counts no record twice.
int TDataSet::ChangedRecordCount() const
{
    return int(std::count_if(m_changes.begin(), m_changes.end(), [this](const RecordChanges &c) {
        return IsLogged(m_records[size_t(c.record)].state);
    }));
}
