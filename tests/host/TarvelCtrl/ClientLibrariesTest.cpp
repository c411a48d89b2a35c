// What a client process maps: over HTTP the connection, the module and a records call leave the
// server's library, the embedded transport's and the database libraries out of the process;
// the first sqlite: connection brings them in. A program of its own that never links them
// (tests that link the embedded server are elsewhere).
#include "host/TarvelCtrl/SDCOMConnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

const QString demoPassword = QStringLiteral("demo-libraries");

// The file names of the shared objects mapped in this process.
QStringList mappedLibraries()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    static const QRegularExpression object(QStringLiteral("/([^/\\s]+\\.so[^/\\s]*)$"));
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QRegularExpressionMatch match = object.match(QString::fromLocal8Bit(line));
        if (match.hasMatch() && !names.contains(match.captured(1)))
            names << match.captured(1);
    }
    return names;
}

QStringList serverSide(const QStringList &mapped)
{
    static const QRegularExpression server(
        QStringLiteral("^lib(TarvelAppService|TarvelEmbedded|pq|sqlite3|sodium)\\.so"));
    return mapped.filter(server);
}

// tarvel-appserver on a demo file, on a free loopback port.
class ServerProcess
{
public:
    explicit ServerProcess(const QString &database)
    {
        QProcess init;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TARVEL_DEMO_PASSWORD"), demoPassword);
        init.setProcessEnvironment(environment);
        init.start(
            QStringLiteral(TARVEL_APPSERVER),
            {QStringLiteral("init"), QStringLiteral("--db"), database, QStringLiteral("--demo")});
        init.waitForFinished(60000);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(QStringLiteral(TARVEL_APPSERVER),
                       {QStringLiteral("serve"), QStringLiteral("--db"), database,
                        QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
        static const QRegularExpression listening(
            QStringLiteral("listening on (127\\.0\\.0\\.1:\\d+)"));
        QString log;
        while (m_address.isEmpty() && m_server.waitForReadyRead(60000)) {
            log += QString::fromLocal8Bit(m_server.readAll());
            m_address = listening.match(log).captured(1);
        }
    }
    ~ServerProcess()
    {
        m_server.terminate();
        m_server.waitForFinished(30000);
    }
    const QString &address() const { return m_address; }

private:
    QProcess m_server;
    QString m_address;
};

TEST(ClientLibrariesTest, AnHttpClientMapsNoServerCodeUntilAnEmbeddedConnection)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString database = QStringLiteral("sqlite:") + folder.filePath("demo.sqlite");
    ServerProcess server(database);
    ASSERT_FALSE(server.address().isEmpty()) << "the server did not start";

    // The module as the host loads it, and a whole call over HTTP.
    ASSERT_NE(dlopen(CNMDRDOC_LIBRARY, RTLD_NOW | RTLD_LOCAL), nullptr) << dlerror();
    {
        SDCOMConnection remote;
        remote.SetServerParameter(server.address());
        EXPECT_EQ(remote.Login(QStringLiteral("DEMO"), demoPassword).userCode,
                  QStringLiteral("DEMO"));
        EXPECT_TRUE(
            remote.GetRecords(QStringLiteral("DtsPGnUempr"), nlohmann::json::object()).is_object());
    }
    const QStringList overHttp = mappedLibraries();
    EXPECT_TRUE(overHttp.contains(QStringLiteral("libTarvelCtrl.so")))
        << overHttp.join(' ').toStdString();
    EXPECT_TRUE(overHttp.contains(QStringLiteral("libCNmDrdoc.so")));
    EXPECT_EQ(serverSide(overHttp).join(QLatin1Char(' ')).toStdString(), "");

    // The embedded server on the same file: loaded now, with what it needs.
    SDCOMConnection embedded;
    embedded.SetServerParameter(database);
    EXPECT_EQ(embedded.Login(QStringLiteral("DEMO"), demoPassword).userCode,
              QStringLiteral("DEMO"));
    const QStringList inProcess = serverSide(mappedLibraries());
    for (const char *library : {"libTarvelEmbedded.so", "libTarvelAppService.so"})
        EXPECT_TRUE(inProcess.contains(QLatin1String(library))) << library;
    EXPECT_FALSE(
        inProcess.filter(QRegularExpression(QStringLiteral("^libsqlite3\\.so"))).isEmpty());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
