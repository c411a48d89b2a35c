#include "ServerFixture.h"

#include "appserver/Database.h"
#include "appserver/DemoData.h"
#include "appserver/Schema.h"
#include "host/TarvelCtrl/SDCOMConnection.h"
#include "tests/support/TestDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace demo = tarvel::appserver::demo;

namespace {

class Connection : public RemoteTest
{};

TEST_P(Connection, LoginAnswersTheUserAndRefusesAWrongPassword)
{
    SDCOMConnection other;
    other.SetServerParameter(server->serverParameter());
    const auto login = other.Login(QStringLiteral("DEMO"), ServerFixture::demoPassword());
    EXPECT_EQ(login.userCode, QStringLiteral("DEMO"));
    EXPECT_EQ(login.userType, QString::fromLatin1(demo::kUserType));
    EXPECT_TRUE(other.Connected());

    // A separate object, so that the final check of LoggedIn cannot be satisfied or spoilt by the
    // successful login above.
    SDCOMConnection refused;
    refused.SetServerParameter(server->serverParameter());
    try {
        refused.Login(QStringLiteral("DEMO"), QStringLiteral("not the password"));
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Usuario o contraseña no válidos."));
    }
    EXPECT_FALSE(refused.LoggedIn());
}

TEST_P(Connection, CloseAndDestructionEndTheSessionOnTheServer)
{
    const QString database = QStringLiteral("sqlite:") + server->databaseFile();
    // Counted in the database itself and compared as a difference, because the fixture's own
    // connection may hold a session too.
    const int before = sessionCount(database);
    std::unique_ptr<SDCOMConnection> other = server->connect();
    ASSERT_EQ(sessionCount(database), before + 1);
    other->Close();
    EXPECT_EQ(sessionCount(database), before);
    EXPECT_FALSE(other->LoggedIn());

    // A closed connection can log in again without being given its server anew. The login is
    // needed here because Close has already ended the first session, and the destructor must have
    // one to end.
    other->Login(QStringLiteral("DEMO"), ServerFixture::demoPassword());
    ASSERT_EQ(sessionCount(database), before + 1);
    other.reset();
    EXPECT_EQ(sessionCount(database), before);
}

TEST_P(Connection, ALockedLoginRaisesTheServersSpanishMessage)
{
    // The lock is written straight to the database and the right password is used below, so the
    // lock is the only possible reason for the refusal.
    lockLoginOf(QStringLiteral("sqlite:") + server->databaseFile(), QStringLiteral("DEMO"));
    SDCOMConnection other;
    other.SetServerParameter(server->serverParameter());
    try {
        other.Login(QStringLiteral("DEMO"), ServerFixture::demoPassword());
        FAIL() << "a locked user logged in";
    } catch (const Exception &e) {
        // The wait it names depends on when the guesses were made.
        EXPECT_TRUE(e.Message().startsWith(
            QStringLiteral("El usuario quedó bloqueado por intentos de ingreso fallidos. "
                           "Intente de nuevo en ")))
            << e.Message().toStdString();
    }
    EXPECT_FALSE(other.LoggedIn());
}

TEST_P(Connection, CallsWithoutASessionAreRefused)
{
    SDCOMConnection anonymous;
    anonymous.SetServerParameter(server->serverParameter());
    SClientDataSet ds;
    ds.SetRemoteServer(&anonymous);
    ds.SetProviderName(QStringLiteral("DtsPError"));
    // The server can be reached and the provider is named; what is lacking is a Login, and the
    // failed Open must leave the dataset closed.
    EXPECT_THROW(ds.Open(), Exception);
    EXPECT_FALSE(ds.Active());
}

TEST_P(Connection, BuscarPathProgramaArregloHandsBackItsByReferenceArguments)
{
    // The last element is an empty slot that the call fills. The arguments need a variable of
    // their own because Call writes its answer back into this list, which keeps its 5 elements.
    QVariantList args{QVariantList{QStringLiteral("\"ZNmContr\",\"ZBiEmple\",\"ZNmDcado\"")},
                      QStringLiteral("DEMO pw 1A"), QString::fromLatin1(demo::kUserType),
                      QStringLiteral("DEMO"), QVariant()};
    connection->AppServer().Call(QStringLiteral("BuscarPathProgramaArreglo"), args);
    ASSERT_EQ(args.size(), 5);
    ASSERT_EQ(args[4].typeId(), QMetaType::QVariantList);
    const QVariantList answer = args[4].toList();
    ASSERT_FALSE(answer.isEmpty());
    EXPECT_EQ(answer[0].typeId(), QMetaType::QString);
}

TEST_P(Connection, UnknownMethodsAndBadNamesAreRefused)
{
    QVariantList args;
    EXPECT_THROW(connection->AppServer().Call(QStringLiteral("NoSuchMethod"), args), Exception);
    // Joined to a URL path as it stands, this name would lead to the login address instead of a
    // method, so it has to be refused as a name. The provider name below tries the same after a
    // plausible beginning.
    EXPECT_THROW(connection->AppServer().Call(QStringLiteral("../v1/login"), args), Exception);
    SClientDataSet ds;
    ds.SetRemoteServer(connection.get());
    ds.SetProviderName(QStringLiteral("DtsPNmDrdoc/../x"));
    EXPECT_THROW(ds.Open(), Exception);
}

INSTANTIATE_TEST_SUITE_P(Transports, Connection,
                         ::testing::Values(Transport::InProcess, Transport::Http), transportName);

TEST(ServerResolution, TheHostsParameterWinsOverTheSettings)
{
    QSettings settings;
    // Entries under Servers are found by name, either the connection's server name, used when the
    // parameter is empty, or a bare name given as the parameter, such as PRODUCCION.
    settings.setValue(QStringLiteral("Servers/ZNmDrdoc.ZNmDrdocDmr"),
                      QStringLiteral("10.0.0.5:8000"));
    settings.setValue(QStringLiteral("Servers/PRODUCCION"), QStringLiteral("https://srv:443"));
    SDCOMConnection connection;
    connection.SetServerName(QStringLiteral("ZNmDrdoc.ZNmDrdocDmr"));
    struct Case
    {
        QString parameter;
        QString resolved;
    } cases[] = {
        {QString(), QStringLiteral("10.0.0.5:8000")},
        {QStringLiteral("(local)"),
         QStringLiteral("sqlite:") + SDCOMConnection::DefaultDatabaseFile()},
        {QStringLiteral("sqlite:/tmp/x.sqlite"), QStringLiteral("sqlite:/tmp/x.sqlite")},
        {QStringLiteral("127.0.0.1:9000"), QStringLiteral("127.0.0.1:9000")},
        {QStringLiteral("http://srv:80/"), QStringLiteral("http://srv:80/")},
        {QStringLiteral("PRODUCCION"), QStringLiteral("https://srv:443")},
    };
    for (const Case &c : cases) {
        connection.SetServerParameter(c.parameter);
        EXPECT_EQ(connection.ResolvedServer(), c.resolved) << c.parameter.toStdString();
    }
    // Settings outlive the process, so the whole group is removed; otherwise later connections
    // could resolve to these made-up addresses. It also sets up the last case: an empty parameter
    // with no entry for the server name falls back to the embedded default file.
    settings.remove(QStringLiteral("Servers"));
    connection.SetServerParameter(QString());
    EXPECT_EQ(connection.ResolvedServer(),
              QStringLiteral("sqlite:") + SDCOMConnection::DefaultDatabaseFile());
}

// Only the first login as DEMO on the embedded default creates its database, DEMO taking the
// password it gives; the environment's demo password plays no part.
TEST(ServerResolution, TheEmbeddedDefaultIsCreatedByTheFirstLoginAsDemo)
{
    const QString file = SDCOMConnection::DefaultDatabaseFile();
    // FirstRun depends on this file being absent, and an earlier test or run may have left one.
    QFile::remove(file);
    // Declared ahead of the connections, so it is destroyed after them and removes the file once
    // they have let go of it, even if an assertion ends the test early.
    const auto cleanUp = qScopeGuard([&] { QFile::remove(file); });
    qputenv("TARVEL_DEMO_PASSWORD", "not-this-one");
    const auto restore = qScopeGuard(
        [] { qputenv("TARVEL_DEMO_PASSWORD", ServerFixture::demoPassword().toUtf8()); });
    {
        // The block ends both connections before the file is looked for, so a file made while they
        // close would be noticed too.
        SDCOMConnection other;
        EXPECT_TRUE(other.FirstRun());
        // With no database yet, a login as anybody but DEMO fails and must not create one.
        EXPECT_THROW(other.Login(QStringLiteral("PROFE"), QStringLiteral("x")), Exception);
        SDCOMConnection opened;
        EXPECT_THROW(opened.Open(), Exception) << "opening alone never creates it";
    }
    EXPECT_FALSE(QFile::exists(file));

    SDCOMConnection connection;
    connection.Login(QStringLiteral("DEMO"), QStringLiteral("elegida al entrar"));
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_FALSE(connection.FirstRun());
    SClientDataSet companies;
    companies.SetRemoteServer(&connection);
    companies.SetProviderName(QStringLiteral("DtsPGnUempr"));
    companies.Open();
    // The new database already has rows to work with, not just empty tables.
    EXPECT_GE(companies.RecordCount(), 1);
    connection.Close();

    // The file exists now, so this login is checked against the stored password: the one from the
    // environment fails and the one chosen above works.
    SDCOMConnection later;
    EXPECT_THROW(later.Login(QStringLiteral("DEMO"), QStringLiteral("not-this-one")), Exception);
    EXPECT_NO_THROW(later.Login(QStringLiteral("DEMO"), QStringLiteral("elegida al entrar")));
}

TEST(ServerResolution, AMissingSqliteFileIsNeverCreated)
{
    // The process id keeps parallel runs apart. The directory is missing as well as the file.
    const QString file = QDir::temp().filePath(
        QStringLiteral("tarvel-missing-%1/x.sqlite").arg(QCoreApplication::applicationPid()));
    SDCOMConnection connection;
    connection.SetServerParameter(QStringLiteral("sqlite:") + file);
    // A missing file counts as a first run only for the embedded default; for a path named by the
    // host it is an error.
    EXPECT_FALSE(connection.FirstRun());
    try {
        connection.Login(QStringLiteral("DEMO"), QStringLiteral("x"));
        ADD_FAILURE() << "logged in on a file that is not there";
    } catch (const Exception &missing) {
        EXPECT_EQ(missing.Message(), QStringLiteral("La base de datos local %1 no existe.")
                                         .arg(QFileInfo(file).absoluteFilePath()));
    }
    // Looking for the directory covers the file as well: the failed login must leave neither
    // behind.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(file).absolutePath()));
}

TEST(ServerResolution, TheEmbeddedServerUpgradesAnOlderFileAndKeepsItsRows)
{
    ServerFixture server(Transport::InProcess);
    const std::string url = "sqlite:" + QFile::encodeName(server.databaseFile()).toStdString();
    // Only the stored version number is set back, and the tables keep their present form, so the
    // upgrade has to cope with what is already there. This must come before connect, during which
    // the upgrade takes place.
    tarvel::appserver::openConnection(url)->execute(
        "UPDATE TV_PARAM SET VAL_PARA = '1' WHERE NOM_PARA = 'schema_version'");
    auto connection = server.connect();
    EXPECT_EQ(tarvel::appserver::schemaVersion(*tarvel::appserver::openConnection(url)),
              tarvel::appserver::kSchemaVersion);
    EXPECT_EQ(relationsOf(connection.get(), demo::kEmployeeWithContracts)->RecordCount(), 2);
}

TEST(ServerResolution, AnUnreachableServerIsReportedAsALostConnection)
{
    SDCOMConnection connection;
    // Port 1 normally has no listener, so the attempt fails quickly. It raises EConnectionLost
    // although no connection ever existed, which lets callers treat both situations alike.
    connection.SetServerParameter(QStringLiteral("127.0.0.1:1"));
    EXPECT_THROW(connection.Login(QStringLiteral("DEMO"), QStringLiteral("x")), EConnectionLost);
}

// Whether a call met a lost server, and if so whether it was told already (none: it got through).
std::optional<bool> repeatedLoss(TCustomRemoteServer &via)
{
    try {
        via.GetRecords(QStringLiteral("DtsPGnUempr"), nlohmann::json::object());
        return std::nullopt;
    } catch (const EConnectionLost &lost) {
        return lost.Repeated();
    }
}

TEST(LostServer, OneOutageIsNewOnceUntilACallGetsThroughOnTheConnectionAndItsChannels)
{
    ServerFixture server(Transport::Http);
    std::unique_ptr<SDCOMConnection> connection = server.connect();
    std::vector<bool> told;
    QObject::connect(connection.get(), &SDCOMConnection::LostChanged,
                     [&](bool lost) { told.push_back(lost); });
    std::unique_ptr<TCustomRemoteServer> channel = connection->OpenRecordChannel();
    ASSERT_NE(channel, nullptr);

    server.stopServer();
    EXPECT_EQ(repeatedLoss(*connection), std::optional<bool>(false)) << "the first is news";
    EXPECT_EQ(repeatedLoss(*channel), std::optional<bool>(true));
    EXPECT_EQ(repeatedLoss(*connection), std::optional<bool>(true));
    EXPECT_TRUE(connection->Lost());

    server.restartServer();
    EXPECT_EQ(repeatedLoss(*connection), std::nullopt);
    EXPECT_FALSE(connection->Lost());
    server.stopServer();
    EXPECT_EQ(repeatedLoss(*channel), std::optional<bool>(false)) << "a later outage is news again";
    EXPECT_EQ(repeatedLoss(*connection), std::optional<bool>(true));
    server.restartServer();
    EXPECT_EQ(repeatedLoss(*channel), std::nullopt);
    EXPECT_EQ(repeatedLoss(*connection), std::nullopt);
    // The connection tells each change it sees itself.
    EXPECT_EQ(told, (std::vector<bool>{true, false, true, false}));
}

} // namespace
