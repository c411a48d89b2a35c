// init is all or nothing on both back ends, checks a PostgreSQL database's encoding and
// character type, and makes every SQLite file it creates readable by its owner only.
#include "ServerFixture.h"
#include "ServerProcess.h"

#include "appserver/PgConnection.h"
#include "appserver/PgDatabaseCheck.h"
#include "appserver/Schema.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace tarvel::appserver::test {
namespace {

// Neither password variable for the length of a test: init --demo then reads standard input.
class NoPasswordInEnvironment
{
public:
    NoPasswordInEnvironment()
    {
        demoPassword();
        for (const char *name : kNames) {
            const char *value = std::getenv(name);
            m_saved.emplace_back(value ? value : "");
            unsetenv(name);
        }
    }
    ~NoPasswordInEnvironment()
    {
        for (std::size_t i = 0; i < std::size(kNames); ++i)
            if (!m_saved[i].empty())
                setenv(kNames[i], m_saved[i].c_str(), 1);
    }

private:
    static constexpr const char *kNames[] = {"TARVEL_DEMO_PASSWORD", "TARVEL_PASSWORD"};
    std::vector<std::string> m_saved;
};

std::string sqlitePath(const std::string &url)
{
    return url.substr(std::string("sqlite:").size());
}

struct stat statOf(const std::string &path)
{
    struct stat info
    {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info;
}

// The tables a database holds, upper case, sorted.
std::vector<std::string> tablesOf(const std::string &url)
{
    std::unique_ptr<Connection> db = openConnection(url);
    const std::string sql =
        db->dialect() == Dialect::Postgres
            ? "SELECT upper(table_name) FROM information_schema.tables WHERE table_schema = "
              "'public' ORDER BY 1"
            : "SELECT upper(name) FROM sqlite_master WHERE type = 'table' ORDER BY 1";
    std::vector<std::string> tables;
    for (const auto &row : db->query(sql).rows)
        tables.push_back(std::get<std::string>(row.front()));
    return tables;
}

std::string databaseName(const std::string &url)
{
    return url.substr(url.rfind('/') + 1);
}

// A database of the test cluster that no other test names (not made here).
std::string newDatabaseName(const std::string &prefix)
{
    std::string name = uniqueId(prefix);
    for (char &c : name)
        c = std::isalnum(static_cast<unsigned char>(c))
                ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
                : '_';
    return name;
}

std::string pgUrlOf(const std::string &name)
{
    const std::string admin = pgAdminUrl();
    return admin.substr(0, admin.rfind('/') + 1) + name;
}

bool readerRoleExists(const std::string &url)
{
    std::unique_ptr<Connection> admin = openConnection(pgAdminUrl());
    const std::string role = PgConnection::defaultReaderRole(databaseName(url));
    return !admin->query("SELECT 1 FROM pg_roles WHERE rolname = ?", {role}).rows.empty();
}

// A TV_APLIC of another shape: init makes every table and the reader role, then fails on the
// index it puts on that table, its last step.
void plantBrokenTable(const std::string &url)
{
    openConnection(url, OpenMode::Create)->executeScript("CREATE TABLE TV_APLIC (X INTEGER)");
}

// A failure halfway, on an empty database and on one that holds a table already: the database
// is left as it was (PostgreSQL: no reader role either), an SQLite file in its place.
TEST(InitTest, AFailureHalfwayLeavesTheDatabaseAsItWas)
{
    demoPassword();
    TestDatabase database;
    const std::string url = database.url();
    plantBrokenTable(url);
    std::string identity;
    if (backend() == Backend::Sqlite)
        identity = std::to_string(statOf(sqlitePath(url)).st_ino);
    const Finished broken = runAppserver({"init", "--db", url, "--demo"});
    EXPECT_EQ(broken.exitCode, 1) << broken.output;
    std::string said = broken.output;
    std::transform(said.begin(), said.end(), said.begin(), ::toupper);
    EXPECT_NE(said.find("CRE_HORA"), std::string::npos) << broken.output;
    EXPECT_EQ(tablesOf(url), std::vector<std::string>{"TV_APLIC"});
    if (backend() == Backend::Postgres)
        EXPECT_FALSE(readerRoleExists(url));
    else // upgraded in place: the same file, never one renamed over it
        EXPECT_EQ(std::to_string(statOf(sqlitePath(url)).st_ino), identity);
}

// DEMO's password missing, asked of the command line and refused by the library after the
// schema is made: no file (nor a file beside it) on SQLite, no table and no role on PostgreSQL.
TEST(InitTest, ARefusedDemoPasswordLeavesNothing)
{
    TestDatabase database;
    const std::string url = database.url();
    {
        const NoPasswordInEnvironment none;
        const Finished refused = runAppserver({"init", "--db", url, "--demo"});
        EXPECT_EQ(refused.exitCode, 1) << refused.output;
        EXPECT_NE(refused.output.find("the password is empty"), std::string::npos)
            << refused.output;
        EXPECT_THROW(initDatabase(url, true, [] { return std::string(); }), std::exception);
    }
    if (backend() == Backend::Postgres) {
        EXPECT_EQ(tablesOf(url), std::vector<std::string>{});
        EXPECT_FALSE(readerRoleExists(url));
        return;
    }
    const std::filesystem::path folder = std::filesystem::path(sqlitePath(url)).parent_path();
    std::vector<std::string> left;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{});
}

// Every SQLite file init makes is its owner's alone, whatever the umask: the database and the
// log SQLite writes beside it.
TEST(InitTest, TheSqliteFileIsPrivate)
{
    if (backend() != Backend::Sqlite)
        GTEST_SKIP() << "files are SQLite's";
    demoPassword();
    TestDatabase database;
    const mode_t before = umask(022);
    const Finished init = runAppserver({"init", "--db", database.url(), "--demo"});
    umask(before);
    ASSERT_EQ(init.exitCode, 0) << init.output;
    const std::string path = sqlitePath(database.url());
    EXPECT_EQ(statOf(path).st_mode & 07777, 0600u);
    std::unique_ptr<Connection> db = openConnection(database.url());
    db->execute("DELETE FROM TV_FALLO");
    EXPECT_EQ(statOf(path + "-wal").st_mode & 07777, 0600u);
}

struct EncodingCase
{
    const char *name;
    const char *options; // CREATE DATABASE's
    bool withSchema;     // made with a UTF-8 character type, then changed as an older one was
    int exitCode;
    const char *says;
};

// Text that is not UTF8 is refused; so is a character type without UTF-8 on an empty
// database, while an existing schema is upgraded with a warning. Each refusal names createdb.
TEST(InitTest, ThePostgresDatabaseMustBeUtf8)
{
    if (backend() != Backend::Postgres)
        GTEST_SKIP() << "PostgreSQL's encodings";
    demoPassword();
    const EncodingCase cases[] = {
        {"sql_ascii", "ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0", false,
         1, "stores its text as SQL_ASCII, not UTF8"},
        {"latin1", "ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0", false, 1,
         "stores its text as LATIN1, not UTF8"},
        {"c_ctype", "ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0", false, 1,
         "has the character type C, not a UTF-8 locale"},
        {"c_ctype_upgrade", "", true, 0, "warning: the PostgreSQL database"},
        {"utf8", "ENCODING 'UTF8' LOCALE 'C.UTF-8' TEMPLATE template0", false, 0, "database ready"},
    };
    std::unique_ptr<Connection> admin = openConnection(pgAdminUrl());
    for (const EncodingCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = newDatabaseName("tarvel_enc_" + std::string(c.name) + "_");
        const std::string url = pgUrlOf(name);
        admin->executeScript("CREATE DATABASE " + name + " " + c.options);
        if (c.withSchema) {
            ASSERT_EQ(runAppserver({"init", "--db", url}).exitCode, 0);
            admin->executeScript("UPDATE pg_database SET datctype = 'C' WHERE datname = '" + name +
                                 "'");
        }
        const Finished init = runAppserver({"init", "--db", url, "--demo"});
        EXPECT_EQ(init.exitCode, c.exitCode) << init.output;
        EXPECT_NE(init.output.find(c.says), std::string::npos) << init.output;
        if (c.exitCode != 0) {
            EXPECT_NE(init.output.find(createdbLine(name)), std::string::npos) << init.output;
            EXPECT_EQ(tablesOf(url), std::vector<std::string>{});
            EXPECT_FALSE(readerRoleExists(url));
        }
        admin->executeScript("DROP DATABASE " + name + " WITH (FORCE)");
    }
}

} // namespace
} // namespace tarvel::appserver::test
