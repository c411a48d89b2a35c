#include "host/TarvelCtrl/HttpTransport.h"

#include "platform/data/ClientDataSet.h"
#include "platform/data/PacketReader.h"

#include <httplib.h>

#include <QRegularExpression>

namespace {

QString schemeAddress(const QString &address)
{
    if (address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return address;
    return QStringLiteral("http://") + address;
}

// The connection broke or never came up: worth one more try on a fresh socket.
bool isConnectionFailure(httplib::Error error)
{
    switch (error) {
    case httplib::Error::Connection:
    case httplib::Error::Read:
    case httplib::Error::Write:
    case httplib::Error::ConnectionTimeout:
        return true;
    default:
        return false;
    }
}

// What a clerk reads about a failed exchange.
QString failureText(httplib::Error error)
{
    switch (error) {
    case httplib::Error::Connection:
        return QStringLiteral("no se pudo establecer la conexión");
    case httplib::Error::ConnectionTimeout:
        return QStringLiteral("el servidor no respondió a tiempo");
    case httplib::Error::Read:
        return QStringLiteral("se cortó la conexión mientras llegaba la respuesta");
    case httplib::Error::Write:
        return QStringLiteral("se cortó la conexión mientras se enviaba la solicitud");
    case httplib::Error::SSLConnection:
    case httplib::Error::SSLServerVerification:
        return QStringLiteral("falló la conexión segura");
    default:
        return QStringLiteral("error de comunicación %1").arg(int(error));
    }
}

std::string invalidAnswer(int status)
{
    return "Respuesta no válida del servidor de aplicaciones (HTTP " + std::to_string(status) +
           ").";
}

tarvel::protocol::Response documentOf(const httplib::Response &answer)
{
    tarvel::protocol::Response response;
    response.status = answer.status;
    response.body = nlohmann::json::parse(answer.body, nullptr, false);
    if (response.body.is_discarded())
        response.body = {{"error", invalidAnswer(answer.status)}};
    return response;
}

} // namespace

bool THttpTransport::IsAddress(const QString &text)
{
    static const QRegularExpression hostPort(
        QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9.-]+):[0-9]{1,5}$"));
    return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ||
           hostPort.match(text).hasMatch();
}

THttpTransport::THttpTransport(const QString &address)
    : m_address(schemeAddress(address))
{
    while (m_address.endsWith(QLatin1Char('/')))
        m_address.chop(1);
    m_client = std::make_unique<httplib::Client>(m_address.toStdString());
    if (!m_client->is_valid())
        throw Exception(QStringLiteral("La dirección del servidor de aplicaciones no es válida: %1")
                            .arg(address));
    m_client->set_keep_alive(true);
    m_client->set_tcp_nodelay(true);
    m_client->set_connection_timeout(10, 0);
    m_client->set_read_timeout(120, 0);
    m_client->set_write_timeout(60, 0);
}

THttpTransport::~THttpTransport() = default;

httplib::Result THttpTransport::post(const tarvel::protocol::Request &request)
{
    httplib::Headers headers;
    if (!request.bearerToken.empty())
        headers.emplace("Authorization", "Bearer " + request.bearerToken);
    const std::string body = request.content().dump();
    httplib::Error failure = httplib::Error::Unknown;
    // A kept-alive socket the server has closed fails once; the second try opens a new one.
    // Repeating is safe: reads change nothing and an apply carries its own identifier.
    for (int attempt = 0; attempt < 2; ++attempt) {
        httplib::Result result =
            m_client->Post(request.path.c_str(), headers, body, "application/json");
        if (result)
            return result;
        failure = result.error();
        if (!isConnectionFailure(failure))
            break;
    }
    throw EConnectionLost(
        QStringLiteral("No se puede conectar con el servidor de aplicaciones %1: %2.")
            .arg(m_address, failureText(failure)));
}

tarvel::protocol::Response THttpTransport::Send(const tarvel::protocol::Request &request)
{
    return RaiseIfDatabaseUnreachable(documentOf(*post(request)));
}

tarvel::protocol::Response THttpTransport::SendClosing(const tarvel::protocol::Request &request)
{
    constexpr time_t kClosingSeconds = 2;
    m_client->set_connection_timeout(kClosingSeconds, 0);
    m_client->set_read_timeout(kClosingSeconds, 0);
    m_client->set_write_timeout(kClosingSeconds, 0);
    return Send(request);
}

tarvel::protocol::Response THttpTransport::SendRecords(const tarvel::protocol::Request &request,
                                                        TRecordReceiver &receiver)
{
    const httplib::Result result = post(request);
    if (result->status != 200) // an error's body is small: read as a document
        return RaiseIfDatabaseUnreachable(documentOf(*result));
    try {
        if (!DataPacket::ReadPacketText(result->body, receiver))
            throw Exception(QString::fromStdString(invalidAnswer(result->status)));
    } catch (const EAnswerCutShort &cut) {
        // Ended by the server's in-band error: the answer that the status line could not be.
        return {cut.Status(), {{"error", cut.Message().toStdString()}}};
    }
    return {200, nullptr};
}
