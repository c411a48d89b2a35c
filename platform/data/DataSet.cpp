#include "platform/data/DataSet.h"

#include "platform/app/Exception.h"
#include "platform/data/DataMessages.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"

#include <algorithm>

namespace {

bool isNullValue(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

QStringList splitNames(const QString &names)
{
    QStringList result;
    for (const QString &name : names.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty())
            result.append(trimmed);
    }
    return result;
}

QVariantList asList(const QVariant &values, int count)
{
    if (count > 1 && values.typeId() == QMetaType::QVariantList)
        return values.toList();
    if (values.typeId() == QMetaType::QVariantList && values.toList().size() == count)
        return values.toList();
    return QVariantList{values};
}

QString withoutTrailingBlanks(const QString &text)
{
    int end = int(text.size());
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.left(end);
}

// Restores a temporary state and calculation target, also when a handler raises.
class TempState
{
public:
    TempState(TDataSetState &state, TDataSetState temporary)
        : m_state(state)
        , m_saved(state)
    {
        m_state = temporary;
    }
    ~TempState() { m_state = m_saved; }
    TempState(const TempState &) = delete;
    TempState &operator=(const TempState &) = delete;

private:
    TDataSetState &m_state;
    TDataSetState m_saved;
};

} // namespace

TDataSet::TDataSet(QObject *parent)
    : QObject(parent)
{}

TDataSet::~TDataSet()
{
    for (const QPointer<TDataSource> &source : m_dataSources) {
        if (source)
            source->m_dataSet = nullptr;
    }
    // The fields are children; they must not reach back into a dataset being destroyed.
    const QList<TField *> fields = m_fields;
    m_fields.clear();
    for (TField *field : fields) {
        field->m_dataSet = nullptr;
        delete field;
    }
}

QString TDataSet::Name() const
{
    return objectName().isEmpty() ? QStringLiteral("DataSet") : objectName();
}

// --- opening -----------------------------------------------------------------------------

void TDataSet::SetActive(bool active)
{
    if (active == Active())
        return;
    if (active) {
        fire(BeforeOpen);
        try {
            m_state = dsOpening;
            InternalOpen();
            applyFilter();
        } catch (...) {
            m_state = dsInactive;
            m_records.clear();
            m_order.clear();
            m_filteredView.clear();
            clearDynamicFields();
            throw;
        }
        m_state = dsBrowse;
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
    m_state = dsInactive;
    m_editValues.clear();
    m_editCalc.clear();
    m_validating.clear();
    m_modified = false;
    m_records.clear();
    m_order.clear();
    m_sortField.clear();
    m_filteredView.clear();
    m_useView = false;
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

// --- fields ------------------------------------------------------------------------------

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
    const QList<TField *> fields = m_fields;
    for (TField *field : fields) {
        if (!field->m_persistent)
            delete field;
    }
}

std::vector<int> TDataSet::BindFields(const QList<TFieldDef> &defs)
{
    m_fieldDefs = defs;
    const bool persistent = std::any_of(m_fields.begin(), m_fields.end(),
                                        [](const TField *f) { return f->m_persistent; });
    if (!persistent) {
        bool same = m_fields.size() == defs.size();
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
        if (!bound[size_t(field->m_dataIndex)])
            throw Exception(DataMessages::fieldNotFound(Name(), field->FieldName()));
    }
    m_records.clear();
    m_order.clear();
    m_filteredView.clear();
    m_useView = false;
    return columns;
}

void TDataSet::AddLoadedRecord(QVector<QVariant> &&values)
{
    Record record;
    record.current = std::move(values);
    record.loadIndex = int(m_records.size());
    m_order.push_back(int(m_records.size()));
    m_records.push_back(std::move(record));
}

QVariant TDataSet::valueOf(const QVector<QVariant> &data, const TField *field) const
{
    const int index = field->m_dataIndex;
    return index >= 0 && index < data.size() ? data[index] : QVariant();
}

QVariant TDataSet::fieldValue(const TField *field) const
{
    for (auto it = m_validating.rbegin(); it != m_validating.rend(); ++it) {
        if (it->field == field)
            return it->value;
    }
    if (!Active() || m_state == dsOpening)
        return {};
    const QVector<QVariant> *data = nullptr;
    const QVector<QVariant> *calc = nullptr;
    switch (m_state) {
    case dsCalcFields:
    case dsInternalCalc:
    case dsFilter:
        data = m_calcTarget.data;
        calc = m_calcTarget.calc;
        break;
    case dsEdit:
    case dsInsert:
        data = &m_editValues;
        calc = &m_editCalc;
        break;
    default: {
        if (m_cursor < 0)
            return {};
        const int record = view()[size_t(m_cursor)];
        data = &m_records[size_t(record)].current;
        const auto cached = m_calcCache.find(record);
        calc = cached == m_calcCache.end() ? nullptr : &cached->second;
        break;
    }
    }
    if (field->m_dataIndex >= 0)
        return data ? valueOf(*data, field) : QVariant();
    const int slot = field->m_calcIndex;
    return calc && slot >= 0 && slot < calc->size() ? (*calc)[slot] : QVariant();
}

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
    return valueOf(r.state == RowState::Modified ? r.original : r.current, field);
}

void TDataSet::setFieldValue(TField *field, const QVariant &newValue)
{
    checkActive();
    if (field->FieldKind() != fkData) {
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
    if (field->OnChange)
        field->OnChange(field);
    if (AutoCalcFields && hasCalcFields())
        calculate(m_editValues, m_editCalc);
    notifyRecordChanged(field);
}

// --- calculated values -------------------------------------------------------------------

void TDataSet::calculate(const QVector<QVariant> &data, QVector<QVariant> &calc)
{
    calc = QVector<QVariant>(m_calcFields.size());
    const CalcTarget saved = m_calcTarget;
    m_calcTarget = {&data, &calc};
    struct Restore
    {
        TDataSet *self;
        CalcTarget target;
        ~Restore() { self->m_calcTarget = target; }
    } restore{this, saved};
    TempState state(m_state, dsCalcFields);
    ++m_calcCount;
    for (TField *field : std::as_const(m_calcFields)) {
        if (field->FieldKind() != fkLookup || !field->LookupDataSet() ||
            !field->LookupDataSet()->Active())
            continue;
        QVariantList keys;
        for (const QString &name : splitNames(field->KeyFields())) {
            const TField *key = FindField(name);
            keys.append(key ? valueOf(data, key) : QVariant());
        }
        const QVariant keyValues = keys.size() == 1 ? keys.first() : QVariant(keys);
        const QVariant found = field->LookupDataSet()->Lookup(field->LookupKeyFields(), keyValues,
                                                              field->LookupResultField());
        calc[field->m_calcIndex] = field->Convert(found);
    }
    fire(OnCalcFields);
}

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

void TDataSet::syncBuffers()
{
    if (!Active() || !hasCalcFields()) {
        clearBuffers();
        return;
    }
    const int size = viewSize();
    m_bufferTop = std::clamp(m_bufferTop, 0, std::max(0, size - m_bufferCount));
    std::vector<int> wanted;
    wanted.reserve(size_t(m_bufferCount) + 1);
    for (int pos = m_bufferTop; pos < std::min(size, m_bufferTop + m_bufferCount); ++pos)
        wanted.push_back(view()[size_t(pos)]);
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
        calculate(m_records[size_t(record)].current, computed);
        m_calcCache[record] = std::move(computed);
    }
}

void TDataSet::SetBufferCount(int count)
{
    m_bufferCount = std::max(1, count);
    keepCursorInWindow();
    syncBuffers();
}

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
    if (m_state == dsEdit && record == m_editRecord)
        return field->m_dataIndex >= 0 ? valueOf(m_editValues, field)
                                       : m_editCalc.value(field->m_calcIndex);
    if (field->m_dataIndex >= 0)
        return valueOf(m_records[size_t(record)].current, field);
    const auto cached = m_calcCache.find(record);
    return cached == m_calcCache.end() ? QVariant() : cached->second.value(field->m_calcIndex);
}

// --- the view ----------------------------------------------------------------------------

bool TDataSet::passesFilter(const QVector<QVariant> &values)
{
    if (!m_filterActive)
        return true;
    if (!m_filterExpression.Matches([&](int index) { return values.value(index); }))
        return false;
    if (!OnFilterRecord)
        return true;
    const CalcTarget saved = m_calcTarget;
    m_calcTarget = {&values, nullptr};
    TempState state(m_state, dsFilter);
    bool accepted = false;
    try {
        accepted = OnFilterRecord(this);
    } catch (...) {
        m_calcTarget = saved;
        throw;
    }
    m_calcTarget = saved;
    return accepted;
}

void TDataSet::applyFilter()
{
    m_filterActive = m_filtered && (!m_filter.trimmed().isEmpty() || OnFilterRecord);
    if (m_filterActive) {
        m_filterExpression = TFilterExpression::Parse(m_filter, [this](const QString &name) {
            const TField *field = FindField(name);
            return field ? field->m_dataIndex : -1;
        });
    }
    rebuildView();
}

void TDataSet::rebuildView()
{
    m_order.erase(
        std::remove_if(m_order.begin(), m_order.end(),
                       [this](int r) { return m_records[size_t(r)].state == RowState::Gone; }),
        m_order.end());
    const bool anyDeleted = std::any_of(m_order.begin(), m_order.end(), [this](int r) {
        return m_records[size_t(r)].state == RowState::Deleted;
    });
    m_useView = m_filterActive || anyDeleted;
    m_filteredView.clear();
    if (!m_useView)
        return;
    for (int record : m_order) {
        const Record &r = m_records[size_t(record)];
        if (r.state != RowState::Deleted && passesFilter(r.current))
            m_filteredView.push_back(record);
    }
}

int TDataSet::orderPositionForView(int viewPosition) const
{
    if (!m_useView)
        return viewPosition;
    if (viewPosition >= int(m_filteredView.size()))
        return int(m_order.size());
    const int record = m_filteredView[size_t(viewPosition)];
    return int(std::find(m_order.begin(), m_order.end(), record) - m_order.begin());
}

void TDataSet::SetFilter(const QString &filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    if (Active() && m_filtered) {
        CheckBrowseMode();
        ResyncAll();
        First();
    }
}

void TDataSet::SetFiltered(bool filtered)
{
    if (filtered == m_filtered)
        return;
    m_filtered = filtered;
    if (Active()) {
        CheckBrowseMode();
        try {
            applyFilter();
        } catch (...) {
            m_filtered = false;
            applyFilter();
            throw;
        }
        ResyncAll();
        First();
    }
}

void TDataSet::Recalculate()
{
    checkActive();
    CheckBrowseMode();
    clearBuffers();
    syncBuffers();
    notifyDataSetChanged();
}

void TDataSet::ResyncAll()
{
    applyFilter();
    const int size = viewSize();
    m_cursor = size == 0 ? -1 : std::clamp(m_cursor, 0, size - 1);
    if (size == 0)
        m_eof = m_bof = true;
    clearBuffers();
    keepCursorInWindow();
    notifyDataSetChanged();
    syncBuffers();
}

void TDataSet::CompactAfterMerge()
{
    const int current = CurrentRecordIndex();
    rebuildView();
    const auto it = std::find(view().begin(), view().end(), current);
    const int size = viewSize();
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
    return int(std::count_if(m_records.begin(), m_records.end(), [](const Record &r) {
        return r.state == RowState::Modified || r.state == RowState::Inserted ||
               r.state == RowState::Deleted;
    }));
}

// --- navigation --------------------------------------------------------------------------

void TDataSet::moveTo(int position)
{
    m_cursor = position;
    keepCursorInWindow();
    syncBuffers();
}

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
        m_bof = true;
        m_eof = viewSize() == 0;
    });
}

void TDataSet::Last()
{
    doScroll([this] {
        moveTo(viewSize() - 1);
        m_eof = true;
        m_bof = viewSize() == 0;
    });
}

int TDataSet::MoveBy(int distance)
{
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

int TDataSet::RecNo() const
{
    if (!Active() || m_state == dsInsert || m_cursor < 0)
        return -1;
    return m_cursor + 1;
}

void TDataSet::SetRecNo(int recNo)
{
    doScroll([&] {
        if (viewSize() == 0)
            return;
        moveTo(std::clamp(recNo, 1, viewSize()) - 1);
        m_eof = m_bof = false;
    });
}

TBookmark TDataSet::Bookmark() const
{
    return CurrentRecordIndex();
}

bool TDataSet::BookmarkValid(TBookmark bookmark) const
{
    return Active() && std::find(view().begin(), view().end(), bookmark) != view().end();
}

void TDataSet::GotoBookmark(TBookmark bookmark)
{
    checkActive();
    const auto it = std::find(view().begin(), view().end(), bookmark);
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

// --- editing -----------------------------------------------------------------------------

void TDataSet::CheckBrowseMode()
{
    checkActive();
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    notifyUpdateData();
    if (m_modified)
        Post();
    else
        Cancel();
}

void TDataSet::Insert()
{
    beginInsert(false);
}

void TDataSet::Append()
{
    beginInsert(true);
}

void TDataSet::beginInsert(bool append)
{
    checkActive();
    CheckBrowseMode();
    fire(BeforeInsert);
    fire(BeforeScroll);
    m_insertPos = append || m_cursor < 0 ? viewSize() : m_cursor;
    m_editValues = QVector<QVariant>(m_dataFields.size());
    m_editCalc = QVector<QVariant>(m_calcFields.size());
    m_editRecord = -1;
    m_modified = false;
    setState(dsInsert);
    try {
        fire(OnNewRecord);
    } catch (...) {
        finishEdit();
        notifyStateChanged();
        notifyDataSetChanged();
        throw;
    }
    m_modified = false;
    notifyDataSetChanged();
    fire(AfterInsert);
    fire(AfterScroll);
}

void TDataSet::Edit()
{
    checkActive();
    if (m_state == dsEdit || m_state == dsInsert)
        return;
    if (viewSize() == 0) {
        Insert();
        return;
    }
    fire(BeforeEdit);
    const int record = CurrentRecordIndex();
    m_editRecord = record;
    m_editValues = m_records[size_t(record)].current;
    const auto cached = m_calcCache.find(record);
    m_editCalc =
        cached != m_calcCache.end() ? cached->second : QVector<QVariant>(m_calcFields.size());
    m_modified = false;
    setState(dsEdit);
    notifyRecordChanged(nullptr);
    fire(AfterEdit);
}

void TDataSet::checkRequired() const
{
    for (const TField *field : m_dataFields) {
        if (field->Required() && !field->ReadOnly() &&
            isNullValue(m_editValues.value(field->m_dataIndex)))
            throw Exception(DataMessages::fieldRequired(field->DisplayName()));
    }
}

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
    checkRequired();
    if (m_state == dsInsert) {
        Record record;
        record.current = std::move(m_editValues);
        record.state = RowState::Inserted;
        record.changeSeq = ++m_changeSeq;
        record.editVersion = 1;
        const int index = int(m_records.size());
        const int orderPos = orderPositionForView(m_insertPos);
        const bool visible = passesFilter(record.current);
        m_records.push_back(std::move(record));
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
        if (record.state == RowState::Unchanged) {
            record.original = record.current;
            record.state = RowState::Modified;
            record.changeSeq = ++m_changeSeq;
        }
        record.current = std::move(m_editValues);
        ++record.editVersion;
        m_calcCache[m_editRecord] = m_editCalc;
        if (m_filterActive && !passesFilter(record.current))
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
    if (m_state == dsInsert) {
        Cancel();
        return;
    }
    if (viewSize() == 0)
        throw Exception(DataMessages::dataSetEmpty(Name()));
    fire(BeforeDelete);
    fire(BeforeScroll);
    const bool wasEditing = m_state == dsEdit;
    if (wasEditing)
        finishEdit();
    const int index = CurrentRecordIndex();
    Record &record = m_records[size_t(index)];
    if (record.state == RowState::Inserted) {
        record.state = RowState::Gone;
    } else {
        if (record.state == RowState::Unchanged)
            record.original = record.current;
        record.state = RowState::Deleted;
        record.changeSeq = ++m_changeSeq;
    }
    m_calcCache.erase(index);
    rebuildView();
    const int size = viewSize();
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
            if (m_fields[i]->FieldKind() == fkData)
                m_fields[i]->SetValue(values[i]);
        }
        Post();
    } catch (...) {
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

void TDataSet::Refresh()
{
    checkActive();
    CheckBrowseMode();
    fire(BeforeRefresh);
    const int recNo = m_cursor;
    clearBuffers();
    m_state = dsOpening;
    try {
        InternalOpen();
        applySortOrder();
        applyFilter();
    } catch (...) {
        // What was shown stays unusable; the dataset closes as a failed open would.
        m_state = dsBrowse;
        Close();
        throw;
    }
    m_state = dsBrowse;
    const int size = viewSize();
    m_cursor = size == 0 ? -1 : std::clamp(recNo, 0, size - 1);
    m_eof = m_bof = size == 0;
    keepCursorInWindow();
    notifyDataSetChanged();
    syncBuffers();
    fire(AfterRefresh);
}

// --- the change log ----------------------------------------------------------------------

std::vector<int> TDataSet::ChangedRecords() const
{
    std::vector<int> changed;
    for (int i = 0; i < int(m_records.size()); ++i) {
        const RowState state = m_records[size_t(i)].state;
        if (state == RowState::Modified || state == RowState::Inserted ||
            state == RowState::Deleted)
            changed.push_back(i);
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

// --- searching ---------------------------------------------------------------------------

bool TDataSet::keyMatches(const QVector<QVariant> &values, const QList<TField *> &fields,
                          const QVariantList &keys, TLocateOptions options) const
{
    const Qt::CaseSensitivity cs =
        options.testFlag(loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (int i = 0; i < fields.size(); ++i) {
        const QVariant value = valueOf(values, fields[i]);
        const QVariant &key = keys.value(i);
        if (isNullValue(key) || isNullValue(value)) {
            if (isNullValue(key) != isNullValue(value))
                return false;
            continue;
        }
        const TFieldType type = fields[i]->DataType();
        if (type == ftString || type == ftMemo) {
            const QString text = value.toString();
            const QString wanted = key.toString();
            const bool match =
                options.testFlag(loPartialKey)
                    ? text.startsWith(wanted, cs)
                    : withoutTrailingBlanks(text).compare(withoutTrailingBlanks(wanted), cs) == 0;
            if (!match)
                return false;
        } else if (CompareValues(value, key, cs == Qt::CaseInsensitive) != 0) {
            return false;
        }
    }
    return true;
}

bool TDataSet::Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options)
{
    checkActive();
    CheckBrowseMode();
    QList<TField *> fields;
    for (const QString &name : splitNames(keyFields))
        fields.append(FieldByName(name));
    QVariantList keys = asList(keyValues, int(fields.size()));
    // Keys become the fields' own types; one that cannot be is matched by no record.
    for (int i = 0; i < fields.size() && i < keys.size(); ++i) {
        if (fields[i]->DataType() == ftString || fields[i]->DataType() == ftMemo)
            continue;
        try {
            keys[i] = fields[i]->Convert(keys[i]);
        } catch (const Exception &) {
            return false;
        }
    }
    const std::vector<int> &records = view();
    for (int pos = 0; pos < int(records.size()); ++pos) {
        if (keyMatches(m_records[size_t(records[size_t(pos)])].current, fields, keys, options)) {
            doScroll([&] {
                moveTo(pos);
                m_eof = m_bof = false;
            });
            return true;
        }
    }
    return false;
}

QVariant TDataSet::Lookup(const QString &keyFields, const QVariant &keyValues,
                          const QString &resultFields) const
{
    if (!Active())
        return {};
    QList<TField *> fields;
    for (const QString &name : splitNames(keyFields))
        fields.append(FieldByName(name));
    const QVariantList keys = asList(keyValues, int(fields.size()));
    QList<TField *> results;
    for (const QString &name : splitNames(resultFields))
        results.append(FieldByName(name));
    for (int record : view()) {
        const QVector<QVariant> &values = m_records[size_t(record)].current;
        if (!keyMatches(values, fields, keys, {}))
            continue;
        if (results.size() == 1)
            return valueOf(values, results.first());
        QVariantList found;
        for (const TField *field : results)
            found.append(valueOf(values, field));
        return found;
    }
    return {};
}

// --- views -------------------------------------------------------------------------------

void TDataSet::DisableControls()
{
    ++m_disableCount;
}

void TDataSet::EnableControls()
{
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
    if (m_state == state)
        return;
    m_state = state;
    notifyStateChanged();
}

void TDataSet::forEachSource(const std::function<void(TDataSource *)> &tell)
{
    // A copy: a view may detach itself while it is told.
    const auto sources = m_dataSources;
    for (const QPointer<TDataSource> &source : sources) {
        if (source)
            tell(source.data());
    }
}

bool TDataSet::heldBackWhileDisabled()
{
    if (m_disableCount == 0)
        return false;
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
    forEachSource([](TDataSource *source) { source->updateData(); });
}
