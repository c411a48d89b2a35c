#include "suite/LoginDialog.h"

#include "suite/HostOptions.h"

#include "host/TarvelBase/SuiteMessages.h"
#include "host/TarvelCtrl/SClientDataSet.h"
#include "host/TarvelCtrl/SDCOMConnection.h"
#include "platform/app/Exception.h"
#include "platform/data/Field.h"

#include "ui_LoginDialog.h"

#include <QDir>

LoginDialog::LoginDialog(const HostOptions &options, const QString &password, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::LoginDialog>())
    , m_wantedCompany(options.company.trimmed())
{
    ui->setupUi(this);
    ui->EdtServidor->setText(options.server);
    ui->EdtUsuario->setText(options.user);
    ui->EdtClave->setText(password);
    ui->LblMensaje->hide();
    // Called by hand because the signal is connected only afterwards. It has to follow the filling
    // of the fields, as it reads the server and may enter the first-run user, which decides the
    // focus below.
    showFirstRun();
    connect(ui->EdtServidor, &QLineEdit::textChanged, this, &LoginDialog::showFirstRun);
    if (!ui->EdtUsuario->text().isEmpty())
        ui->EdtClave->setFocus();
}

QString LoginDialog::firstRunMessage()
{
    return QStringLiteral("Primera ejecución: se crearán los datos de demostración en %1. La "
                          "contraseña que escriba ahora será la del usuario %2.")
        .arg(QDir::toNativeSeparators(SDCOMConnection::DefaultDatabaseFile()),
             QString::fromUtf16(SDCOMConnection::kFirstRunUser));
}

// Only the embedded default creates its database, and only at its first login.
void LoginDialog::showFirstRun()
{
    // A throwaway connection that gets the server text but never logs in, so this can run on every
    // keystroke in the server field.
    SDCOMConnection probe;
    probe.SetServerParameter(ui->EdtServidor->text().trimmed());
    const bool firstRun = probe.FirstRun();
    ui->LblPrimeraVez->setVisible(firstRun);
    if (!firstRun)
        return;
    ui->LblPrimeraVez->setText(firstRunMessage());
    // Fills only an empty field, so a user name already typed is kept.
    if (ui->EdtUsuario->text().trimmed().isEmpty())
        ui->EdtUsuario->setText(QString::fromUtf16(SDCOMConnection::kFirstRunUser));
}

LoginDialog::~LoginDialog() = default;

void LoginDialog::apply(HostOptions &options) const
{
    options.server = ui->EdtServidor->text().trimmed();
    options.user = ui->EdtUsuario->text().trimmed();
    // The item's data is the bare code; its visible text also holds the company's name. With
    // nothing selected this is an empty string.
    options.company = ui->CmbEmpresa->currentData().toString();
}

QString LoginDialog::password() const
{
    return ui->EdtClave->text();
}

QString LoginDialog::triesExhaustedMessage()
{
    return QStringLiteral("Se agotaron los %1 intentos de ingreso; el programa se cerrará.")
        .arg(kMaxTries);
}

void LoginDialog::accept()
{
    if (!m_loggedIn) {
        // The dialog stays open on both outcomes: a failure has shown its message, and a success
        // still needs a company.
        if (logIn())
            fillCompanies();
        return;
    }
    // An index of -1 means that no company is selected.
    if (ui->CmbEmpresa->currentIndex() < 0) {
        ui->LblMensaje->setText(QStringLiteral("Elija la empresa."));
        ui->LblMensaje->show();
        ui->CmbEmpresa->setFocus();
        return;
    }
    QDialog::accept();
}

bool LoginDialog::logIn()
{
    if (ui->EdtUsuario->text().trimmed().isEmpty()) {
        ui->LblMensaje->setText(QStringLiteral("Escriba el usuario."));
        ui->LblMensaje->show();
        ui->EdtUsuario->setFocus();
        return false;
    }
    // A server that cannot be reached is no refused try: the clerk corrects it and goes on.
    m_connection = std::make_unique<SDCOMConnection>();
    try {
        m_connection->SetServerParameter(ui->EdtServidor->text().trimmed());
        m_connection->Login(ui->EdtUsuario->text().trimmed(), password());
    } catch (const EConnectionLost &lost) {
        unreachable(lost.Message());
        return false;
    } catch (const Exception &refused) {
        // An error counts as a refused try only if the connection still stands; without one it is
        // treated like a server that was not reached.
        if (!m_connection->Connected()) {
            unreachable(refused.Message());
            return false;
        }
        refuse(refused.Message());
        return false;
    } catch (const std::exception &failed) {
        unreachable(QString::fromLocal8Bit(failed.what()));
        return false;
    }
    // Set before the companies are read; fillCompanies takes it back if that step fails, so that
    // the next Ok logs in again.
    m_loggedIn = true;
    showFirstRun(); // the database is there now
    return true;
}

void LoginDialog::unreachable(const QString &reason)
{
    // The failed connection is dropped and m_failedTries is left alone. The focus goes to the
    // server field, the likely thing to correct.
    m_connection.reset();
    ui->LblMensaje->setText(reason);
    ui->LblMensaje->show();
    ui->EdtServidor->setFocus();
}

void LoginDialog::refuse(const QString &reason)
{
    m_connection.reset();
    // With three tries, the first refusal leaves 2 and the second leaves 1, which needs the
    // singular wording. The third closes the dialog without a message here; the caller can tell by
    // triesExhausted.
    ++m_failedTries;
    if (triesExhausted()) {
        QDialog::reject();
        return;
    }
    const int left = kMaxTries - m_failedTries;
    ui->LblMensaje->setText(reason + (left == 1
                                          ? QStringLiteral(" Queda 1 intento.")
                                          : QStringLiteral(" Quedan %1 intentos.").arg(left)));
    ui->LblMensaje->show();
    ui->EdtClave->clear();
    ui->EdtClave->setFocus();
}

void LoginDialog::fillCompanies()
{
    // The companies this user may use, as the server lists them.
    SClientDataSet companies;
    companies.SetProviderName(QStringLiteral("DtsPGnUempr"));
    companies.SetRemoteServer(m_connection.get());
    try {
        companies.Open();
    } catch (const Exception &failed) {
        m_loggedIn = false;
        refuse(failed.Message());
        return;
    }
    ui->CmbEmpresa->clear();
    for (companies.First(); !companies.Eof(); companies.Next()) {
        const QString code = companies.FieldByName(QStringLiteral("COD_EMPR"))->AsString();
        const QString name =
            companies.FieldByName(QStringLiteral("NOM_EMPR"))->AsString().trimmed();
        ui->CmbEmpresa->addItem(code + QStringLiteral(" - ") + name, code);
    }
    if (ui->CmbEmpresa->count() == 0) {
        m_loggedIn = false;
        refuse(SuiteMessages::noCompanies(ui->EdtUsuario->text().trimmed()));
        return;
    }
    const int wanted = ui->CmbEmpresa->findData(m_wantedCompany);
    ui->CmbEmpresa->setCurrentIndex(qMax(0, wanted));
    // The password is taken: what was checked stays as it is.
    ui->EdtServidor->setReadOnly(true);
    ui->EdtUsuario->setReadOnly(true);
    ui->EdtClave->setReadOnly(true);
    ui->CmbEmpresa->setEnabled(true);
    ui->CmbEmpresa->setFocus();
    ui->LblMensaje->setText(
        QStringLiteral("Contraseña aceptada. Elija la empresa y pulse Aceptar."));
    ui->LblMensaje->setStyleSheet(QString());
    ui->LblMensaje->show();
}
