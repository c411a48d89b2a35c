#include "tests/support/TestDatabase.h"

#include "appserver/Service.h"

#include <stdexcept>

TestDatabase::TestDatabase()
{
    if (!m_folder.isValid())
        throw std::runtime_error("cannot create a temporary folder for the test database");
    qputenv("TARVEL_DEMO_PASSWORD", password().toUtf8());
    tarvel::appserver::initDatabase(("sqlite:" + path()).toStdString(), true);
}

QString TestDatabase::path() const
{
    return m_folder.filePath(QStringLiteral("tarvel.sqlite"));
}
