#pragma once

#include <QDialog>

#include <memory>

struct HostOptions;

namespace Ui {
class LoginDialog;
}

// Asks for what the command line did not give: server, user, company and password.
class LoginDialog : public QDialog
{
    Q_OBJECT
public:
    LoginDialog(const HostOptions &options, const QString &password, QWidget *parent = nullptr);
    ~LoginDialog() override;

    void apply(HostOptions &options) const;
    QString password() const;

private:
    std::unique_ptr<Ui::LoginDialog> ui;
};
