#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh SQLite file with the demo data in a temporary folder, whose demo user DEMO has a known
// password. The embedded server opens it through the server parameter "sqlite:PATH".
class TestDatabase
{
public:
    TestDatabase();

    QString path() const;
    QString serverParameter() const { return QStringLiteral("sqlite:") + path(); }
    static QString user() { return QStringLiteral("DEMO"); }
    static QString password() { return QStringLiteral("demo-test-clave"); }
    // Another clerk with the same companies and password, who stamps rows as OTRO.
    static QString otherUser() { return QStringLiteral("OTRO"); }

private:
    QTemporaryDir m_folder;
};

// Adds a contract straight into an SQLite database file, for a relation that a test writes:
// the server takes only relations that name an existing contract of their employee.
void addContract(const QString &databaseFile, int company, double employee, const QString &number);
// The server's state after repeated wrong passwords for `user`: locked. The guesses go to a
// server of their own whose clock runs ahead instead of waiting out each delay.
void lockLoginOf(const QString &serverParameter, const QString &user);
// The number of open sessions in the database of "sqlite:PATH".
int sessionCount(const QString &serverParameter);
