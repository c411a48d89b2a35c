#pragma once

#include <QDialog>

#include <memory>

struct HostOptions;
class SDCOMConnection;

namespace Ui {
class LoginDialog;
}

// Asks for what the command line did not give. The password is checked against the server at
// once: a refusal is said in the dialog and the clerk tries again, up to kMaxTries times. Once
// it is accepted, the clerk picks one of the user's companies from the server's list.
class LoginDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kMaxTries = 3;

    LoginDialog(const HostOptions &options, const QString &password, QWidget *parent = nullptr);
    ~LoginDialog() override;

    void apply(HostOptions &options) const;
    QString password() const;
    // The dialog closed because every try was refused.
    bool triesExhausted() const { return m_failedTries >= kMaxTries; }
    static QString triesExhaustedMessage();
    // Said on a first run of the embedded server, before its database exists.
    static QString firstRunMessage();

    // Ok: checks the password first, then takes the chosen company.
    void accept() override;

private:
    bool logIn();
    void refuse(const QString &reason);
    void unreachable(const QString &reason);
    void fillCompanies();
    void showFirstRun();

    std::unique_ptr<Ui::LoginDialog> ui;
    std::unique_ptr<SDCOMConnection> m_connection;
    QString m_wantedCompany;
    int m_failedTries = 0;
    bool m_loggedIn = false;
};
