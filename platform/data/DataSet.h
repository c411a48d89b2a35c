#pragma once

#include "TarvelPlatformExport.h"

#include "platform/data/DataTypes.h"
#include "platform/data/FilterExpression.h"
#include "platform/data/RecordStore.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>
#include <unordered_map>
#include <vector>

class TDataSource;
class TField;

// A definition of a column as the provider delivers it.
struct TARVEL_PLATFORM_EXPORT TFieldDef
{
    QString name;
    TFieldType dataType = ftUnknown;
    int size = 0;
    bool required = false;
    TProviderFlags providerFlags;
};

// The in-memory dataset: records, fields, the cursor, the edit buffer, the change log and the
// buffers of calculated values. Subclasses fill it on Open through LoadRecords.
//
// The buffers are the records a view currently shows plus the current record: calculated and
// lookup fields are computed when a record enters them (OnCalcFields), never for the others, so
// a view reads computed values without calling anyone.
//
// The member functions live by job: DataSet.cpp (opening, state, views), DataSetFields.cpp,
// DataSetCursor.cpp (navigation, the view, the buffers), DataSetEditing.cpp,
// DataSetChangeLog.cpp, DataSetSearch.cpp (filter, Locate, Lookup) and DataSetOrder.cpp.
class TARVEL_PLATFORM_EXPORT TDataSet : public QObject
{
    Q_OBJECT
public:
    using Event = std::function<void(TDataSet *)>;

    explicit TDataSet(QObject *parent = nullptr);
    ~TDataSet() override;

    // --- opening ---------------------------------------------------------------------------
    bool Active() const { return m_state != dsInactive; }
    void SetActive(bool active);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    TDataSetState State() const { return m_state; }

    // --- fields ----------------------------------------------------------------------------
    const QList<TField *> &Fields() const { return m_fields; }
    int FieldCount() const { return int(m_fields.size()); }
    TField *FindField(const QString &fieldName) const;
    TField *FieldByName(const QString &fieldName) const; // raises when missing
    const QList<TFieldDef> &FieldDefs() const { return m_fieldDefs; }
    void SetFieldDefs(const QList<TFieldDef> &defs) { m_fieldDefs = defs; }

    // --- navigation ------------------------------------------------------------------------
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    int MoveBy(int distance);
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    bool IsEmpty() const { return viewSize() == 0 && m_state != dsInsert; }
    // Every record, once those of an answer still arriving are in (see FetchRest).
    int RecordCount() const
    {
        fetchRest();
        return viewSize();
    }
    // The records there are so far, without waiting for those still arriving: what a view shows.
    int LoadedRecordCount() const { return viewSize(); }
    int RecNo() const; // 1-based; -1 while inserting or when empty
    void SetRecNo(int recNo);
    TBookmark Bookmark() const;
    bool BookmarkValid(TBookmark bookmark) const;
    void GotoBookmark(TBookmark bookmark);

    // --- editing ---------------------------------------------------------------------------
    void Insert();
    void Append();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    void AppendRecord(const QVariantList &values);
    bool Modified() const { return m_modified; }
    // While editing: whether the field's value differs from the record's before the edit.
    bool FieldChanged(const TField *field) const;
    // Posts or cancels a pending edit, as a scroll does.
    void CheckBrowseMode();
    virtual void Refresh();
    // Computes the calculated fields of the buffered records again, for when something they
    // depend on changed (the current company, say), without reading the records again.
    void Recalculate();
    // Where a record being inserted shows in a view (0-based), -1 when not inserting.
    int InsertPosition() const { return m_state == dsInsert ? m_insertPos : -1; }
    TUpdateStatus UpdateStatus() const;

    // --- searching -------------------------------------------------------------------------
    // keyFields: names separated by ';'; keyValues: one value or a list, one per name.
    bool Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options = {});
    QVariant Lookup(const QString &keyFields, const QVariant &keyValues,
                    const QString &resultFields) const;

    // --- ordering --------------------------------------------------------------------------
    // Orders the records by a data field's values (nulls first), or by the texts a calculated
    // field's OnOrderTexts gives, keeping the cursor on its
    // record. The order is an index over the records, not a reordering of the store: nothing is
    // read again. It holds until the dataset closes, through refreshes; new records show where
    // they were inserted. An empty name gives back the server's order.
    void SortBy(const QString &fieldName, bool descending = false);
    const QString &SortFieldName() const { return m_sortField; }
    bool SortDescending() const { return m_sortDescending; }

    // --- filtering -------------------------------------------------------------------------
    const QString &Filter() const { return m_filter; }
    void SetFilter(const QString &filter);
    bool Filtered() const { return m_filtered; }
    void SetFiltered(bool filtered);
    std::function<bool(TDataSet *)> OnFilterRecord;

    // --- views -----------------------------------------------------------------------------
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }
    // How many records a view shows; the window follows the cursor.
    void SetBufferCount(int count);
    int BufferCount() const { return m_bufferCount; }
    // A view scrolled by itself: the records it shows start at firstRecNo (1-based).
    void SetBufferWindow(int firstRecNo, int count);
    int BufferFirstRecNo() const { return m_bufferTop + 1; }
    // A record's value for a view, without moving the cursor: calculated values only for
    // buffered records (null otherwise). recNo is 1-based.
    QVariant RecordValue(int recNo, const TField *field) const;
    bool AutoCalcFields = true;

    // --- events ----------------------------------------------------------------------------
    Event BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    Event BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    Event BeforePost, AfterPost, BeforeCancel, AfterCancel;
    Event BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    Event BeforeRefresh, AfterRefresh;
    Event OnNewRecord, OnCalcFields;

    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

    // How many times calculated fields were computed, for views and benchmarks.
    quint64 CalcCount() const { return m_calcCount; }

protected:
    // Fills the records: LoadRecords with the provider's field definitions and rows.
    virtual void InternalOpen() = 0;
    virtual void InternalClose() {}

    // Binds the fields to the definitions (persistent fields by name, otherwise a field for
    // every definition) and prepares an empty store. Returns, for every definition, the data
    // column it feeds or -1.
    std::vector<int> BindFields(const QList<TFieldDef> &defs);
    // Adds a record in load order: one value per data column, already converted.
    void AddLoadedRecord(QVector<QVariant> &&values);
    // After the open: records of the same answer that arrived since, added behind the others;
    // the views are told.
    void AppendLoadedRecords(const std::vector<TRecordStore> &batches);
    // Adds records in load order from a store of the data columns' values.
    void AddLoadedRecords(const TRecordStore &rows);
    // An open that returned before the last of its records came in: waits for them and adds
    // them. Whatever needs every record (RecordCount, Last, a move past the last record there
    // is, searching, ordering, filtering, editing) calls it first. Raises, with the dataset
    // closed, when the rest of the answer failed.
    virtual void FetchRest() {}
    int DataColumnCount() const { return int(m_dataFields.size()); }
    const QList<TField *> &DataFields() const { return m_dataFields; }
    QString Name() const;

    // --- the change log, for the client dataset ---------------------------------------------
    enum class RowState : quint8 { Unchanged, Modified, Inserted, Deleted, Gone };
    // A record of the server's answer reads its values from the store until it changes; then
    // (and for an inserted record from the start) its values live in a change slot of its own.
    struct Record
    {
        int changes = -1; // its slot in m_changes, -1 while the store holds its values
        RowState state = RowState::Unchanged;
    };
    struct RecordChanges
    {
        QVector<QVariant> current;
        QVector<QVariant> original; // the server's values of a modified or deleted record
        quint64 changeSeq = 0;      // order of the change in the log
        quint32 editVersion = 0;    // raised by every post on the record
        int record = -1;
    };
    // Whether a record in that state holds a change of the log.
    static bool IsLogged(RowState state);
    std::vector<Record> &Records() { return m_records; }
    const std::vector<Record> &Records() const { return m_records; }
    void ReserveRecords(std::size_t count);
    // The record's values as they stand here.
    QVector<QVariant> CurrentValues(int recordIndex) const { return rowOf(recordIndex).Values(); }
    // The record's change slot, made (with the store's values) the first time it is asked for.
    RecordChanges &ChangesOf(int recordIndex);
    // Record indices that hold a change, in log order.
    std::vector<int> ChangedRecords() const;
    // The record's change has reached the server: it leaves the log.
    void MergeRecord(int recordIndex);
    // The change log is forgotten and every record shows the server's values again.
    void RevertAll();
    void RevertOne(int recordIndex);
    // Takes a change back out of the log, as if it had never been posted, and puts the cursor
    // on its record. With reopen, a posted record opens again with the values it was posted
    // with (an insert in insert mode at its place, a modification in edit), firing no insert or
    // edit events: the clerk's edit resumes. A deleted record shows again.
    void TakeBackChange(int recordIndex, bool reopen);
    // The record is no longer on the server: it leaves the records, its change and its edit
    // given up, and the cursor goes to the record that took its place. Not while another
    // record is edited or inserted.
    void DropRecord(int recordIndex);
    // The server's values of the record as read again: it shows them, unchanged.
    void ReplaceRecordValues(int recordIndex, const QVector<QVariant> &values);
    int CurrentRecordIndex() const;
    // Called when the log changes, so a pending apply knows it is out of date.
    virtual void ChangeLogged() {}
    // Rebuilds the order after reverting, re-filters, re-computes the buffers, tells views.
    void ResyncAll();
    // After merging: drops applied deletions from the order, keeps the cursor's record.
    void CompactAfterMerge();
    int ChangedRecordCount() const;

private:
    friend class TField;
    friend class TDataSource;

    struct CalcTarget
    {
        TRowRef data;
        QVector<QVariant> *calc;
    };
    struct Validation
    {
        const TField *field;
        QVariant value;
    };

    // Fields.
    void addField(TField *field);
    void removeField(TField *field);
    QVariant fieldValue(const TField *field) const;
    QVariant oldFieldValue(const TField *field) const;
    void setFieldValue(TField *field, const QVariant &value);
    void clearDynamicFields();
    bool hasCalcFields() const { return !m_calcFields.isEmpty(); }

    // The records still arriving belong to the dataset already: waiting for them changes no
    // state a caller could see, so a const query may wait.
    void fetchRest() const { const_cast<TDataSet *>(this)->FetchRest(); }
    void notifyRecordsAppended();

    // A record left the answer for good (an applied deletion, a dropped insert): the order
    // has to lose it at the next rebuild of the view.
    void noteGone() { m_goneInOrder = true; }

    // The cursor and the view.
    const std::vector<int> &view() const { return m_useView ? m_filteredView : m_order; }
    int viewSize() const { return int(view().size()); }
    bool passesFilter(TRowRef values);
    void applyFilter();
    void rebuildView();
    int orderPositionForView(int viewPosition) const;
    void applySortOrder();
    void applyTextsOrder(const TField *field, const std::vector<int> &rank);
    void moveTo(int position);
    void doScroll(const std::function<void()> &move);

    // Calculated values.
    void syncBuffers();
    void keepCursorInWindow();
    void calculate(TRowRef data, QVector<QVariant> &calc);
    void clearBuffers() { m_calcCache.clear(); }

    // Editing.
    void checkActive() const;
    void beginInsert(bool append);
    void checkRequired() const;
    void finishEdit();
    // A key of Locate or Lookup, made ready once for the records it is compared with.
    struct SearchKey
    {
        const TField *field;
        QVariant key;
        bool isText;    // compared as text
        QString wanted; // the key's text, without trailing blanks unless partial
    };
    static std::vector<SearchKey> searchKeys(const QList<TField *> &fields,
                                             const QVariantList &keys, TLocateOptions options);
    bool keyMatches(TRowRef values, const std::vector<SearchKey> &keys,
                    TLocateOptions options) const;
    QVariant valueOf(TRowRef data, const TField *field) const;
    // Where a record's values are: its change slot or the store.
    TRowRef rowOf(int recordIndex) const;
    void clearRecords();

    // Views.
    void addDataSource(TDataSource *source);
    void removeDataSource(TDataSource *source);
    void forEachSource(const std::function<void(TDataSource *)> &tell);
    // While controls are disabled a change is noted for EnableControls instead of told.
    bool heldBackWhileDisabled();
    void notifyDataSetChanged();
    void notifyScrolled();
    void notifyRecordChanged(TField *field);
    void notifyStateChanged();
    void notifyUpdateData();
    void setState(TDataSetState state);
    void fire(const Event &event)
    {
        if (event)
            event(this);
    }

    TDataSetState m_state = dsInactive;
    QList<TField *> m_fields;
    QList<TField *> m_dataFields;
    QList<TField *> m_calcFields;
    QList<TFieldDef> m_fieldDefs;

    TRecordStore m_store;          // the values of the answer's records, in load order
    std::vector<Record> m_records; // the answer's records first, then those inserted here
    std::vector<RecordChanges> m_changes;
    std::vector<int> m_order;        // records in dataset order
    std::vector<int> m_filteredView; // the records of m_order that pass the filter
    bool m_useView = false;          // the view differs from m_order (a filter, deleted records)
    bool m_filterActive = false;
    int m_cursor = -1; // position in the view
    bool m_eof = true;
    bool m_bof = true;

    QVector<QVariant> m_editValues;
    QVector<QVariant> m_editCalc;
    int m_editRecord = -1;
    int m_insertPos = 0;
    bool m_modified = false;
    std::vector<Validation> m_validating;
    CalcTarget m_calcTarget{TRowRef(), nullptr};
    quint64 m_changeSeq = 0;
    bool m_goneInOrder = false; // the order still holds a gone record

    QString m_sortField;
    bool m_sortDescending = false;

    QString m_filter;
    bool m_filtered = false;
    TFilterExpression m_filterExpression;

    int m_bufferCount = 1;
    int m_bufferTop = 0;
    std::unordered_map<int, QVector<QVariant>> m_calcCache;
    quint64 m_calcCount = 0;

    QList<QPointer<TDataSource>> m_dataSources;
    int m_disableCount = 0;
    bool m_changedWhileDisabled = false;
    int m_tag = 0;
};
