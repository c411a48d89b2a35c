#pragma once

#include "TarvelCtrlExport.h"

#include "platform/data/ClientDataSet.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <atomic>
#include <memory>
#include <optional>

class TTransport;
class SDCOMConnection;

// The late-bound server object of a connection: methods called by name.
class TARVEL_CTRL_EXPORT TAppServer
{
public:
    explicit TAppServer(SDCOMConnection &connection)
        : m_connection(connection)
    {}
    // Calls the server method with positional arguments; the arguments the server passes by
    // reference come back changed in args. Returns the method's result (null when none).
    QVariant Call(const QString &method, QVariantList &args);

private:
    SDCOMConnection &m_connection;
};

// The connection to the module's application server. It resolves, in this order: the host's
// server parameter; the address that the user's settings give the ServerName ("Servers/<name>");
// the embedded server. Empty or "(local)" is the embedded server on the default SQLite file,
// "sqlite:PATH" the embedded server on that file, "HOST:PORT" or an http(s) address a remote
// tarvel-appserver; TTransportFactory makes the transport (and loads the embedded server's
// library on the first sqlite: address).
class TARVEL_CTRL_EXPORT SDCOMConnection : public TCustomRemoteServer
{
    Q_OBJECT
public:
    explicit SDCOMConnection(QObject *parent = nullptr);
    ~SDCOMConnection() override;

    const QString &ServerGUID() const { return m_serverGuid; }
    void SetServerGUID(const QString &guid) { m_serverGuid = guid; }
    const QString &ServerName() const { return m_serverName; }
    void SetServerName(const QString &name) { m_serverName = name; }
    // The host's server parameter, which wins over any setting.
    const QString &ServerParameter() const { return m_serverParameter; }
    void SetServerParameter(const QString &parameter);

    bool Connected() const { return m_transport != nullptr; }
    // Opening never creates a database: only the first login on the embedded default does.
    void SetConnected(bool connected);
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }
    // Where Open goes: "sqlite:PATH" or the server's address.
    QString ResolvedServer() const;
    // The embedded server's own file, in the user's data folder.
    static QString DefaultDatabaseFile();
    // The connection goes to the embedded default and its file is not there yet: the first
    // login (as DEMO) creates it with the demo data, DEMO taking the password it gives.
    bool FirstRun() const;
    static constexpr const char16_t *kFirstRunUser = u"DEMO";

    struct TLoginResult
    {
        QString userCode;
        QString userType;
    };
    // Opens when needed (on a first run creating the embedded database); raises Exception
    // with the server's message when refused.
    TLoginResult Login(const QString &user, const QString &password);
    bool LoggedIn() const { return !m_token.empty(); }
    // Ends the session on the server at once and closes the connection; Close and the
    // destructor call it, so an unloaded module leaves no session behind. Never raises: false
    // when the server could not be told (the session then lapses at its expiry).
    bool Logout();

    TAppServer &AppServer() { return m_appServer; }

    nlohmann::json GetRecords(const QString &providerName, const nlohmann::json &request) override;
    // In-process, the rows go from the server to the receiver without JSON.
    void FetchRecords(const QString &providerName, const nlohmann::json &request,
                      TRecordReceiver &receiver) override;
    nlohmann::json ApplyUpdates(const QString &providerName,
                                const nlohmann::json &request) override;
    // A connection of its own (a new socket; in-process, the same server) in this connection's
    // session, which it never ends.
    std::unique_ptr<TCustomRemoteServer> OpenRecordChannel() override;
    void LeaveThread() override;

    // The last call found no server: the clerk has been told, and is not told again until a
    // call reaches the server (its record channels share the state).
    bool Lost() const { return m_lost->load(); }

signals:
    // The server was lost or reached again, seen by a call of this connection.
    void LostChanged(bool lost);

private:
    friend class TAppServer;
    nlohmann::json call(const std::string &path, const nlohmann::json &body);
    void open(const std::optional<QString> &createWithDemoPassword);
    static std::string checkedName(const QString &name);

    QString m_serverGuid;
    QString m_serverName;
    QString m_serverParameter;
    std::unique_ptr<TTransport> m_transport;
    std::string m_token;
    void noteReach();

    std::shared_ptr<std::atomic<bool>> m_lost = std::make_shared<std::atomic<bool>>(false);
    bool m_shownLost = false;       // the state LostChanged last told
    bool m_borrowedSession = false; // a record channel's: another connection ends it
    TAppServer m_appServer{*this};
};
