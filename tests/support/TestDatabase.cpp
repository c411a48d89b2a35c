/*
 * Builds a demo SQLite database in a temporary folder and changes or reads it beside the module: a
 * contract added, a login locked, the sessions counted. The free functions open a connection or a
 * service of their own, so they share only the database with the server a test runs. The folder
 * must outlive them all, as it goes with the TestDatabase.
 */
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
    // The number is padded to 12 characters: "K1" is stored with ten spaces behind it.
    db->execute("INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, FEC_INIC) VALUES (?, ?, ?, ?)",
                {std::int64_t(company), employee, server::padRight(number.toStdString(), 12),
                 std::string("2024-01-15T00:00:00.000")});
}

void lockLoginOf(const QString &serverParameter, const QString &user)
{
    using namespace tarvel::appserver;
    // Shared, because the service reads the clock through the lambda while the loop below moves it
    // on.
    auto ahead = std::make_shared<std::int64_t>(unixNow() * 1000);
    ServiceOptions options;
    options.clockMs = [ahead] {
        return *ahead;
    };
    auto service = Service::open(serverParameter.toStdString(), options);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const Response answer = service->handle(
            {"/v1/login", "", {{"user", user.toStdString()}, {"password", "not the password"}}});
        // A 429 is either the lock or a delay; after another status the loop just guesses again. A
        // retryAfter of 30 moves the clock by 30000 ms, so the next guess need not wait.
        if (answer.status != 429)
            continue;
        if (answer.body.value("locked", false))
            return;
        *ahead += answer.body.value("retryAfter", std::int64_t(0)) * 1000;
    }
    throw std::runtime_error("the wrong passwords did not lock the user");
}

int sessionCount(const QString &serverParameter)
{
    auto db = tarvel::appserver::openConnection(serverParameter.toStdString());
    const auto count = db->query("SELECT count(*) FROM GN_SESION").rows.front().front();
    return static_cast<int>(std::get<std::int64_t>(count));
}
