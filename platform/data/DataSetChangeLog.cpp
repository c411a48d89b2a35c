// TDataSet's change log: which records hold a change, merging a change the server took,
// and reverting or taking one back.
#include "platform/data/DataSet.h"

#include <algorithm>

bool TDataSet::holdsChange(RowState state)
{
    return state == RowState::Modified || state == RowState::Inserted || state == RowState::Deleted;
}

const std::vector<int> &TDataSet::loggedRecords() const
{
    std::vector<int> &log = m_changeLog;
    std::sort(log.begin(), log.end());
    log.erase(std::unique(log.begin(), log.end()), log.end());
    log.erase(
        std::remove_if(log.begin(), log.end(),
                       [this](int r) { return m_records[size_t(r)].state == RowState::Unchanged; }),
        log.end());
    return log;
}

std::vector<int> TDataSet::ChangedRecords() const
{
    std::vector<int> changed;
    for (int record : loggedRecords()) {
        if (holdsChange(m_records[size_t(record)].state))
            changed.push_back(record);
    }
    std::sort(changed.begin(), changed.end(), [this](int a, int b) {
        return m_records[size_t(a)].changeSeq < m_records[size_t(b)].changeSeq;
    });
    return changed;
}

void TDataSet::MergeRecord(int recordIndex)
{
    Record &record = m_records[size_t(recordIndex)];
    if (record.state == RowState::Deleted) {
        record.state = RowState::Gone;
        record.current.clear();
    } else if (record.state != RowState::Gone) {
        record.state = RowState::Unchanged;
    }
    record.original.clear();
}

void TDataSet::RevertOne(int recordIndex)
{
    Record &record = m_records[size_t(recordIndex)];
    switch (record.state) {
    case RowState::Modified:
    case RowState::Deleted:
        record.current = record.original;
        record.original.clear();
        record.state = RowState::Unchanged;
        ++record.editVersion;
        break;
    case RowState::Inserted:
        record.state = RowState::Gone;
        break;
    case RowState::Unchanged:
    case RowState::Gone:
        break;
    }
    m_calcCache.erase(recordIndex);
}

void TDataSet::TakeBackChange(int recordIndex, bool reopen)
{
    Record &record = m_records[size_t(recordIndex)];
    const bool posted = record.state == RowState::Inserted || record.state == RowState::Modified;
    const bool inserted = record.state == RowState::Inserted;
    const QVector<QVariant> values = record.current;
    const auto cached = m_calcCache.find(recordIndex);
    const QVector<QVariant> calc =
        cached != m_calcCache.end() ? cached->second : QVector<QVariant>(m_calcFields.size());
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
    if (reopen && posted && (inserted || found != view().end())) {
        m_editValues = values;
        m_editCalc = calc;
        m_modified = true; // the values differ from the server's: leaving the record posts them
        if (inserted) {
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

void TDataSet::RevertAll()
{
    for (int i = 0; i < int(m_records.size()); ++i)
        RevertOne(i);
}

void TDataSet::CompactAfterMerge()
{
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

int TDataSet::ChangedRecordCount() const
{
    const std::vector<int> &logged = loggedRecords();
    return int(std::count_if(logged.begin(), logged.end(),
                             [this](int r) { return holdsChange(m_records[size_t(r)].state); }));
}
