#include "host/TarvelCtrl/HttpTransport.h"

#include "host/TarvelCtrl/ConnectionProbe.h"
#include "host/TarvelCtrl/OverlappedReceiver.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/PacketReader.h"

#include <httplib.h>

#include <QFile>
#include <QRegularExpression>

#include <exception>
#include <optional>
#include <string_view>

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
        return QStringLiteral("falló la conexión segura");
    case httplib::Error::SSLServerVerification:
        return QStringLiteral("el certificado del servidor no es de confianza o no corresponde a "
                              "su nombre");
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

httplib::Headers headersOf(const tarvel::protocol::Request &request)
{
    httplib::Headers headers;
    if (!request.bearerToken.empty())
        headers.emplace("Authorization", "Bearer " + request.bearerToken);
    return headers;
}

QString &trustedCertificates()
{
    static QString path;
    return path;
}

// The probe's cause when it finds one, else what the HTTP library's error says.
QString causeOf(const QString &address, httplib::Error failure)
{
    using ConnectionProbe::Failure;
    std::optional<Failure> probe;
    if (failure == httplib::Error::Connection)
        probe = Failure::Connect;
    else if (failure == httplib::Error::Read || failure == httplib::Error::Write)
        probe = Failure::Cut;
    else if (failure == httplib::Error::SSLConnection ||
             failure == httplib::Error::SSLServerVerification)
        probe = Failure::Certificate;
    const QString cause =
        probe ? ConnectionProbe::Cause(address, *probe, trustedCertificates()) : QString();
    return cause.isEmpty() ? failureText(failure) : cause;
}

QString lostText(const QString &address, httplib::Error failure)
{
    return QStringLiteral("No se puede conectar con el servidor de aplicaciones %1: %2.")
        .arg(address, causeOf(address, failure));
}

// What a streamed records exchange comes to: the receiver's refusal, the server's error, a
// broken connection, or the rows read whole (and, overlapped, converted).
tarvel::protocol::Response recordsAnswer(const QString &address,
                                         DataPacket::TPacketTextReader &rows,
                                         TOverlappedReceiver *overlapped, int status,
                                         const std::string &errorBody,
                                         const std::exception_ptr &refusal, httplib::Error failure)
{
    try {
        if (refusal)
            std::rethrow_exception(refusal);
        if (failure == httplib::Error::Success && status != 200) {
            httplib::Response answer;
            answer.status = status;
            answer.body = errorBody;
            return RaiseIfDatabaseUnreachable(documentOf(answer));
        }
        // A connection that broke while the rows came: they are no answer.
        if (failure != httplib::Error::Success)
            throw EConnectionLost(lostText(address, failure));
        if (rows.Finish() != DataPacket::TPacketTextReader::Outcome::Read)
            throw Exception(QString::fromStdString(invalidAnswer(status)));
        if (overlapped)
            overlapped->Finish();
    } catch (const EAnswerCutShort &cut) {
        // Ended by the server's in-band error: the answer that the status line could not be.
        return {cut.Status(), {{"error", cut.Message().toStdString()}}};
    }
    return {200, nullptr};
}

} // namespace

void THttpTransport::SetTrustedCertificates(const QString &caFile)
{
    trustedCertificates() = caFile;
}

bool THttpTransport::IsAddress(const QString &text)
{
    static const QRegularExpression hostPort(
        QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9.-]+):[0-9]{1,5}$"));
    return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ||
           hostPort.match(text).hasMatch();
}

THttpTransport::THttpTransport(const QString &address, bool channel)
    : m_address(schemeAddress(address))
    , m_channel(channel)
{
    while (m_address.endsWith(QLatin1Char('/')))
        m_address.chop(1);
    m_client = std::make_unique<httplib::Client>(m_address.toStdString());
    if (!m_client->is_valid())
        throw Exception(QStringLiteral("La dirección del servidor de aplicaciones no es válida: %1")
                            .arg(address));
    // Without a file of its own the client checks the server against the system's store.
    if (!trustedCertificates().isEmpty())
        m_client->set_ca_cert_path(QFile::encodeName(trustedCertificates()).toStdString());
    m_client->set_keep_alive(true);
    m_client->set_tcp_nodelay(true);
    m_client->set_connection_timeout(10, 0);
    m_client->set_read_timeout(120, 0);
    m_client->set_write_timeout(60, 0);
}

THttpTransport::~THttpTransport() = default;

std::unique_ptr<TTransport> THttpTransport::OpenChannel() const
{
    return std::make_unique<THttpTransport>(m_address, true);
}

httplib::Result THttpTransport::post(const tarvel::protocol::Request &request)
{
    const httplib::Headers headers = headersOf(request);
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
    throw EConnectionLost(lostText(m_address, failure));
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
    httplib::Request sent;
    sent.method = "POST";
    sent.path = request.path;
    sent.headers = headersOf(request);
    sent.headers.emplace("Content-Type", "application/json");
    sent.body = request.content().dump();
    // The rows go to the receiver piece by piece as they arrive; an error's body is small and
    // read whole.
    std::optional<TOverlappedReceiver> overlapped;
    if (m_channel)
        overlapped.emplace(receiver);
    DataPacket::TPacketTextReader rows(overlapped ? *overlapped : receiver);
    int status = 0;
    std::string errorBody;
    std::exception_ptr refusal;
    sent.response_handler = [&](const httplib::Response &answer) {
        status = answer.status;
        return true;
    };
    sent.content_receiver = [&](const char *data, size_t size, uint64_t, uint64_t) {
        if (status != 200) {
            errorBody.append(data, size);
            return true;
        }
        try {
            return rows.Feed(std::string_view(data, size));
        } catch (...) { // raised once the exchange has ended, not through the HTTP library
            refusal = std::current_exception();
            return false;
        }
    };
    httplib::Error failure = httplib::Error::Success;
    // As in post: one more try on a fresh socket, only while nothing of the answer has come.
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = 0;
        errorBody.clear();
        const httplib::Result result = m_client->send(sent);
        failure = result ? httplib::Error::Success : result.error();
        if (result || refusal || rows.Started() || !errorBody.empty() ||
            !isConnectionFailure(failure))
            break;
    }
    return recordsAnswer(m_address, rows, overlapped ? &*overlapped : nullptr, status, errorBody,
                         refusal, failure);
}
