#include "entry/ModuleObjects.h"

#include "data/DNmDrdoc.h"
#include "data/ServerIdentity.h"
#include "entry/LaunchFilter.h"
#include "host/TarvelBase/Ugnlibre.h"
#include "host/TarvelBase/Ugnnorma.h"
#include "lookup/DLLUFORM.h"
#include "platform/app/Application.h"
#include "platform/app/Exception.h"
#include "reports/RNmDrdoc.h"
#include "window/UNmDrdoc.h"

#include <QApplication>

// The module's resources are registered by the load, never at library load, and released by
// the unload. Outside any namespace, as Q_INIT_RESOURCE and Q_CLEANUP_RESOURCE require.
static void initModuleResources()
{
    Q_INIT_RESOURCE(NmDrdocData);
    Q_INIT_RESOURCE(NmDrdocLookup);
    Q_INIT_RESOURCE(NmDrdocReports);
}

static void cleanupModuleResources()
{
    Q_CLEANUP_RESOURCE(NmDrdocData);
    Q_CLEANUP_RESOURCE(NmDrdocLookup);
    Q_CLEANUP_RESOURCE(NmDrdocReports);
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
    // Widgets made without a QApplication abort the whole process; the host hears why instead.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        throw Exception(QStringLiteral("No se puede cargar el módulo: el programa anfitrión no ha "
                                       "creado su aplicación Qt (QApplication)."));
    // A second load without an unload hands back the window already shown.
    if (m_window)
        return windowHandle();
    // What a failed load left behind goes before a new set is made.
    if (anyObjectExists())
        Unload();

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
    return windowHandle();
}

std::uint32_t ModuleObjects::windowHandle() const
{
    return std::uint32_t(m_window->winId());
}

bool ModuleObjects::anyObjectExists()
{
    return DtmGnLibre || DtmNmDrdoc() || FrmNmDrdoc() || RptNmDrdoc() || Captura();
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
    // The listing's preview runs inside the window's print command: its objects are in use.
    if (FrmNmDrdoc() && FrmNmDrdoc()->Printing())
        throw Exception(QStringLiteral("No se puede descargar el módulo mientras se prepara o se "
                                       "muestra el listado."));
    freeObject(Captura());
    freeObject(RptNmDrdoc());
    if (FrmNmDrdoc())
        FrmNmDrdoc()->CloseForUnload();
    freeObject(FrmNmDrdoc());
    freeObject(DtmNmDrdoc());
    freeObject(DtmGnLibre);
    cleanupModuleResources();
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
