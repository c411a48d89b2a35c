#include "host/TarvelEmbedded/InProcessTransport.h"

#include "host/TarvelCtrl/TransportFactory.h"

#include "appserver/Service.h"
#include "platform/app/Exception.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

std::unique_ptr<TInProcessTransport>
TInProcessTransport::OpenFile(const QString &path,
                              const std::optional<QString> &createWithDemoPassword)
{
    const QFileInfo file(path);
    const std::string url = "sqlite:" + QFile::encodeName(file.absoluteFilePath()).toStdString();
    if (!file.exists() && !createWithDemoPassword)
        throw Exception(
            QStringLiteral("La base de datos local %1 no existe.").arg(file.absoluteFilePath()));
    try {
        if (!file.exists()) {
            QDir().mkpath(file.absolutePath());
            const std::string password = createWithDemoPassword->toStdString();
            tarvel::appserver::initDatabase(url, true, [&] { return password; });
        } else {
            tarvel::appserver::upgradeDatabase(url);
        }
        return std::make_unique<TInProcessTransport>(tarvel::appserver::Service::open(url),
                                                     file.absoluteFilePath());
    } catch (const std::exception &e) {
        throw Exception(QStringLiteral("No se pudo abrir la base de datos local %1: %2")
                            .arg(file.absoluteFilePath(), QString::fromUtf8(e.what())));
    }
}

TInProcessTransport::TInProcessTransport(std::shared_ptr<tarvel::appserver::Service> service,
                                         QString description, bool channel)
    : m_service(std::move(service))
    , m_description(std::move(description))
    , m_channel(channel)
{}

TInProcessTransport::~TInProcessTransport() = default;

tarvel::protocol::Response TInProcessTransport::Send(const tarvel::protocol::Request &request)
{
    return RaiseIfDatabaseUnreachable(m_service->handle(request));
}

std::unique_ptr<TTransport> TInProcessTransport::OpenChannel() const
{
    return std::make_unique<TInProcessTransport>(m_service, m_description, true);
}

TRecordForwarder::Conversion TInProcessTransport::RowConversion() const
{
    return m_channel ? TRecordForwarder::Conversion::Overlapped
                     : TRecordForwarder::Conversion::Inline;
}

void TInProcessTransport::LeaveThread()
{
    m_service->releaseThread();
}

namespace {

std::unique_ptr<TTransport> openFile(const QString &path,
                                     const std::optional<QString> &createWithDemoPassword)
{
    return TInProcessTransport::OpenFile(path, createWithDemoPassword);
}

} // namespace

void TarvelEmbeddedRegister()
{
    TTransportFactory::SetEmbeddedOpener(&openFile);
}
