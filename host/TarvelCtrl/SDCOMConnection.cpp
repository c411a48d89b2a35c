#include "host/TarvelCtrl/SDCOMConnection.h"

#include "host/TarvelCtrl/HttpTransport.h"
#include "host/TarvelCtrl/TransportFactory.h"
#include "platform/data/DataPacket.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <chrono>

namespace {

constexpr QLatin1String sqlitePrefix("sqlite:");

bool isLocal(const QString &server)
{
    return server.isEmpty() || server.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0;
}

QString serverMessage(const tarvel::protocol::Response &response)
{
    // The server's own error text is preferred; a body without a string under "error" gives the
    // generic message with the status.
    if (response.body.is_object() && response.body.contains("error") &&
        response.body["error"].is_string())
        return QString::fromStdString(response.body["error"].get<std::string>());
    return QStringLiteral("El servidor de aplicaciones rechazó la solicitud (HTTP %1).")
        .arg(response.status);
}

// Runs the send; when the tally is on, it also notes the call and how long it took.
template <typename SendCall>
tarvel::protocol::Response timed(const std::string &path, SendCall send)
{
    // With the tally off the clock is not even read.
    if (!TTransportTally::Enabled())
        return send();
    struct Recorded
    {
        const std::string &path;
        std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
        // Recording in the destructor notes a send that throws as well as one that returns.
        ~Recorded()
        {
            const auto elapsed = std::chrono::steady_clock::now() - started;
            TTransportTally::Record(
                path, std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
        }
    } recorded{path};
    return send();
}

tarvel::protocol::Response timedSend(TTransport &transport,
                                     const tarvel::protocol::Request &request)
{
    return timed(request.path, [&] { return transport.Send(request); });
}

// Sends and notes whether the server was reached, so that a lost connection says whether the
// previous call had lost it already.
template <typename SendCall>
tarvel::protocol::Response reaching(std::atomic<bool> &lost, SendCall send)
{
    try {
        tarvel::protocol::Response response = send();
        lost = false;
        return response;
    } catch (EConnectionLost &failure) {
        failure.SetRepeated(lost.exchange(true));
        throw;
    }
}

} // namespace

SDCOMConnection::SDCOMConnection(QObject *parent)
    : TCustomRemoteServer(parent)
{}

SDCOMConnection::~SDCOMConnection()
{
    Logout();
}

void SDCOMConnection::SetServerParameter(const QString &parameter)
{
    // Setting the same parameter again keeps the session; a different one ends it, and the next
    // request opens the new server.
    if (parameter == m_serverParameter)
        return;
    m_serverParameter = parameter;
    Close();
}

QString SDCOMConnection::DefaultDatabaseFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/tarvel.sqlite");
}

QString SDCOMConnection::ResolvedServer() const
{
    QString server = m_serverParameter.trimmed();
    QSettings settings;
    // The ServerName is looked up only when the host gave no parameter.
    if (server.isEmpty() && !m_serverName.isEmpty())
        server = settings.value(QStringLiteral("Servers/") + m_serverName).toString().trimmed();
    // A bare name may itself be one the settings know.
    if (!isLocal(server) && !server.startsWith(sqlitePrefix) && !THttpTransport::IsAddress(server))
        server = settings.value(QStringLiteral("Servers/") + server, server).toString().trimmed();
    if (isLocal(server))
        return sqlitePrefix + DefaultDatabaseFile();
    return server;
}

bool SDCOMConnection::FirstRun() const
{
    // Compares the resolved text, so a parameter that spells out the default file's path counts as
    // the default too.
    return ResolvedServer() == sqlitePrefix + DefaultDatabaseFile() &&
           !QFileInfo::exists(DefaultDatabaseFile());
}

void SDCOMConnection::SetConnected(bool connected)
{
    // Makes Open cheap enough to precede each request: on an open connection it keeps the
    // transport and the session.
    if (connected == Connected())
        return;
    if (!connected) {
        Logout();
        return;
    }
    open(std::nullopt);
}

void SDCOMConnection::open(const std::optional<QString> &createWithDemoPassword)
{
    m_transport = TTransportFactory::Open(ResolvedServer(), createWithDemoPassword);
}

nlohmann::json SDCOMConnection::call(const std::string &path, const nlohmann::json &body)
{
    Open();
    tarvel::protocol::Response response;
    try {
        response = reaching(*m_lost, [&] {
            return timedSend(*m_transport, {path, m_token, body});
        });
    } catch (const EConnectionLost &) {
        noteReach();
        throw;
    }
    noteReach();
    if (response.status != 200)
        throw Exception(serverMessage(response));
    return response.body;
}

// Names go into the request path: only plain identifiers are sent (letters, digits and '_',
// not starting with a digit, at most 64).
std::string SDCOMConnection::checkedName(const QString &name)
{
    auto isLetter = [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
    };
    // The first character is tested apart because it may not be a digit: "emp_01" passes, "1emp"
    // and "a/b" do not. The ranges are spelled out so that accented letters are refused as well.
    bool plain = !name.isEmpty() && name.size() <= 64 && isLetter(name.front());
    for (qsizetype i = 1; plain && i < name.size(); ++i)
        plain = isLetter(name[i]) || (name[i] >= u'0' && name[i] <= u'9');
    if (!plain)
        throw Exception(
            QStringLiteral("Nombre no válido para el servidor de aplicaciones: '%1'.").arg(name));
    return name.toStdString();
}

SDCOMConnection::TLoginResult SDCOMConnection::Login(const QString &user, const QString &password)
{
    // Cleared first, so the login request carries no earlier session and a refused login leaves
    // LoggedIn false.
    m_token.clear();
    // Both checks come before open, so a wrong user or an empty password raises without creating
    // the file. The user is compared exactly, letter case included.
    if (!Connected() && FirstRun()) {
        const QString demoUser = QString::fromUtf16(kFirstRunUser);
        if (user != demoUser)
            throw Exception(QStringLiteral("La base de datos local aún no existe: ingrese como %1 "
                                           "para crearla con los datos de demostración.")
                                .arg(demoUser));
        if (password.isEmpty())
            throw Exception(
                QStringLiteral("Escriba la contraseña que tendrá el usuario %1.").arg(demoUser));
        // The connection is now open, so the Open inside call below does nothing and the login
        // runs against the new database.
        open(password);
    }
    const nlohmann::json answer =
        call("/v1/login", {{"user", user.toStdString()}, {"password", password.toStdString()}});
    // A missing token reads as an empty string and is treated as a failed login despite the status
    // 200.
    m_token = answer.value("token", std::string());
    if (m_token.empty())
        throw Exception(QStringLiteral("El servidor de aplicaciones no abrió la sesión."));
    return {QString::fromStdString(answer.value("userCode", std::string())),
            QString::fromStdString(answer.value("userType", std::string()))};
}

bool SDCOMConnection::Logout()
{
    bool told = true;
    // Without a transport or a token there is no session to end, and the answer is true. A record
    // channel skips the request because its token belongs to the connection that made it.
    if (m_transport && !m_token.empty() && !m_borrowedSession) {
        try {
            const tarvel::protocol::Response response =
                m_transport->SendClosing({"/v1/logout", m_token, nlohmann::json::object()});
            told = response.status == 200;
        } catch (...) {
            told = false; // the server is gone; so is the need to tell it
        }
    }
    m_token.clear();
    m_transport.reset();
    return told;
}

nlohmann::json SDCOMConnection::GetRecords(const QString &providerName,
                                           const nlohmann::json &request)
{
    return call("/v1/providers/" + checkedName(providerName) + "/records", request);
}

void SDCOMConnection::FetchRecords(const QString &providerName, const nlohmann::json &request,
                                   TRecordReceiver &receiver)
{
    Open();
    tarvel::protocol::Request sent{
        "/v1/providers/" + checkedName(providerName) + "/records", m_token, {}};
    sent.bodyView = &request; // read where it is, not copied
    tarvel::protocol::Response response;
    try {
        response = reaching(*m_lost, [&] {
            return timed(sent.path, [&] { return m_transport->SendRecords(sent, receiver); });
        });
    } catch (const EConnectionLost &) {
        noteReach();
        throw;
    }
    noteReach();
    if (response.status != 200)
        throw Exception(serverMessage(response));
}

std::unique_ptr<TCustomRemoteServer> SDCOMConnection::OpenRecordChannel()
{
    Open();
    if (m_token.empty())
        return nullptr;
    auto channel = std::make_unique<SDCOMConnection>();
    channel->m_serverParameter = m_serverParameter;
    channel->m_transport = m_transport->OpenChannel();
    channel->m_token = m_token;
    channel->m_borrowedSession = true;
    channel->m_lost = m_lost; // one outage, said once, whichever connection meets it
    return channel;
}

void SDCOMConnection::noteReach()
{
    const bool lost = m_lost->load();
    if (lost == m_shownLost)
        return;
    m_shownLost = lost;
    emit LostChanged(lost);
}

void SDCOMConnection::LeaveThread()
{
    if (m_transport)
        m_transport->LeaveThread();
}

nlohmann::json SDCOMConnection::ApplyUpdates(const QString &providerName,
                                             const nlohmann::json &request)
{
    return call("/v1/providers/" + checkedName(providerName) + "/apply", request);
}

QVariant TAppServer::Call(const QString &method, QVariantList &args)
{
    nlohmann::json sent = nlohmann::json::array();
    for (const QVariant &arg : std::as_const(args))
        sent.push_back(DataPacket::AnyToJson(arg));
    const nlohmann::json answer =
        m_connection.call("/v1/methods/" + SDCOMConnection::checkedName(method), {{"args", sent}});
    if (answer.contains("args") && answer["args"].is_array()) {
        const auto &returned = answer["args"];
        // Copies back only as many values as both sides have: with three arguments sent and two
        // returned, the third keeps its value.
        for (int i = 0; i < args.size() && size_t(i) < returned.size(); ++i)
            args[i] = DataPacket::AnyToVariant(returned[size_t(i)]);
    }
    return answer.contains("result") ? DataPacket::AnyToVariant(answer["result"]) : QVariant();
}
