#include "tests/support/TestDatabase.h"

#include "appserver/Database.h"
#include "appserver/Service.h"

#include <QFile>

#include <stdexcept>

TestDatabase::TestDatabase()
{
    if (!m_folder.isValid())
        throw std::runtime_error("cannot create a temporary folder for the test database");
    qputenv("TARVEL_DEMO_PASSWORD", password().toUtf8());
    const std::string url = ("sqlite:" + path()).toStdString();
    tarvel::appserver::initDatabase(url, true);
    tarvel::appserver::addUser(url, otherUser().toStdString(), "U", password().toStdString(),
                               {1, 2, 3});
}

QString TestDatabase::path() const
{
    return m_folder.filePath(QStringLiteral("tarvel.sqlite"));
}

void addContract(const QString &databaseFile, int company, double employee, const QString &number)
{
    namespace server = tarvel::appserver;
    const auto db =
        server::openConnection("sqlite:" + QFile::encodeName(databaseFile).toStdString());
    db->execute("INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, FEC_INIC) VALUES (?, ?, ?, ?)",
                {std::int64_t(company), employee, server::padRight(number.toStdString(), 12),
                 std::string("2024-01-15T00:00:00.000")});
}
