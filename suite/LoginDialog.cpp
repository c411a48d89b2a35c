#include "suite/LoginDialog.h"

#include "suite/HostOptions.h"

#include "ui_LoginDialog.h"

LoginDialog::LoginDialog(const HostOptions &options, const QString &password, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::LoginDialog>())
{
    ui->setupUi(this);
    ui->EdtServidor->setText(options.server);
    ui->EdtUsuario->setText(options.user);
    ui->EdtEmpresa->setText(options.company);
    ui->EdtClave->setText(password);
    if (!options.user.isEmpty())
        ui->EdtClave->setFocus();
}

LoginDialog::~LoginDialog() = default;

void LoginDialog::apply(HostOptions &options) const
{
    options.server = ui->EdtServidor->text().trimmed();
    options.user = ui->EdtUsuario->text().trimmed();
    options.company = ui->EdtEmpresa->text().trimmed();
}

QString LoginDialog::password() const
{
    return ui->EdtClave->text();
}
