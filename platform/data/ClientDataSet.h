#pragma once

#include "TarvelPlatformExport.h"

#include "platform/app/Exception.h"
#include "platform/data/DataSet.h"
#include "platform/data/Param.h"

#include <nlohmann/json.hpp>

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

// Takes the records of a data packet as they arrive, with no JSON document in between: the
// field definitions, then every row's values in field order between BeginRow and EndRow.
// Raises Exception when what arrives is no packet of its fields.
class QTimer;
class TRecordStream;

class TARVEL_PLATFORM_EXPORT TRecordReceiver
{
public:
    virtual ~TRecordReceiver();
    // A whole packet {"fields", "rows"} at once.
    virtual void Packet(const nlohmann::json &packet) = 0;

    virtual void Fields(const nlohmann::json &fields) = 0;
    virtual void BeginRow() = 0;
    virtual void Null() = 0;
    virtual void Integer(qint64 value) = 0;
    virtual void Float(double value) = 0;
    virtual void Text(std::string_view utf8) = 0;
    // Raw bytes of a blob (in-process: the wire would carry base64 text).
    virtual void Bytes(const char *data, qsizetype size) = 0;
    // Any other JSON value: a boolean, a list, an object.
    virtual void Other(const nlohmann::json &value) = 0;
    virtual void EndRow() = 0;
};

// What a client dataset talks to: the providers of an application server. Each call raises
// Exception with the server's message when refused and EConnectionLost when unreachable.
class TARVEL_PLATFORM_EXPORT TCustomRemoteServer : public QObject
{
    Q_OBJECT
public:
    explicit TCustomRemoteServer(QObject *parent = nullptr);
    ~TCustomRemoteServer() override;

    // {"commandText", "params"} -> {"fields", "rows"}
    virtual nlohmann::json GetRecords(const QString &providerName,
                                      const nlohmann::json &request) = 0;
    // The same records handed to the receiver as they arrive; by default GetRecords' packet.
    virtual void FetchRecords(const QString &providerName, const nlohmann::json &request,
                              TRecordReceiver &receiver);
    // {"applyId", "maxErrors", "delta"} -> {"errorCount", "errors", "applied"}
    virtual nlohmann::json ApplyUpdates(const QString &providerName,
                                        const nlohmann::json &request) = 0;
    // A channel of its own to the same server and session, for one answer read on another
    // thread while this one goes on serving; none when the server offers none (the dataset then
    // reads the answer whole).
    virtual std::unique_ptr<TCustomRemoteServer> OpenRecordChannel();
    // The calling thread makes no more calls here: what the server keeps for it goes. A record
    // channel's thread calls it as it ends. Never raises; by default nothing.
    virtual void LeaveThread();
};

// One change the server refused.
struct TARVEL_PLATFORM_EXPORT TApplyError
{
    TBookmark record = InvalidBookmark; // still in the log, reachable with GotoBookmark
    TUpdateStatus kind = usUnmodified;
    QString message;
    QString code; // the server's code of the refusal (docs/protocol.md), empty when none

    // The codes a client acts on: another user changed or deleted the record meanwhile.
    static constexpr QLatin1String kChanged{"changed"};
    static constexpr QLatin1String kDeleted{"deleted"};
};

// A dataset whose records come from a provider of the application server and whose changes go
// back to it through a change log.
class TARVEL_PLATFORM_EXPORT TClientDataSet : public TDataSet
{
    Q_OBJECT
public:
    explicit TClientDataSet(QObject *parent = nullptr);
    ~TClientDataSet() override;

    const QString &ProviderName() const { return m_providerName; }
    void SetProviderName(const QString &name) { m_providerName = name; }
    TCustomRemoteServer *RemoteServer() const { return m_remoteServer.data(); }
    void SetRemoteServer(TCustomRemoteServer *server) { m_remoteServer = server; }
    virtual QString CommandText() const { return m_commandText; }
    virtual void SetCommandText(const QString &text) { m_commandText = text; }

    TParams &Params() { return m_params; }
    const TParams &Params() const { return m_params; }
    TParam &ParamByName(const QString &name) { return m_params.ParamByName(name); }

    // Without a provider: an empty dataset of the declared fields (or FieldDefs).
    void CreateDataSet();
    // Opens on a packet {"fields", "rows"} instead of asking the provider.
    void SetDataPacket(nlohmann::json packet);
    // The records in view order as a packet.
    nlohmann::json DataPacket() const;

    // --- the change log ---------------------------------------------------------------------
    int ChangeCount() const;
    // Sends the log. maxErrors 0: the first refusal aborts and nothing is written; N > 0:
    // more than N refusals abort; -1: any number, the refused changes stay in the log.
    // Returns the number of refusals. An unreachable server raises and keeps the whole log;
    // the next call sends the same changes under the same apply identifier.
    int ApplyUpdates(int maxErrors);
    void CancelUpdates();
    void RevertRecord();
    void MergeChangeLog();
    // The refusals of the last apply; a refusal of the whole apply names no record.
    const QList<TApplyError> &ApplyErrors() const { return m_applyErrors; }
    // After a refused apply, so that no refusal blocks the next: the refused changes leave the
    // log (all of them when the whole apply was refused). The latest of them opens again as it
    // was posted, in insert or edit, or shows again when it was a deletion, with the cursor on
    // it; any other shows the server's values. A record that another user deleted meanwhile
    // leaves the records, its edit given up; a deletion refused because another user changed
    // the record shows the record as the server has it now, read again.
    void TakeBackRefused();
    // Sends the log with each change on its own, so that one refusal never holds back another
    // record's; the refused changes are taken back (TakeBackRefused) and the first refusal is
    // raised with the server's message. A lost connection raises and keeps the log, to go again
    // with the next apply.
    void ApplyEachChange();
    // The records that TakeBackRefused found deleted by another user leave the records; the
    // refusal ApplyEachChange raises runs it once the clerk has seen its message.
    void LeaveDeleted();
    std::function<void(TClientDataSet *, const TApplyError &)> OnReconcileError;
    // The identifier of an apply whose answer never arrived, empty when none.
    QString PendingApplyId() const { return m_pending ? m_pending->id : QString(); }

    void Refresh() override;

    // Opens as soon as the first records of the answer are in and takes the rest of the same
    // answer (one request, one read) as it arrives, from the event loop, on a channel of the
    // server's own (OpenRecordChannel); without a filter or an order at the open only.
    void SetStreamedOpen(bool streamed) { m_streamedOpen = streamed; }
    bool StreamedOpen() const { return m_streamedOpen; }
    // Records an open waits for before it returns; an answer with fewer opens whole at once.
    static constexpr int kFirstStreamRows = 1000;

protected:
    // The table whose rows the records are, for reading one record again by its key; empty
    // when the dataset does not know it (a refused deletion then shows the values as read).
    virtual QString RecordTable() const { return {}; }
    void InternalOpen() override;
    void InternalClose() override;
    void FetchRest() override;
    // The whole request: "commandText" and "params", one {"name", "type", "value"} each.
    virtual nlohmann::json BuildRecordsRequest() const;

private:
    struct SentChange
    {
        int record;
        RowState state;
        quint32 editVersion;
        QVector<QVariant> values; // what the server now holds for an insert or a modification
    };
    struct DeletedMeanwhile
    {
        int index;
        QVector<QVariant> values; // as shown when the refusal came
    };
    struct PendingApply
    {
        QString id;
        nlohmann::json body;
        std::vector<SentChange> sent;
    };

    class TLoader;
    struct ParsedFields
    {
        nlohmann::json json;
        QList<TFieldDef> defs;
    };
    const QList<TFieldDef> &parsedFieldDefs(const nlohmann::json &fields);
    const nlohmann::json &recordsRequest();
    nlohmann::json recordJson(const QVector<QVariant> &values, bool updatableOnly) const;
    nlohmann::json changedJson(const RecordChanges &changes) const;
    void buildPending(int maxErrors);
    int sendPending();
    int processAnswer(const nlohmann::json &answer);
    const TApplyError *refusalOf(int recordIndex) const;
    // Reads the record again from RecordTable by its key and shows the server's values; one
    // no longer there leaves the records. False when it could not be read.
    bool readRecordAgain(int recordIndex);
    TCustomRemoteServer *server() const;
    void openStreamed(std::unique_ptr<TCustomRemoteServer> channel);
    void drainStream();
    // The rows the stream has queued, once there are at least `atLeast` or it has ended.
    void appendStreamed(std::size_t atLeast);
    void finishStream();
    void endStream();

    static constexpr std::size_t kQueuedStreamRows = 4096;
    static constexpr int kStreamDrainMs = 5;

    QString m_providerName;
    QPointer<TCustomRemoteServer> m_remoteServer;
    QString m_commandText;
    TParams m_params;
    std::optional<nlohmann::json> m_packet;
    std::optional<ParsedFields> m_parsedFields; // the last field list and its definitions
    // The last records request and what it was built for (the text, each parameter's name and
    // type): a re-query changes only the values.
    struct SentRequest
    {
        QString commandText;
        std::vector<std::pair<QString, TFieldType>> params;
        nlohmann::json body;
    };
    std::optional<SentRequest> m_request;
    std::optional<PendingApply> m_pending;
    std::vector<DeletedMeanwhile> m_deletedMeanwhile;
    QList<TApplyError> m_applyErrors;
    bool m_streamedOpen = false;
    // While the rest of a streamed open's answer arrives (the loader before its stream, which
    // uses it until it goes).
    std::unique_ptr<TLoader> m_streamLoader;
    std::unique_ptr<TRecordStream> m_stream;
    QTimer *m_drain = nullptr;
    bool m_fetchingRest = false;
};
