#include "entry/ModuleObjects.h"

#include "data/DNmDrdoc.h"
#include "entry/LaunchFilter.h"
#include "entry/ServerIdentity.h"
#include "host/TarvelBase/Ugnlibre.h"
#include "host/TarvelBase/Ugnnorma.h"
#include "lookup/DLLUFORM.h"
#include "platform/app/Application.h"
#include "platform/app/Exception.h"
#include "reports/RNmDrdoc.h"
#include "window/UNmDrdoc.h"

// Registers the module's resources; called by the load, never at library load. Outside any
// namespace, as Q_INIT_RESOURCE requires.
static void initModuleResources()
{
    Q_INIT_RESOURCE(NmDrdocData);
}

namespace {

QString text(const std::u16string &value)
{
    return QString::fromUtf16(value.data(), qsizetype(value.size()));
}

QString text(const char16_t *constant)
{
    return QString::fromUtf16(constant);
}

template <class T> void freeObject(QPointer<T> &reference)
{
    // The reference is left as it is; the QPointer empties itself when the object goes.
    delete reference.data();
}

} // namespace

ModuleLifetime &moduleLifetime()
{
    static ModuleObjects *objects = new ModuleObjects();
    return *objects;
}

std::uint32_t ModuleObjects::Load(const LoadParameters &parameters)
{
    gStParSrv = text(parameters.server);
    gStParUsu = text(parameters.user);
    gStParPas = text(parameters.password);
    gStParEmp = text(parameters.company);
    gStParHpv = text(parameters.filter);
    gStAliasCnx = text(parameters.alias);

    if (!TrimControl(gStParHpv).isEmpty())
        ParseLaunchFilter();

    gStProtocolo = text(parameters.protocol);

    gStServerGUID = text(ServerIdentity::kServerGUID);
    gStServerName = text(ServerIdentity::kServerName);
    gStServerGUIDNet = text(ServerIdentity::kServerGUIDNet);
    gStServerNameNet = text(ServerIdentity::kServerNameNet);
    gStPublicKeyToken = text(ServerIdentity::kPublicKeyToken);

    const QString versionAndDate = text(parameters.versionAndDate);
    const qsizetype semicolon = versionAndDate.indexOf(QLatin1Char(';'));
    gStVersionCliente = semicolon < 0 ? versionAndDate : versionAndDate.left(semicolon);
    gStFechaCliente = semicolon < 0 ? QString() : versionAndDate.mid(semicolon + 1);

    initModuleResources();
    createObjects();
    m_window = FrmNmDrdoc();
    return std::uint32_t(m_window->winId());
}

void ModuleObjects::createObjects()
{
    TApplication &application = Application();
    application.CreateForm(DtmGnLibre);
    application.CreateForm(DtmNmDrdoc());
    application.CreateForm(FrmNmDrdoc());
    application.CreateForm(RptNmDrdoc());
    application.CreateForm(Captura());
}

void ModuleObjects::Unload()
{
    freeObject(Captura());
    freeObject(RptNmDrdoc());
    if (FrmNmDrdoc())
        FrmNmDrdoc()->CloseForUnload();
    freeObject(FrmNmDrdoc());
    freeObject(DtmNmDrdoc());
    freeObject(DtmGnLibre);
}

void ModuleObjects::CambiarAltura(std::int32_t height)
{
    if (m_window)
        m_window->CambiarAltura(height);
}

void ModuleObjects::CambiarTamano(std::int32_t first, std::int32_t second)
{
    if (m_window)
        m_window->CambiarTamano(first, second);
}

void ModuleObjects::ShowException(std::exception_ptr error) noexcept
{
    try {
        Application().ShowException(exceptionMessage(error));
    } catch (...) {
        // The display itself failed; there is nowhere left to report to.
    }
}
