// TDataSet's cursor: the view of records it moves over, navigation and bookmarks, and the
// buffers of calculated values for the records the views show.
#include "platform/data/DataSet.h"

#include "platform/app/Exception.h"
#include "platform/data/DataMessages.h"
#include "platform/data/DataSetInternal.h"
#include "platform/data/Field.h"

#include <algorithm>

using DataSetInternal::splitNames;
using DataSetInternal::TempState;

// --- navigation --------------------------------------------------------------------------

void TDataSet::moveTo(int position)
{
    // The window is moved first, because syncBuffers computes values for the records inside it.
    m_cursor = position;
    keepCursorInWindow();
    syncBuffers();
}

// The frame shared by the navigation methods. An open edit is posted or cancelled first, and an
// exception there or in BeforeScroll leaves the cursor where it was. Since posting can change the
// view, a move should read the view's size inside its own function, not before the call.
void TDataSet::doScroll(const std::function<void()> &move)
{
    checkActive();
    CheckBrowseMode();
    fire(BeforeScroll);
    move();
    notifyScrolled();
    fire(AfterScroll);
}

void TDataSet::First()
{
    doScroll([this] {
        moveTo(viewSize() > 0 ? 0 : -1);
        // The flag is set by the call itself. With one record, First sets m_bof and clears m_eof
        // although the record is also the last.
        m_bof = true;
        m_eof = viewSize() == 0;
    });
}

void TDataSet::Last()
{
    fetchRest();
    doScroll([this] {
        // For an empty view this gives -1, which is the cursor's value for no record.
        moveTo(viewSize() - 1);
        m_eof = true;
        m_bof = viewSize() == 0;
    });
}

// Returns the distance really moved, with its sign. With 5 records and the cursor at 3, a distance
// of 4 gives target 7, sets m_eof, stops at 4 and returns 1.
int TDataSet::MoveBy(int distance)
{
    // The remaining records are needed only when the move would run past those already in the
    // view.
    if (distance > 0 && m_cursor + distance >= viewSize())
        fetchRest();
    int moved = 0;
    doScroll([&] {
        const int size = viewSize();
        if (size == 0) {
            m_eof = m_bof = true;
            return;
        }
        int target = m_cursor + distance;
        if (distance > 0) {
            m_bof = false;
            // Set only when the move goes beyond the last record. From 3 by 1 among 5 records the
            // target is 4, so the cursor stands on the last record with m_eof still false.
            m_eof = target >= size;
            target = std::min(target, size - 1);
        } else if (distance < 0) {
            m_eof = false;
            m_bof = target < 0;
            target = std::max(target, 0);
        }
        moved = target - m_cursor;
        moveTo(target);
    });
    return moved;
}

// Counts from 1. A record being inserted has no place in the view before it is posted, so it has
// no number.
int TDataSet::RecNo() const
{
    if (!Active() || m_state == dsInsert || m_cursor < 0)
        return -1;
    return m_cursor + 1;
}

void TDataSet::SetRecNo(int recNo)
{
    if (recNo > viewSize())
        fetchRest();
    doScroll([&] {
        if (viewSize() == 0)
            return;
        // Numbers out of range go to the nearest end: with 10 records 0 leads to the first and 99
        // to the tenth.
        moveTo(std::clamp(recNo, 1, viewSize()) - 1);
        m_eof = m_bof = false;
    });
}

TBookmark TDataSet::Bookmark() const
{
    // The bookmark is the record's index, not its position in the view, so it still means the same
    // record after the filter changes or other records are deleted. It holds until the records are
    // cleared.
    return CurrentRecordIndex();
}

// A record that exists but is filtered out or deleted does not count as valid, because the cursor
// could not be put on it.
bool TDataSet::BookmarkValid(TBookmark bookmark) const
{
    return Active() && std::find(view().begin(), view().end(), bookmark) != view().end();
}

void TDataSet::GotoBookmark(TBookmark bookmark)
{
    checkActive();
    const auto it = std::find(view().begin(), view().end(), bookmark);
    // Thrown before doScroll, so no scroll event fires and an open edit stays open.
    if (it == view().end())
        throw Exception(DataMessages::recordNotFound(Name()));
    const int position = int(it - view().begin());
    doScroll([&] {
        moveTo(position);
        m_eof = m_bof = false;
    });
}

int TDataSet::CurrentRecordIndex() const
{
    return Active() && m_cursor >= 0 ? view()[size_t(m_cursor)] : -1;
}

// --- the view ----------------------------------------------------------------------------

void TDataSet::rebuildView()
{
    // Only a record with a change slot can be gone or deleted: what follows costs the changes,
    // and the order is combed through only when a record went since the last time.
    if (m_goneInOrder) {
        // The order of the remaining records is kept. Only positions in m_order change, not the
        // record indices it holds.
        m_order.erase(
            std::remove_if(m_order.begin(), m_order.end(),
                           [this](int r) { return m_records[size_t(r)].state == RowState::Gone; }),
            m_order.end());
        m_goneInOrder = false;
    }
    const bool anyDeleted =
        std::any_of(m_changes.begin(), m_changes.end(), [this](const RecordChanges &c) {
            return m_records[size_t(c.record)].state == RowState::Deleted;
        });
    // With no filter and no deleted record the view is m_order itself, and the second list stays
    // empty.
    m_useView = m_filterActive || anyDeleted;
    m_filteredView.clear();
    if (!m_useView)
        return;
    for (int record : m_order) {
        const Record &r = m_records[size_t(record)];
        if (r.state != RowState::Deleted && passesFilter(rowOf(record)))
            m_filteredView.push_back(record);
    }
}

// Turns a position in the view into one in m_order. If m_order is 0, 1, 2, 3 and the filter shows
// 1 and 3, view position 1 gives 3, and view position 2, the end of the view, gives 4, the end of
// the order.
int TDataSet::orderPositionForView(int viewPosition) const
{
    if (!m_useView)
        return viewPosition;
    if (viewPosition >= int(m_filteredView.size()))
        return int(m_order.size());
    const int record = m_filteredView[size_t(viewPosition)];
    return int(std::find(m_order.begin(), m_order.end(), record) - m_order.begin());
}

void TDataSet::ResyncAll()
{
    applyFilter();
    const int size = viewSize();
    m_cursor = size == 0 ? -1 : std::clamp(m_cursor, 0, size - 1);
    if (size == 0)
        m_eof = m_bof = true;
    // Dropped before syncBuffers, which otherwise keeps the values of records still wanted.
    clearBuffers();
    keepCursorInWindow();
    notifyDataSetChanged();
    syncBuffers();
}

// --- the buffers of calculated values ----------------------------------------------------

void TDataSet::calculate(TRowRef data, QVector<QVariant> &calc)
{
    // Starts from nulls, so a field the handler leaves alone becomes null instead of keeping a
    // value of the previous run.
    calc = QVector<QVariant>(m_calcFields.size());
    // A calculation can start while another is under way, for example from a handler. The outer
    // target is put back by Restore even when the handler throws.
    const CalcTarget saved = m_calcTarget;
    m_calcTarget = {data, &calc};
    struct Restore
    {
        TDataSet *self;
        CalcTarget target;
        ~Restore() { self->m_calcTarget = target; }
    } restore{this, saved};
    // In this state fieldValue reads the row given here instead of the cursor's, and setFieldValue
    // accepts writes to calculated fields.
    TempState state(m_state, dsCalcFields);
    ++m_calcCount;
    for (TField *field : std::as_const(m_calcFields)) {
        if (field->FieldKind() != fkLookup || !field->LookupDataSet() ||
            !field->LookupDataSet()->Active())
            continue;
        QVariantList keys;
        for (const QString &name : splitNames(field->KeyFields())) {
            const TField *key = FindField(name);
            // A key field that is not found still adds a null, so the following keys keep their
            // places.
            keys.append(key ? valueOf(data, key) : QVariant());
        }
        // One key is passed as a plain value, several as a list.
        const QVariant keyValues = keys.size() == 1 ? keys.first() : QVariant(keys);
        const QVariant found = field->LookupDataSet()->Lookup(field->LookupKeyFields(), keyValues,
                                                              field->LookupResultField());
        calc[field->m_calcIndex] = field->Convert(found);
    }
    // Fired after the lookups, so the handler can use the values they found.
    fire(OnCalcFields);
}

// Moves the window only as far as needed. With top 0 and 10 rows, a cursor at 12 gives top 3, so
// rows 3 to 12 are covered; a cursor above the window becomes its first row.
void TDataSet::keepCursorInWindow()
{
    if (m_cursor < 0) {
        m_bufferTop = 0;
        return;
    }
    if (m_cursor < m_bufferTop)
        m_bufferTop = m_cursor;
    else if (m_cursor >= m_bufferTop + m_bufferCount)
        m_bufferTop = m_cursor - m_bufferCount + 1;
}

// Keeps cached values for the window's records and the cursor's record, and computes those still
// lacking.
void TDataSet::syncBuffers()
{
    if (!Active() || !hasCalcFields()) {
        clearBuffers();
        return;
    }
    const int size = viewSize();
    // The view may have shrunk. With 12 records, 10 rows and top 5 the top goes back to 2, so the
    // window stays full.
    m_bufferTop = std::clamp(m_bufferTop, 0, std::max(0, size - m_bufferCount));
    std::vector<int> wanted;
    wanted.reserve(size_t(m_bufferCount) + 1);
    for (int pos = m_bufferTop; pos < std::min(size, m_bufferTop + m_bufferCount); ++pos)
        wanted.push_back(view()[size_t(pos)]);
    // SetBufferWindow can leave the cursor outside the window, and fieldValue reads the cursor's
    // calculated values from this cache. Inside the window the record is listed twice, which the
    // test below absorbs.
    if (m_cursor >= 0)
        wanted.push_back(view()[size_t(m_cursor)]);
    for (auto it = m_calcCache.begin(); it != m_calcCache.end();) {
        if (std::find(wanted.begin(), wanted.end(), it->first) == wanted.end())
            it = m_calcCache.erase(it);
        else
            ++it;
    }
    for (int record : wanted) {
        if (m_calcCache.count(record))
            continue;
        // Cached only once computed: a record whose computation failed (the server away) is
        // computed again the next time it is wanted.
        QVector<QVariant> computed;
        calculate(rowOf(record), computed);
        m_calcCache[record] = std::move(computed);
    }
}

void TDataSet::SetBufferCount(int count)
{
    m_bufferCount = std::max(1, count);
    keepCursorInWindow();
    syncBuffers();
}

// Unlike SetBufferCount it does not pull the window back to the cursor, so a view can scroll away
// from the current record.
void TDataSet::SetBufferWindow(int firstRecNo, int count)
{
    m_bufferCount = std::max(1, count);
    m_bufferTop = std::max(0, firstRecNo - 1);
    syncBuffers();
}

QVariant TDataSet::RecordValue(int recNo, const TField *field) const
{
    if (!Active() || !field || recNo < 1 || recNo > viewSize())
        return {};
    const int record = view()[size_t(recNo - 1)];
    // The record being edited shows its values before they are posted.
    if (m_state == dsEdit && record == m_editRecord)
        return field->m_dataIndex >= 0 ? valueOf(TRowRef(&m_editValues), field)
                                       : m_editCalc.value(field->m_calcIndex);
    if (field->m_dataIndex >= 0)
        return valueOf(rowOf(record), field);
    // Nothing is computed here: a calculated field of a record outside the buffers reads as null.
    const auto cached = m_calcCache.find(record);
    return cached == m_calcCache.end() ? QVariant() : cached->second.value(field->m_calcIndex);
}

void TDataSet::Recalculate()
{
    checkActive();
    CheckBrowseMode();
    clearBuffers();
    // An order by a calculated field's values depends on what they depend on.
    const TField *sorted = m_sortField.isEmpty() ? nullptr : FindField(m_sortField);
    if (sorted && sorted->m_dataIndex < 0) {
        SortBy(m_sortField, m_sortDescending);
        return;
    }
    syncBuffers();
    notifyDataSetChanged();
}
