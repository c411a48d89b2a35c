/*
 * Gives each test a private copy of a demo database and a logged-in connection to it, either
 * directly on the SQLite file or through a local HTTP server. The template is built once per run
 * and copied by the constructor, so a test may change its data without affecting another. For HTTP
 * the service opens the copy and the server runs on top of it; serverParameter then tells connect
 * which of the two routes to use. The dataset helpers build on that connection.
 */
#include "ServerFixture.h"

#include "platform/data/Field.h"

#include <QFile>
#include <QUuid>

#include <mutex>

namespace {

// The demo database is made once per run and copied for every test.
const QString &templateDatabase()
{
    static QTemporaryDir dir;
    static QString file;
    static std::once_flag once;
    std::call_once(once, [] {
        // The password must be in the environment before initDatabase creates the demo user, since
        // connect logs in with the same one.
        qputenv("TARVEL_DEMO_PASSWORD", ServerFixture::demoPassword().toUtf8());
        file = dir.filePath(QStringLiteral("template.sqlite"));
        tarvel::appserver::initDatabase("sqlite:" + file.toStdString(), true);
    });
    return file;
}

void copyDatabase(const QString &from, const QString &to)
{
    // SQLite may still hold committed data in the -wal file, so the side files are copied along
    // with the main one when they exist.
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QString source = from + QLatin1String(suffix);
        if (QFile::exists(source))
            QFile::copy(source, to + QLatin1String(suffix));
    }
}

} // namespace

QString ServerFixture::demoPassword()
{
    // Random, but fixed for the whole process, because the template and each later login must
    // agree on it.
    static const QString password = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return password;
}

ServerFixture::ServerFixture(Transport transport)
    : m_transport(transport)
{
    // The copy must be in place before the service opens it. In process no service is created
    // here, and the connection receives the file itself.
    copyDatabase(templateDatabase(), databaseFile());
    if (transport == Transport::Http) {
        m_service = tarvel::appserver::Service::open("sqlite:" + databaseFile().toStdString());
        restartServer();
    }
}

ServerFixture::~ServerFixture()
{
    stopServer();
}

void ServerFixture::stopServer()
{
    if (m_http) {
        m_http->stop();
        m_http.reset();
    }
}

void ServerFixture::restartServer()
{
    tarvel::appserver::HttpServerOptions options;
    options.port = m_port;
    options.threads = 4;
    m_http = std::make_unique<tarvel::appserver::HttpServer>(*m_service, options);
    // The port in use is remembered, so a server restarted after stopServer asks for the same one
    // and existing connection parameters stay valid.
    m_port = m_http->start();
}

QString ServerFixture::serverParameter() const
{
    if (m_transport == Transport::Http)
        return QStringLiteral("127.0.0.1:%1").arg(m_port);
    return QStringLiteral("sqlite:") + databaseFile();
}

std::unique_ptr<SDCOMConnection> ServerFixture::connect()
{
    auto connection = std::make_unique<SDCOMConnection>();
    connection->setObjectName(QStringLiteral("DCOMCnction"));
    connection->SetServerGUID(QStringLiteral("{9717131D-EA79-4503-A526-C82C192ED308}"));
    connection->SetServerName(QStringLiteral("ZNmDrdoc.ZNmDrdocDmr"));
    connection->SetServerParameter(serverParameter());
    // Login comes last, as it needs the server parameter set above.
    connection->Login(QStringLiteral("DEMO"), demoPassword());
    return connection;
}

std::unique_ptr<SClientDataSet> recordDataSet(SDCOMConnection *connection)
{
    auto ds = std::make_unique<SClientDataSet>();
    ds->setObjectName(QStringLiteral("QryNmDrdoc"));
    ds->SetRemoteServer(connection);
    ds->SetProviderName(QStringLiteral("DtsPNmDrdoc"));
    ds->SetSMainTable(QStringLiteral("NM_DRDOC"));
    ds->SQL() << QStringLiteral("SELECT * FROM NM_DRDOC");
    SClientDataSet *d = ds.get();
    new TStringField(d, QStringLiteral("ACT_USUA"), 8);
    new TDateTimeField(d, QStringLiteral("ACT_HORA"));
    new TStringField(d, QStringLiteral("ACT_ESTA"), 1);
    auto *empr = new TSmallintField(d, QStringLiteral("COD_EMPR"));
    auto *empl = new TFloatField(d, QStringLiteral("COD_EMPL"));
    auto *cont = new TStringField(d, QStringLiteral("NRO_CONT"), 12);
    auto *cado = new TSmallintField(d, QStringLiteral("COD_CADO"));
    cado->SetDisplayLabel(QStringLiteral("Categoría"));
    cont->SetDisplayLabel(QStringLiteral("Nro. Contrato"));
    // These three fields identify a row: they are required, and their flags put them in the key
    // and in the WHERE of an update.
    for (TField *key :
         {static_cast<TField *>(empr), static_cast<TField *>(empl), static_cast<TField *>(cont)}) {
        key->SetRequired(true);
        key->SetProviderFlags(TProviderFlags(pfInUpdate) | pfInWhere | pfInKey);
    }
    return ds;
}

std::unique_ptr<SClientDataSet> relationsOf(SDCOMConnection *connection, double employee)
{
    // recordDataSet returns the dataset still closed, so the condition and its parameters can be
    // added before opening. The company is fixed at 1.
    auto ds = recordDataSet(connection);
    ds->SQL() << QStringLiteral("WHERE COD_EMPR = :pcodempr AND COD_EMPL = :pcodempl")
              << QStringLiteral("ORDER BY NRO_CONT");
    ds->Params().CreateParam(ftSmallint, QStringLiteral("pcodempr")).SetValue(1);
    ds->Params().CreateParam(ftFloat, QStringLiteral("pcodempl")).SetValue(employee);
    ds->Open();
    return ds;
}

std::string transportName(const ::testing::TestParamInfo<Transport> &info)
{
    // Test name suffixes may hold only letters, digits and underscores, hence InProcess without a
    // hyphen.
    return info.param == Transport::Http ? "Http" : "InProcess";
}
