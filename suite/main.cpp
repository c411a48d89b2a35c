#include "platform/app/Application.h"
#include "platform/app/Exception.h"
#include "platform/app/Translations.h"
#include "platform/app/WholeFile.h"
#include "suite/HostFrame.h"
#include "suite/HostOptions.h"
#include "suite/ListingExport.h"
#include "suite/LoginDialog.h"
#include "suite/ModuleLibrary.h"
#include "suite/RuntimeFolder.h"

#include "host/TarvelCtrl/HttpTransport.h"
#include "host/TarvelCtrl/SDCOMConnection.h"
#include "host/TarvelCtrl/TransportFactory.h"

#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <stdexcept>

namespace {

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QStringList argumentList(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

int fail(const QString &message)
{
    std::fprintf(stderr, "tarvel: %s\n", message.toLocal8Bit().constData());
    return 1;
}

bool askLogin(HostOptions &options, QString &password)
{
    LoginDialog dialog(options, password);
    if (dialog.exec() != QDialog::Accepted) {
        if (dialog.triesExhausted()) {
            fail(LoginDialog::triesExhaustedMessage());
            Application().ShowException(LoginDialog::triesExhaustedMessage());
        }
        return false;
    }
    dialog.apply(options);
    password = dialog.password();
    return true;
}

// The embedded server is a library of its own, loaded only when the connection goes to it: a
// missing one is said before the module is loaded. Returns why it could not be loaded, empty
// when it was or is not wanted.
QString embeddedServerMissing(const HostOptions &options)
{
    SDCOMConnection probe;
    probe.SetServerParameter(options.server);
    if (!TTransportFactory::IsEmbedded(probe.ResolvedServer()))
        return QString();
    try {
        TTransportFactory::LoadEmbedded();
    } catch (const Exception &missing) {
        return missing.Message();
    }
    return QString();
}

// Draws the window to a picture the way it shows on screen, at its design size; returns why it
// was not written, empty when it was.
QString saveScreenshot(QWidget *frame, const QString &path)
{
    QCoreApplication::processEvents();
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    if (!frame->grab().save(&png, "PNG"))
        return QStringLiteral("No se pudo dibujar la ventana para la captura %1.").arg(path);
    try {
        WholeFile::Write(path, png.data(), QStringLiteral("la captura"));
    } catch (const Exception &failure) {
        return failure.Message();
    }
    return QString();
}

int runHost(QApplication &app, HostOptions options, bool headless)
{
    KeepDatabasePrivate(QFile::encodeName(SDCOMConnection::DefaultDatabaseFile()).toStdString());
    if (!options.caFile.isEmpty()) {
        if (!QFileInfo(options.caFile).isReadable())
            return fail(QStringLiteral("cannot read the certificate file ") + options.caFile);
        THttpTransport::SetTrustedCertificates(options.caFile);
    }
    QString password = passwordFromEnvironment(options);
    const bool loginMissing = options.user.isEmpty() || password.isEmpty();
    // Without the dialog an empty login would only come back as a refused password.
    if (headless && loginMissing)
        return fail(QStringLiteral("no login dialog without a display or with --quit-after-load, "
                                   "--screenshot, --print-listing or --print-report: give --user "
                                   "and the password in TARVEL_PASSWORD or --password-file"));
    if (!headless && loginMissing && !askLogin(options, password))
        return 1;
    if (const QString missing = embeddedServerMissing(options); !missing.isEmpty())
        return fail(missing);

    const QString modulePath =
        options.modulePath.isEmpty() ? ModuleLibrary::defaultPath() : options.modulePath;
    // Never freed: the library stays loaded for the life of the process.
    const auto *module = new ModuleLibrary(modulePath);
    const std::uint32_t handle = module->load(options, password);
    if (handle == 0)
        return 1; // the exception display has told why
    QWidget *window = QWidget::find(WId(handle));
    if (!window)
        return fail(QStringLiteral("the module returned a handle that is not a window"));

    HostFrame frame(*module, window);
    frame.show();
    if (options.batch() && options.staySeconds > 0) {
        QEventLoop staying;
        QTimer::singleShot(int(options.staySeconds * 1000), &staying, &QEventLoop::quit);
        staying.exec();
    }
    // A refusal said while loading (a launch condition, a lost server): the batch's files would
    // not show what was asked for.
    if (options.batch() && Application().ShownCount() > 0) {
        frame.close();
        return fail(QStringLiteral("the load failed as said above; nothing is written"));
    }
    int status = 0;
    if (!options.screenshot.isEmpty()) {
        const QString failure = saveScreenshot(&frame, options.screenshot);
        if (!failure.isEmpty())
            status = fail(failure);
    }
    if (!options.printListing.isEmpty()) {
        const QString failure = PrintListingTo(window, options.printListing);
        if (!failure.isEmpty())
            status = fail(failure);
    }
    if (!options.printReport.isEmpty()) {
        const ReportPrintOutcome outcome = PrintReportTo(window, options.printReport);
        if (outcome.status != 0) {
            fail(outcome.message);
            status = outcome.status;
        }
    }
    if (options.batch()) {
        frame.close();
        return status;
    }
    status = app.exec();
    frame.unloadModule();
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    // Before parsing: the help names the embedded server's file, which lies under this name.
    QCoreApplication::setApplicationName(QStringLiteral("tarvel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARVEL_VERSION));
    HostOptions options;
    try {
        options = parseHostOptions(argumentList(argc, argv));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tarvel: %s\n", e.what());
        return 2;
    }
    const bool headless = options.batch() || !hasDisplay();
    if (headless && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    ProvideRuntimeFolder();
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Tarvel"));
    Application().SetDisplay(headless ? TApplication::Display::Batch
                                      : TApplication::Display::Screen);
    // Qt's own buttons and dialogs speak the suite's language; without them they stay English.
    const QString untranslated = InstallSpanishTranslations();
    if (!untranslated.isEmpty())
        std::fprintf(stderr, "tarvel: %s\n", untranslated.toLocal8Bit().constData());
    try {
        return runHost(app, options, headless);
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }
}
