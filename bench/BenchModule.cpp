/*
 * Gives the benchmark programs their settings, a server to talk to and a data module ready to
 * query. The database file becomes either a "sqlite:" address or, through an HTTP server started
 * here, a loopback one; the module logs in at that address, points its datasets at its own
 * connection and then opens or re-queries them. The application object and DtmGnLibre are
 * process-wide, not owned by a TBenchModule.
 */
#include "bench/BenchModule.h"

#include "data/DNmDrdoc.h"
#include "host/TarvelBase/Ugnlibre.h"
#include "host/TarvelCtrl/SClientDataSet.h"
#include "host/TarvelCtrl/SDCOMConnection.h"
#include "platform/app/Application.h"
#include "platform/app/Exception.h"
#include "platform/data/Field.h"

#include <QFile>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

// Outside any namespace, as Q_INIT_RESOURCE requires; the module's load export does the same.
static void initModuleResources()
{
    Q_INIT_RESOURCE(NmDrdocData);
}

TBenchOptions TakeBenchOptions(int &argc, char **argv)
{
    TBenchOptions options;
    // Kept arguments are packed down from slot 1, behind the program name. With "--db x.db --foo"
    // the first two are consumed, --foo moves from slot 3 to slot 1 and argc becomes 2. A final
    // --db without a value is kept.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--db") == 0 && i + 1 < argc)
            options.dbFile = QString::fromLocal8Bit(argv[++i]);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    const char *password = std::getenv("TARVEL_DEMO_PASSWORD");
    options.password = QString::fromUtf8(password ? password : "demo-bench");
    if (options.dbFile.isEmpty() || !QFile::exists(options.dbFile)) {
        std::fprintf(stderr, "usage: %s --db FILE (a database made by bench/make-db.sh)\n",
                     argv[0]);
        std::exit(2);
    }
    return options;
}

TBenchHttpServer::TBenchHttpServer(const QString &dbFile)
{
    m_service = tarvel::appserver::Service::open("sqlite:" + dbFile.toStdString());
    tarvel::appserver::HttpServerOptions options;
    options.threads = 4;
    m_http = std::make_unique<tarvel::appserver::HttpServer>(*m_service, options);
    m_http->start();
}

TBenchHttpServer::~TBenchHttpServer()
{
    // Stops serving while both members are still alive; they are then destroyed in reverse order,
    // m_http before the m_service it was built on.
    m_http->stop();
}

QString TBenchHttpServer::Address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_http->port());
}

TBenchModule::TBenchModule(const QString &server, const QString &password)
    : m_connection(std::make_unique<SDCOMConnection>())
{
    initModuleResources();
    Application().Tag = kCompany;
    m_connection->SetServerParameter(server);
    m_connection->Login(QStringLiteral("DEMO"), password);

    // Created once and reused by later TBenchModule objects, while the form below is created anew
    // for each and deleted with it.
    if (!DtmGnLibre)
        Application().CreateForm(DtmGnLibre);
    Application().CreateForm(DtmNmDrdoc());
    m_module = DtmNmDrdoc();
    for (SClientDataSet *dataSet :
         {m_module->QryNmDrdoc, m_module->QryNmContr, m_module->QryEmpleado, m_module->QryNmDcado,
          m_module->QryGnEmpre})
        dataSet->SetRemoteServer(m_connection.get());

    // The window's company list, which the relation's company name looks up.
    m_companies = std::make_unique<SClientDataSet>();
    m_companies->setObjectName(QStringLiteral("CdsGnEmpre"));
    m_companies->SetProviderName(QStringLiteral("DtsPGnUempr"));
    m_companies->SetRemoteServer(m_connection.get());
    m_companies->Open();
    m_module->QryNmDrdoc->FieldByName(QStringLiteral("DtfNmbEmpresa"))
        ->SetLookupDataSet(m_companies.get());
}

TBenchModule::~TBenchModule()
{
    // The form goes first, while the connection and the company list its datasets point to still
    // exist. The QPointer is null if something else has already deleted the form, and the delete
    // then does nothing.
    delete m_module.data();
}

TDtmNmDrdoc &TBenchModule::Module() const
{
    return *m_module;
}

SClientDataSet &TBenchModule::Relation() const
{
    return *m_module->QryNmDrdoc;
}

SClientDataSet &TBenchModule::Employees() const
{
    return *m_module->QryEmpleado;
}

int TBenchModule::OpenRelation()
{
    SClientDataSet &relation = Relation();
    relation.Close();
    relation.SetBufferCount(kGridRows);
    relation.Open();
    // Asking for the count is part of the work: Open() can return with only the first records in,
    // and the count covers all of them.
    return relation.RecordCount();
}

int TBenchModule::ReConsultarEmployee(double employee)
{
    DtmGnLibre->ReConsultar(&Employees(), {QVariant(kCompany), QVariant(employee)});
    return Employees().RecordCount();
}

std::vector<double> CompanyEmployees(const QString &dbFile, int company)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(dbFile.toLocal8Bit().constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + dbFile.toStdString());
    }
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT COD_EMPL FROM BI_EMPLE WHERE COD_EMPR = ? ORDER BY COD_EMPL", -1,
                       &statement, nullptr);
    sqlite3_bind_int(statement, 1, company);
    std::vector<double> codes;
    while (sqlite3_step(statement) == SQLITE_ROW)
        codes.push_back(sqlite3_column_double(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return codes;
}

namespace {

// Finds the line that starts with the name and a colon and takes its first number: "VmRSS:   5120
// kB" gives 5120. Returns -1 when the file can't be opened or has no such line.
long statusKiB(const char *name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLong();
    }
    return -1;
}

} // namespace

long ResidentKiB()
{
    return statusKiB("VmRSS");
}

