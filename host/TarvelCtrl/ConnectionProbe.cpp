#include "host/TarvelCtrl/ConnectionProbe.h"

#include <QFile>
#include <QStringList>
#include <QUrl>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace ConnectionProbe {

namespace {

constexpr int kWaitMs = 3000;

struct Target
{
    QString scheme;
    QString host;
    int port = 0;
};

Target targetOf(const QString &address)
{
    const QUrl url(address);
    const bool tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    return {url.scheme().toLower(), url.host(), url.port(tls ? 443 : 80)};
}

QString hostPort(const Target &target)
{
    const bool v6 = target.host.contains(QLatin1Char(':'));
    return (v6 ? QLatin1Char('[') + target.host + QLatin1Char(']') : target.host) +
           QLatin1Char(':') + QString::number(target.port);
}

// Closes the socket when the probe is done with it.
struct Socket
{
    int fd = -1;
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// errno of a connection attempt to one address, 0 when it came up; within kWaitMs.
int connectOnce(const addrinfo &address, Socket &socket)
{
    socket.fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, 0);
    if (socket.fd < 0)
        return errno;
    const int flags = fcntl(socket.fd, F_GETFL);
    fcntl(socket.fd, F_SETFL, flags | O_NONBLOCK);
    if (::connect(socket.fd, address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS)
            return errno;
        pollfd waiting{socket.fd, POLLOUT, 0};
        if (poll(&waiting, 1, kWaitMs) != 1)
            return ETIMEDOUT;
        int error = 0;
        socklen_t size = sizeof error;
        getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &size);
        if (error != 0)
            return error;
    }
    fcntl(socket.fd, F_SETFL, flags);
    const timeval wait{kWaitMs / 1000, 0};
    setsockopt(socket.fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    setsockopt(socket.fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    return 0;
}

// Connects to the target; on failure says why when the cause is a name or a refusal.
bool connectTo(const Target &target, Socket &socket, QString &cause)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int lookup = getaddrinfo(target.host.toUtf8().constData(),
                                   QByteArray::number(target.port).constData(), &hints, &found);
    if (lookup == EAI_NONAME || lookup == EAI_FAIL || lookup == EAI_NODATA) {
        cause = QStringLiteral("no se encuentra el nombre «%1» (el DNS no lo conoce): compruebe "
                               "cómo se escribe")
                    .arg(target.host);
        return false;
    }
    if (lookup == EAI_AGAIN) {
        cause = QStringLiteral("no se pudo averiguar la dirección de «%1» (el DNS no responde)")
                    .arg(target.host);
        return false;
    }
    if (lookup != 0)
        return false;
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
    bool refusedEverywhere = true;
    for (const addrinfo *address = found; address; address = address->ai_next) {
        Socket attempt;
        const int error = connectOnce(*address, attempt);
        if (error == 0) {
            std::swap(socket.fd, attempt.fd);
            return true;
        }
        refusedEverywhere = refusedEverywhere && error == ECONNREFUSED;
    }
    if (refusedEverywhere)
        cause = QStringLiteral("nada escucha en %1 (conexión rechazada): compruebe que el "
                               "servidor está en marcha y su puerto")
                    .arg(hostPort(target));
    return false;
}

using Context = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;
using Session = std::unique_ptr<SSL, decltype(&SSL_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

// A TLS handshake that accepts any certificate, so that the probe can look at it.
Session handshake(SSL_CTX *context, const Target &target, int fd)
{
    Session session(SSL_new(context), SSL_free);
    if (!session)
        return session;
    const QByteArray host = target.host.toUtf8();
    // The server's name goes in the hello, as the client sends it; an address never does.
    in6_addr literal{};
    if (inet_pton(AF_INET, host.constData(), &literal) != 1 &&
        inet_pton(AF_INET6, host.constData(), &literal) != 1)
        SSL_set_tlsext_host_name(session.get(), host.constData());
    SSL_set_fd(session.get(), fd);
    if (SSL_connect(session.get()) != 1) {
        ERR_clear_error();
        session.reset();
    }
    return session;
}

// The names a certificate is for: its subject's alternative names, else its common name.
QStringList namesOf(X509 *certificate)
{
    QStringList names;
    auto *alternatives = static_cast<GENERAL_NAMES *>(
        X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; alternatives && i < sk_GENERAL_NAME_num(alternatives); ++i) {
        const GENERAL_NAME *name = sk_GENERAL_NAME_value(alternatives, i);
        if (name->type == GEN_DNS) {
            const auto *text = ASN1_STRING_get0_data(name->d.dNSName);
            names << QString::fromLatin1(reinterpret_cast<const char *>(text),
                                         ASN1_STRING_length(name->d.dNSName));
        } else if (name->type == GEN_IPADD) {
            const int size = ASN1_STRING_length(name->d.iPAddress);
            char text[INET6_ADDRSTRLEN] = {};
            inet_ntop(size == 16 ? AF_INET6 : AF_INET, ASN1_STRING_get0_data(name->d.iPAddress),
                      text, sizeof text);
            names << QString::fromLatin1(text);
        }
    }
    GENERAL_NAMES_free(alternatives);
    if (names.isEmpty()) {
        char common[256] = {};
        if (X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, common,
                                      sizeof common) > 0)
            names << QString::fromUtf8(common);
    }
    return names;
}

bool certificateNames(X509 *certificate, const QString &host)
{
    const QByteArray text = host.toUtf8();
    if (X509_check_ip_asc(certificate, text.constData(), 0) == 1)
        return true;
    return X509_check_host(certificate, text.constData(), size_t(text.size()), 0, nullptr) == 1;
}

QString certificateCause(SSL *session, const Target &target)
{
    const Certificate certificate(SSL_get1_peer_certificate(session), X509_free);
    if (!certificate)
        return QString();
    const long verified = SSL_get_verify_result(session);
    if (verified != X509_V_OK)
        return QStringLiteral("el certificado del servidor no es de confianza (%1): si no lo "
                              "firma una autoridad del almacén del sistema, indique con "
                              "--ca-file el archivo PEM del certificado o de su autoridad")
            .arg(QString::fromUtf8(X509_verify_cert_error_string(verified)));
    if (!certificateNames(certificate.get(), target.host))
        return QStringLiteral("el certificado del servidor es para %1, no para «%2»: escriba en "
                              "la dirección uno de esos nombres")
            .arg(QStringLiteral("«") + namesOf(certificate.get()).join(QStringLiteral("», «")) +
                     QStringLiteral("»"),
                 target.host);
    return QString();
}

Context contextTrusting(const QString &caFile)
{
    Context context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!context)
        return context;
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    // As the client: the file alone when one is given, else the system's store.
    if (!caFile.isEmpty())
        SSL_CTX_load_verify_locations(context.get(), QFile::encodeName(caFile).constData(),
                                      nullptr);
    else
        SSL_CTX_set_default_verify_paths(context.get());
    ERR_clear_error();
    return context;
}

} // namespace

QString Cause(const QString &address, Failure failure, const QString &caFile)
{
    const Target target = targetOf(address);
    if (target.host.isEmpty())
        return QString();
    Socket socket;
    QString cause;
    if (!connectTo(target, socket, cause))
        return cause;
    if (failure == Failure::Connect)
        return QString();
    if (failure == Failure::Cut && target.scheme != QLatin1String("http"))
        return QString();
    const Context context = contextTrusting(caFile);
    if (!context)
        return QString();
    const Session session = handshake(context.get(), target, socket.fd);
    if (!session)
        return QString();
    if (failure == Failure::Cut)
        return QStringLiteral("el servidor habla HTTPS: escriba la dirección con https://, como "
                              "https://%1")
            .arg(hostPort(target));
    return certificateCause(session.get(), target);
}

} // namespace ConnectionProbe
