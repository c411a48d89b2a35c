#include "platform/data/ClientDataSet.h"

#include "platform/data/DataMessages.h"
#include "platform/data/DataPacket.h"
#include "platform/data/Field.h"

#include <QUuid>

EConnectionLost::~EConnectionLost() = default;

TCustomRemoteServer::TCustomRemoteServer(QObject *parent)
    : QObject(parent)
{}

TCustomRemoteServer::~TCustomRemoteServer() = default;

TClientDataSet::TClientDataSet(QObject *parent)
    : TDataSet(parent)
{}

TClientDataSet::~TClientDataSet() = default;

TCustomRemoteServer *TClientDataSet::server() const
{
    if (m_providerName.isEmpty())
        throw Exception(DataMessages::missingProvider(Name()));
    if (!m_remoteServer)
        throw Exception(DataMessages::missingConnection(Name()));
    return m_remoteServer.data();
}

// --- opening -----------------------------------------------------------------------------

nlohmann::json TClientDataSet::BuildRecordsRequest() const
{
    nlohmann::json params = nlohmann::json::array();
    for (int i = 0; i < m_params.Count(); ++i) {
        const TParam &param = m_params[i];
        params.push_back({{"name", param.Name().toStdString()},
                          {"type", FieldTypeName(param.DataType()).toStdString()},
                          {"value", DataPacket::ToJson(param.Value(), param.DataType())}});
    }
    return {{"commandText", CommandText().toStdString()}, {"params", params}};
}

void TClientDataSet::InternalOpen()
{
    if (m_packet) {
        const nlohmann::json packet = std::move(*m_packet);
        m_packet.reset();
        loadPacket(packet);
        return;
    }
    const nlohmann::json answer = server()->GetRecords(m_providerName, BuildRecordsRequest());
    loadPacket(answer);
}

void TClientDataSet::InternalClose()
{
    m_pending.reset();
    m_applyErrors.clear();
}

void TClientDataSet::loadPacket(const nlohmann::json &packet)
{
    if (!packet.is_object() || !packet.contains("fields") || !packet.contains("rows") ||
        !packet["rows"].is_array())
        throw Exception(DataMessages::badPacket(Name(), QStringLiteral("no fields or rows")));
    QList<TFieldDef> defs;
    try {
        defs = DataPacket::ParseFieldDefs(packet["fields"]);
    } catch (const std::exception &e) {
        throw Exception(DataMessages::badPacket(Name(), QString::fromUtf8(e.what())));
    }
    const std::vector<int> columns = BindFields(defs);
    const QList<TField *> &fields = DataFields();
    const auto &rows = packet["rows"];
    Records().reserve(rows.size());
    for (const auto &row : rows) {
        if (!row.is_array() || row.size() != size_t(defs.size()))
            throw Exception(DataMessages::badPacket(Name(), QStringLiteral("a row is malformed")));
        QVector<QVariant> values(DataColumnCount());
        for (size_t i = 0; i < columns.size(); ++i) {
            const int column = columns[i];
            if (column < 0)
                continue;
            const TField *field = fields[column];
            values[column] = field->Convert(DataPacket::ToVariant(row[i], defs[int(i)].dataType));
        }
        AddLoadedRecord(std::move(values));
    }
}

void TClientDataSet::CreateDataSet()
{
    QList<TFieldDef> defs;
    for (TField *field : Fields()) {
        if (field->FieldKind() != fkData)
            continue;
        defs.append({field->FieldName(), field->DataType(), field->Size(), field->Required(),
                     field->ProviderFlags()});
    }
    if (defs.isEmpty())
        defs = FieldDefs();
    SetDataPacket(
        {{"fields", DataPacket::FieldDefsToJson(defs)}, {"rows", nlohmann::json::array()}});
}

void TClientDataSet::SetDataPacket(nlohmann::json packet)
{
    Close();
    m_packet = std::move(packet);
    Open();
}

nlohmann::json TClientDataSet::DataPacket() const
{
    QList<TFieldDef> defs;
    for (TField *field : DataFields())
        defs.append({field->FieldName(), field->DataType(), field->Size(), field->Required(),
                     field->ProviderFlags()});
    nlohmann::json rows = nlohmann::json::array();
    if (Active()) {
        for (int recNo = 1; recNo <= RecordCount(); ++recNo) {
            nlohmann::json row = nlohmann::json::array();
            for (TField *field : DataFields())
                row.push_back(DataPacket::ToJson(RecordValue(recNo, field), field->DataType()));
            rows.push_back(std::move(row));
        }
    }
    return {{"fields", DataPacket::FieldDefsToJson(defs)}, {"rows", rows}};
}

void TClientDataSet::Refresh()
{
    if (Active() && ChangeCount() > 0)
        throw Exception(DataMessages::refreshWithChanges(Name()));
    TDataSet::Refresh();
}

// --- the change log ----------------------------------------------------------------------

int TClientDataSet::ChangeCount() const
{
    return Active() ? ChangedRecordCount() : 0;
}

nlohmann::json TClientDataSet::recordJson(const QVector<QVariant> &values, bool updatableOnly) const
{
    nlohmann::json object = nlohmann::json::object();
    const QList<TField *> &fields = DataFields();
    for (int i = 0; i < fields.size(); ++i) {
        if (updatableOnly && !fields[i]->ProviderFlags().testFlag(pfInUpdate))
            continue;
        object[fields[i]->FieldName().toStdString()] =
            DataPacket::ToJson(values.value(i), fields[i]->DataType());
    }
    return object;
}

nlohmann::json TClientDataSet::changedJson(const Record &record) const
{
    nlohmann::json object = nlohmann::json::object();
    const QList<TField *> &fields = DataFields();
    for (int i = 0; i < fields.size(); ++i) {
        if (record.current.value(i) == record.original.value(i))
            continue;
        object[fields[i]->FieldName().toStdString()] =
            DataPacket::ToJson(record.current.value(i), fields[i]->DataType());
    }
    return object;
}

void TClientDataSet::buildPending(int maxErrors)
{
    PendingApply pending;
    pending.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    nlohmann::json delta = nlohmann::json::array();
    for (int index : ChangedRecords()) {
        const Record &record = Records()[size_t(index)];
        switch (record.state) {
        case RowState::Inserted:
            delta.push_back({{"op", "insert"}, {"new", recordJson(record.current, true)}});
            break;
        case RowState::Modified:
            delta.push_back({{"op", "modify"},
                             {"old", recordJson(record.original, false)},
                             {"new", changedJson(record)}});
            break;
        case RowState::Deleted:
            delta.push_back({{"op", "delete"}, {"old", recordJson(record.original, false)}});
            break;
        case RowState::Unchanged:
        case RowState::Gone:
            continue;
        }
        pending.sent.push_back({index, record.state, record.editVersion, record.current});
    }
    pending.body = {{"applyId", pending.id.toStdString()},
                    {"maxErrors", maxErrors},
                    {"delta", std::move(delta)}};
    m_pending = std::move(pending);
}

int TClientDataSet::ApplyUpdates(int maxErrors)
{
    if (!Active())
        throw Exception(DataMessages::dataSetClosed(Name()));
    CheckBrowseMode();
    server();
    m_applyErrors.clear();
    if (m_pending) {
        // An earlier apply never got its answer: settle it first, under its own identifier.
        const int errors = sendPending();
        if (errors > 0 || ChangeCount() == 0)
            return errors;
    }
    if (ChangeCount() == 0)
        return 0;
    buildPending(maxErrors);
    return sendPending();
}

int TClientDataSet::sendPending()
{
    nlohmann::json answer;
    try {
        answer = server()->ApplyUpdates(m_providerName, m_pending->body);
    } catch (const EConnectionLost &) {
        throw; // the answer may have been lost: the same identifier goes again
    } catch (...) {
        m_pending.reset(); // the server answered with a refusal: nothing was applied
        throw;
    }
    int errors = 0;
    try {
        errors = processAnswer(answer);
    } catch (...) {
        m_pending.reset();
        throw;
    }
    m_pending.reset();
    CompactAfterMerge();
    for (const TApplyError &error : std::as_const(m_applyErrors)) {
        if (OnReconcileError)
            OnReconcileError(this, error);
    }
    return errors;
}

int TClientDataSet::processAnswer(const nlohmann::json &answer)
{
    if (!answer.is_object())
        throw Exception(DataMessages::badPacket(Name(), QStringLiteral("apply answer")));
    QHash<int, QString> refused;
    if (answer.contains("errors") && answer["errors"].is_array()) {
        for (const auto &error : answer["errors"]) {
            const int index = error.value("index", -1);
            refused.insert(index, QString::fromStdString(error.value("message", std::string())));
        }
    }
    const int errorCount = answer.value("errorCount", int(refused.size()));
    const bool applied = answer.value("applied", errorCount == 0);
    auto statusOf = [](RowState state) {
        return state == RowState::Inserted  ? usInserted
               : state == RowState::Deleted ? usDeleted
                                            : usModified;
    };
    for (int k = 0; k < int(m_pending->sent.size()); ++k) {
        const SentChange &sent = m_pending->sent[size_t(k)];
        if (refused.contains(k)) {
            m_applyErrors.append({sent.record, statusOf(sent.state), refused.value(k)});
            continue;
        }
        if (!applied)
            continue;
        Record &record = Records()[size_t(sent.record)];
        if (record.editVersion == sent.editVersion && record.state == sent.state) {
            MergeRecord(sent.record);
        } else if (sent.state == RowState::Inserted && record.state == RowState::Gone) {
            // Inserted on the server, then deleted here: the deletion is still to be sent.
            record.original = sent.values;
            record.current = sent.values;
            record.state = RowState::Deleted;
        } else if (sent.state != RowState::Deleted) {
            // Changed again after it was sent: what the server holds is now the original.
            record.original = sent.values;
            if (record.state != RowState::Deleted)
                record.state = RowState::Modified;
        }
    }
    // An error without a row of the delta (a whole-apply refusal) still counts.
    for (auto it = refused.begin(); it != refused.end(); ++it) {
        if (it.key() < 0 || it.key() >= int(m_pending->sent.size()))
            m_applyErrors.append({InvalidBookmark, usUnmodified, it.value()});
    }
    return errorCount;
}

void TClientDataSet::CancelUpdates()
{
    if (!Active())
        return;
    Cancel();
    m_pending.reset();
    m_applyErrors.clear();
    RevertAll();
    ResyncAll();
}

void TClientDataSet::RevertRecord()
{
    if (!Active())
        return;
    Cancel();
    const int record = CurrentRecordIndex();
    if (record < 0)
        return;
    RevertOne(record);
    ResyncAll();
}

void TClientDataSet::MergeChangeLog()
{
    if (!Active())
        return;
    CheckBrowseMode();
    for (int index : ChangedRecords())
        MergeRecord(index);
    m_pending.reset();
    CompactAfterMerge();
}
