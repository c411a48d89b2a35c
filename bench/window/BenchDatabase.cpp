/*
 * Builds the temporary database that the window benchmarks run on. The constructor settles the
 * password, has the demo data created, and then fill tops up the relation and adds fresh employees
 * through the small Sqlite wrapper. The SQL is composed as scripts of several statements, run
 * within one transaction. An SQL error becomes a std::runtime_error that carries SQLite's message.
 */
#include "bench/window/BenchDatabase.h"

#include "appserver/DemoData.h"
#include "appserver/Service.h"

#include <QFile>
#include <QRandomGenerator>

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace {

QString passwordForThisRun()
{
    const QByteArray given = qgetenv("TARVEL_DEMO_PASSWORD");
    if (!given.isEmpty())
        return QString::fromUtf8(given);
    // No fixed password: one made for this run, which the demo data then takes.
    QString made;
    // Four random 32-bit numbers in base 36, at most seven characters each, so up to 28 in all.
    for (int i = 0; i < 4; ++i)
        made += QString::number(QRandomGenerator::system()->generate(), 36);
    // Kept in the environment, so a second database in this process gets the same password.
    qputenv("TARVEL_DEMO_PASSWORD", made.toUtf8());
    return made;
}

// Owns one connection and closes it on destruction; copying is deleted because two owners would
// close the same handle.
class Sqlite
{
public:
    explicit Sqlite(const QString &path)
    {
        if (sqlite3_open(QFile::encodeName(path).constData(), &m_db) != SQLITE_OK)
            fail("open");
        // A relation without its contract or category fails here, as it would at the server.
        execute("PRAGMA foreign_keys=ON");
    }
    ~Sqlite() { sqlite3_close(m_db); }
    Sqlite(const Sqlite &) = delete;
    Sqlite &operator=(const Sqlite &) = delete;

    void execute(const std::string &sql)
    {
        // sqlite3_exec runs the statements of the string in turn and stops at the first that
        // fails, which the scripts below rely on.
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(sql);
    }
    long long count(const std::string &sql)
    {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            fail(sql);
        // Stays -1 when the query yields no row.
        long long value = -1;
        if (sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return value;
    }

private:
    [[noreturn]] void fail(const std::string &what)
    {
        throw std::runtime_error("bench database: " + what + ": " + sqlite3_errmsg(m_db));
    }

    sqlite3 *m_db = nullptr;
};

// Relation rows cycle through every company's employees; "B-nnnnnnn" contract numbers, which
// the demo never uses, keep the keys unique. Their contracts are added too.
std::string fillRelationSql(int missing)
{
    const std::string rows = std::to_string(missing);
    // Employees are numbered from 0 to match the modulo: with three of them, i = 1, 2, 3, 4 takes
    // n = 1, 2, 0, 1. Contracts go in before the relation rows that need them. Row i is stamped i
    // * 13 minutes after the start of 2019, so i = 1 gives 00:13. Every seventh row has no
    // category; the others get 1 to 4, such as 2 for i = 5.
    return "CREATE TEMP TABLE employees AS "
           "  SELECT row_number() OVER (ORDER BY COD_EMPR, COD_EMPL) - 1 AS n, COD_EMPR, COD_EMPL "
           "  FROM BI_EMPLE;"
           "CREATE TEMP TABLE extra AS "
           "  WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < " +
           rows +
           ")"
           "  SELECT i, e.COD_EMPR, e.COD_EMPL, printf('%-12s', printf('B-%07d', i)) AS NRO_CONT "
           "  FROM seq JOIN employees e ON e.n = i % (SELECT count(*) FROM employees);"
           "INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, FEC_INIC) "
           "  SELECT COD_EMPR, COD_EMPL, NRO_CONT, '2020-01-01T00:00:00.000' FROM extra;"
           "INSERT INTO NM_DRDOC (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_EMPL, NRO_CONT, "
           "                      COD_CADO) "
           "  SELECT printf('%-8s', 'DEMO'), "
           "         strftime('%Y-%m-%dT%H:%M:%f', '2019-01-01', '+' || (i * 13) || ' minutes'), "
           "         'A', COD_EMPR, COD_EMPL, NRO_CONT, CASE WHEN i % 7 = 0 THEN NULL "
           "         ELSE 1 + i % 4 END "
           "  FROM extra;"
           "DROP TABLE extra; DROP TABLE employees;";
}

std::string freshEmployeeSql(int company, double code, int n)
{
    const std::string empr = std::to_string(company);
    // Through an integer, since std::to_string of a double would write 3000001.000000.
    const std::string empl = std::to_string(static_cast<long long>(code));
    const std::string seq = std::to_string(n);
    return "INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL, COD_INTE) VALUES (" +
           empr + ", " + empl + ", printf('%-25s', 'Nuevo " + seq +
           "'), printf('%-25s', 'Docente Banco'), printf('%-6s', 'N" + seq +
           "'));"
           "INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, FEC_INIC) VALUES (" +
           empr + ", " + empl + ", printf('%-12s', 'N-" + seq + "'), '2024-01-15T00:00:00.000');";
}

} // namespace

TBenchDatabase::TBenchDatabase(int relationRows, int freshEmployees)
{
    if (!m_folder.isValid())
        throw std::runtime_error("bench database: cannot create a temporary folder");
    // Must come before initDatabase, which creates the demo user with this password.
    m_password = passwordForThisRun();
    tarvel::appserver::initDatabase(("sqlite:" + Path()).toStdString(), true);
    fill(relationRows, freshEmployees);
}

QString TBenchDatabase::Path() const
{
    return m_folder.filePath(QStringLiteral("window-bench.sqlite"));
}

void TBenchDatabase::fill(int relationRows, int freshEmployees)
{
    Sqlite db(Path());
    db.execute("BEGIN");
    const long long present = db.count("SELECT count(*) FROM NM_DRDOC");
    // Adds only what is missing: with 40 rows present and 100 wanted, 60 are added. Surplus rows
    // are kept, so the final count can exceed the request.
    if (relationRows > present)
        db.execute(fillRelationSql(int(relationRows - present)));
    // Below the demo's eight-digit codes, so none is taken.
    for (int n = 1; n <= freshEmployees; ++n) {
        // Codes start at 3000001. These employees are added after the relation was filled;
        // earlier, its cycle would have given them rows too.
        const double code = 3000000 + n;
        db.execute(freshEmployeeSql(tarvel::appserver::demo::kCompany, code, n));
        m_freshEmployees.push_back(code);
    }
    db.execute("COMMIT");
    m_relationRows = int(db.count("SELECT count(*) FROM NM_DRDOC"));
}
