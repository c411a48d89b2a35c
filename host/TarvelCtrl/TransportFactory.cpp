#include "host/TarvelCtrl/TransportFactory.h"

#include "host/TarvelCtrl/HttpTransport.h"
#include "platform/app/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace {

constexpr QLatin1String sqlitePrefix("sqlite:");
// What the embedded library exports: it hands its opener to SetEmbeddedOpener.
constexpr const char *registerSymbol = "TarvelEmbeddedRegister";

std::atomic<TTransportFactory::EmbeddedOpener> embeddedOpener{nullptr};

// This library's own folder: the embedded one lies beside it in the build tree and installed.
QString thisLibraryFolder()
{
    static const int anchor = 0;
    Dl_info info{};
    if (dladdr(&anchor, &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

Exception notLoaded(const QString &path, const QString &cause)
{
    return Exception(QStringLiteral("No se pudo cargar el servidor integrado %1: %2")
                         .arg(QDir::toNativeSeparators(path), cause));
}

} // namespace

bool TTransportFactory::IsEmbedded(const QString &server)
{
    return server.startsWith(sqlitePrefix);
}

std::unique_ptr<TTransport>
TTransportFactory::Open(const QString &server, const std::optional<QString> &createWithDemoPassword)
{
    if (IsEmbedded(server)) {
        LoadEmbedded();
        return embeddedOpener.load()(server.mid(sqlitePrefix.size()), createWithDemoPassword);
    }
    if (THttpTransport::IsAddress(server))
        return std::make_unique<THttpTransport>(server);
    throw Exception(QStringLiteral("No se reconoce el servidor de aplicaciones '%1'.").arg(server));
}

QString TTransportFactory::EmbeddedLibraryPath()
{
    return QDir(thisLibraryFolder()).filePath(QStringLiteral("libTarvelEmbedded.so"));
}

void TTransportFactory::LoadEmbedded()
{
    static std::mutex loading;
    const std::lock_guard<std::mutex> lock(loading);
    if (embeddedOpener.load())
        return;
    const QString path = EmbeddedLibraryPath();
    if (!QFileInfo::exists(path))
        throw Exception(
            QStringLiteral("Falta el servidor integrado %1, que abre las bases de datos "
                           "locales (sqlite:): reinstale el programa o use un "
                           "servidor de aplicaciones remoto.")
                .arg(QDir::toNativeSeparators(path)));
    // Never unloaded: its transports and the server's threads live as long as the process.
    void *library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        throw notLoaded(path, QString::fromLocal8Bit(dlerror()));
    void *registration = dlsym(library, registerSymbol);
    if (!registration)
        throw notLoaded(path, QStringLiteral("no exporta %1").arg(QLatin1String(registerSymbol)));
    reinterpret_cast<void (*)()>(registration)();
    if (!embeddedOpener.load())
        throw notLoaded(path, QStringLiteral("no dio su servidor"));
}

void TTransportFactory::SetEmbeddedOpener(EmbeddedOpener opener)
{
    embeddedOpener = opener;
}
