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

private:
    QTemporaryDir m_folder;
};
