// TDataSet's life and state: opening, closing and refreshing, the state, and telling the
// views what changed.
#include "platform/data/DataSet.h"

#include "platform/app/Exception.h"
#include "platform/data/DataMessages.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"

TDataSet::TDataSet(QObject *parent)
    : QObject(parent)
{}

TDataSet::~TDataSet()
{
    // Sources that died earlier read as null here; the living ones must not keep a pointer to this
    // object.
    for (const QPointer<TDataSource> &source : m_dataSources) {
        if (source)
            source->m_dataSet = nullptr;
    }
    // The fields are children; they must not reach back into a dataset being destroyed.
    const QList<TField *> fields = m_fields;
    m_fields.clear();
    for (TField *field : fields) {
        field->m_dataSet = nullptr;
        // Deleting a child also takes it off QObject's list of children, so the base destructor
        // does not delete it again.
        delete field;
    }
}

QString TDataSet::Name() const
{
    return objectName().isEmpty() ? QStringLiteral("DataSet") : objectName();
}

// --- opening, closing, refreshing --------------------------------------------------------

void TDataSet::SetActive(bool active)
{
    // Asking for the state it already has fires no events. Since dsOpening counts as active, an
    // Open made while InternalOpen runs returns here.
    if (active == Active())
        return;
    if (active) {
        // Outside the try: a handler that throws stops the open while the dataset is still
        // inactive, with nothing to undo.
        fire(BeforeOpen);
        try {
            m_state = dsOpening;
            InternalOpen();
            applyFilter();
        } catch (...) {
            // A failed open leaves no half-loaded records or dynamic fields behind, and the caller
            // gets the original exception.
            m_state = dsInactive;
            clearRecords();
            clearDynamicFields();
            throw;
        }
        m_state = dsBrowse;
        // An empty view has the cursor at -1 with both m_bof and m_eof set; otherwise it starts on
        // the first record, with only m_bof set.
        m_cursor = viewSize() > 0 ? 0 : -1;
        m_bof = true;
        m_eof = viewSize() == 0;
        m_bufferTop = 0;
        clearBuffers();
        notifyStateChanged();
        notifyDataSetChanged();
        syncBuffers();
        fire(AfterOpen);
        if (!IsEmpty())
            fire(AfterScroll);
        return;
    }
    fire(BeforeClose);
    // BeforeClose was the last chance to see the records. A pending edit is dropped from here on,
    // not posted.
    m_state = dsInactive;
    m_editValues.clear();
    m_editCalc.clear();
    m_validating.clear();
    m_modified = false;
    clearRecords();
    m_sortField.clear();
    m_filterActive = false;
    m_cursor = -1;
    m_eof = m_bof = true;
    clearBuffers();
    InternalClose();
    clearDynamicFields();
    notifyStateChanged();
    notifyDataSetChanged();
    fire(AfterClose);
}

void TDataSet::checkActive() const
{
    if (!Active())
        throw Exception(DataMessages::dataSetClosed(Name()));
}

void TDataSet::Refresh()
{
    checkActive();
    CheckBrowseMode();
    fire(BeforeRefresh);
    // The position is kept, not the record: after the reload the cursor may stand on different
    // data.
    const int recNo = m_cursor;
    clearBuffers();
    m_state = dsOpening;
    try {
        InternalOpen();
        // Sorting comes before filtering because the filtered view is drawn from m_order.
        applySortOrder();
        applyFilter();
    } catch (...) {
        // What was shown stays unusable; the dataset closes as a failed open would.
        m_state = dsBrowse;
        Close();
        throw;
    }
    m_state = dsBrowse;
    if (recNo >= viewSize()) // the cursor's record may be among those still arriving
        FetchRest();
    // Read again, as FetchRest may have added records. With a saved position of 9 and only 5
    // records the cursor lands on 4, the last one.
    const int size = viewSize();
    m_cursor = size == 0 ? -1 : std::clamp(recNo, 0, size - 1);
    m_eof = m_bof = size == 0;
    keepCursorInWindow();
    notifyDataSetChanged();
    syncBuffers();
    fire(AfterRefresh);
}

// --- views -------------------------------------------------------------------------------

void TDataSet::DisableControls()
{
    ++m_disableCount;
}

void TDataSet::EnableControls()
{
    // A call without a matching DisableControls is ignored, so the count cannot go negative. Pairs
    // may nest; only the outermost one tells the views.
    if (m_disableCount == 0)
        return;
    if (--m_disableCount == 0 && m_changedWhileDisabled) {
        m_changedWhileDisabled = false;
        notifyDataSetChanged();
    }
}

void TDataSet::addDataSource(TDataSource *source)
{
    if (!m_dataSources.contains(source))
        m_dataSources.append(source);
}

void TDataSet::removeDataSource(TDataSource *source)
{
    m_dataSources.removeAll(source);
}

void TDataSet::setState(TDataSetState state)
{
    // Tells the views only of a real change. SetActive and Refresh write m_state directly and so
    // choose for themselves when the views hear of it.
    if (m_state == state)
        return;
    m_state = state;
    notifyStateChanged();
}

void TDataSet::forEachSource(const std::function<void(TDataSource *)> &tell)
{
    // A copy: a view may detach itself while it is told.
    const auto sources = m_dataSources;
    // The copy holds QPointers too, so a source deleted by an earlier one's reaction reads as null
    // and is skipped.
    for (const QPointer<TDataSource> &source : sources) {
        if (source)
            tell(source.data());
    }
}

bool TDataSet::heldBackWhileDisabled()
{
    if (m_disableCount == 0)
        return false;
    // Only the fact of a change is kept, not its kind, so EnableControls answers many held scrolls
    // or record changes with one dataSetChanged.
    m_changedWhileDisabled = true;
    return true;
}

// State changes reach the views even while controls are disabled, as an edit needs to know.
void TDataSet::notifyStateChanged()
{
    forEachSource([](TDataSource *source) { source->stateChanged(); });
}

void TDataSet::notifyDataSetChanged()
{
    if (!heldBackWhileDisabled())
        forEachSource([](TDataSource *source) { source->dataSetChanged(); });
}

void TDataSet::notifyRecordsAppended()
{
    if (!heldBackWhileDisabled())
        forEachSource([](TDataSource *source) { source->recordsAppended(); });
}

void TDataSet::notifyScrolled()
{
    if (!heldBackWhileDisabled())
        forEachSource([](TDataSource *source) { source->dataSetScrolled(); });
}

void TDataSet::notifyRecordChanged(TField *field)
{
    if (!heldBackWhileDisabled())
        forEachSource([field](TDataSource *source) { source->recordChanged(field); });
}

void TDataSet::notifyUpdateData()
{
    // Goes out even while controls are disabled, without passing through heldBackWhileDisabled.
    forEachSource([](TDataSource *source) { source->updateData(); });
}
