// Storage faults under the real server program, over HTTP: the database file removed, moved,
// replaced or made read-only, its disk full, PostgreSQL restarted, the server killed during
// applies. Every worker gives the same answer, and a write answered as applied is in the
// database after a restart.
#include "ServerFixture.h"
#include "ServerProcess.h"

#include "appserver/Database.h"
#include "appserver/Errors.h"
#include "appserver/Value.h"

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <pwd.h>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tarvel::appserver::test {
namespace {

namespace fs = std::filesystem;

constexpr int kWorkers = 4;
// Room beside the busy clients for the one-off requests (a fresh login, /v1/health).
constexpr int kThreads = kWorkers + 2;

// A note of company 1 whose form names the batch it belongs to.
json noteInsert(const std::string &form, int index, const std::string &text = "nota")
{
    return {{"op", "insert"},
            {"new",
             {{"COD_EMPR", 1},
              {"FORMA", form},
              {"CAMPO", "C"},
              {"LLAVE", std::to_string(index)},
              {"NOTA", text},
              {"ACT_USUA", "DEMO"},
              {"ACT_HORA", "2024-01-02T03:04:05.000"}}}};
}

json notesOf(const std::string &form, int count)
{
    json delta = json::array();
    for (int i = 0; i < count; ++i)
        delta.push_back(noteInsert(form, i));
    return delta;
}

// Read straight from the database, with no server running; every note without a form.
std::int64_t countNotes(const std::string &url, const std::string &form = {})
{
    const std::unique_ptr<Connection> db = openConnection(url);
    const QueryResult found =
        form.empty()
            ? db->query("SELECT count(*) FROM GN_NOTAS")
            : db->query("SELECT count(*) FROM GN_NOTAS WHERE FORMA = ?", {padRight(form, 30)});
    return std::get<std::int64_t>(found.rows.front().front());
}

std::string sqlitePath(const std::string &url)
{
    return url.substr(std::string("sqlite:").size());
}

// Clients logged in as DEMO, each on a kept-alive connection of its own, so that each holds a
// worker with an open database connection.
std::vector<std::unique_ptr<Client>> busyClients(int port)
{
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < kWorkers; ++i) {
        clients.push_back(std::make_unique<Client>(port));
        clients.back()->loginAsDemo();
        const Reply first = clients.back()->apply("DtsPNotas", notesOf(uniqueId("b"), 1));
        EXPECT_EQ(first.status, 200) << first.body.dump();
    }
    return clients;
}

Reply health(int port)
{
    httplib::Client raw("127.0.0.1", port);
    const auto got = raw.Get("/v1/health");
    if (!got)
        throw std::runtime_error("no answer from /v1/health");
    return {got->status, json::parse(got->body, nullptr, false)};
}

// Every client's answer to the same kind of request, which must all be the fault's answer.
void expectFaultEverywhere(std::vector<std::unique_ptr<Client>> &clients, int status,
                           const std::string &fault)
{
    std::set<std::string> messages;
    for (auto &client : clients) {
        const std::string form = uniqueId("f");
        const Reply reply = client->apply("DtsPNotas", notesOf(form, 1));
        EXPECT_EQ(reply.status, status) << reply.body.dump();
        EXPECT_EQ(reply.body.value("fault", ""), fault) << reply.body.dump();
        messages.insert(reply.body.value("error", ""));
    }
    EXPECT_EQ(messages.size(), 1u) << "every worker gives the same message";
}

// Reads alone find the fault too, a moment later at most: they ask the path now and then.
bool readsSeeTheFault(Client &client)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        const Reply read = client.records("DtsPTemporal", "SELECT count(*) FROM GN_NOTAS");
        if (read.status == 503 && read.body.value("fault", "") == "gone")
            return true;
        if (read.status != 200) {
            ADD_FAILURE() << read.body.dump();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "reads still answered 10 s after the fault";
    return false;
}

class StorageFaultTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        demoPassword();
        database = std::make_unique<TestDatabase>();
        initDatabase(database->url(), true);
    }
    std::string url() const { return database->url(); }

    std::unique_ptr<TestDatabase> database;
};

struct FileFault
{
    const char *name;
    void (*apply)(const std::string &path);
    bool leavesAFile;
};

const FileFault kFileFaults[] = {
    {"removed", [](const std::string &path) { fs::remove(path); }, false},
    {"moved", [](const std::string &path) { fs::rename(path, path + ".moved"); }, false},
    {"replaced",
     [](const std::string &path) {
         // A database of its own, put in place the way a restore would.
         const std::string other = path + ".other";
         initDatabase("sqlite:" + other, true);
         fs::rename(other, path);
     },
     true},
};

TEST_F(StorageFaultTest, FileMovedRemovedOrReplacedStopsEveryWorker)
{
    if (backend() != Backend::Sqlite)
        GTEST_SKIP() << "a fault of the database file";
    const std::string path = sqlitePath(url());
    for (const FileFault &fault : kFileFaults) {
        SCOPED_TRACE(fault.name);
        if (!fs::exists(path))
            initDatabase(url(), true);
        {
            ServerProcess server(url(), kThreads);
            ASSERT_TRUE(server.started()) << server.output();
            auto clients = busyClients(server.port());
            fault.apply(path);
            expectFaultEverywhere(clients, 503, "gone");
            const Reply login = Client(server.port()).login("DEMO", demoPassword());
            EXPECT_EQ(login.status, 503) << login.body.dump();
            EXPECT_EQ(health(server.port()).body.value("fault", ""), "gone");
            EXPECT_EQ(fs::exists(path), fault.leavesAFile) << "serving never creates a database";
            clients.clear();
            const int status = server.stop(SIGTERM);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        ServerProcess restarted(url(), kThreads);
        if (!fault.leavesAFile) {
            EXPECT_FALSE(restarted.started()) << restarted.output();
            EXPECT_NE(restarted.output().find("does not exist"), std::string::npos)
                << restarted.output();
            EXPECT_FALSE(fs::exists(path));
            if (fs::exists(path + ".moved")) {
                EXPECT_EQ(countNotes("sqlite:" + path + ".moved"), kWorkers)
                    << "the moved file keeps every write answered as applied";
                fs::remove(path + ".moved");
            }
            for (const char *suffix : {"-wal", "-shm"})
                fs::remove(path + suffix);
            continue;
        }
        ASSERT_TRUE(restarted.started()) << restarted.output();
        Client client(restarted.port());
        client.loginAsDemo();
        EXPECT_EQ(
            client.records("DtsPTemporal", "SELECT count(*) FROM GN_NOTAS").body["rows"][0][0], 0)
            << "nothing was answered as applied after the fault";
    }
}

// A default VFS that puts a replacement over `path` just before SQLite opens it: the moment
// between the server's look at the path and its open, which a busy machine can stretch.
class ReplaceAtOpen
{
public:
    ReplaceAtOpen(std::string path, std::string replacement)
    {
        m_real = sqlite3_vfs_find(nullptr);
        m_wrapper = *m_real;
        m_wrapper.zName = "tarvel-replace-at-open";
        m_wrapper.xOpen = &ReplaceAtOpen::open;
        m_path = std::move(path);
        m_replacement = std::move(replacement);
        sqlite3_vfs_register(&m_wrapper, 1);
    }
    ~ReplaceAtOpen() { sqlite3_vfs_unregister(&m_wrapper); }
    ReplaceAtOpen(const ReplaceAtOpen &) = delete;
    ReplaceAtOpen &operator=(const ReplaceAtOpen &) = delete;

private:
    static int open(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags,
                    int *outFlags)
    {
        if ((flags & SQLITE_OPEN_MAIN_DB) && name && fs::path(name) == fs::path(m_path) &&
            !m_replacement.empty()) {
            fs::rename(m_replacement, m_path);
            m_replacement.clear();
        }
        return m_real->xOpen(m_real, name, file, flags, outFlags);
    }

    static inline sqlite3_vfs *m_real = nullptr;
    static inline sqlite3_vfs m_wrapper{};
    static inline std::string m_path;
    static inline std::string m_replacement;
};

TEST_F(StorageFaultTest, AFileReplacedAsItIsOpenedNeverTakesTheServedFilesLog)
{
    if (backend() != Backend::Sqlite)
        GTEST_SKIP() << "a fault of the database file";
    const std::string path = fs::weakly_canonical(sqlitePath(url()));
    std::unique_ptr<Connection> served = openConnection("sqlite:" + path);
    // Kept in the log while `served` stays open: no checkpoint has run.
    served->execute(
        "INSERT INTO GN_NOTAS (COD_EMPR, FORMA, CAMPO, LLAVE, NOTA, ACT_USUA, "
        "ACT_HORA) VALUES (1, 'F', 'C', '1', 'nota', 'DEMO', '2024-01-02T03:04:05.000')",
        {});
    ASSERT_GT(fs::file_size(path + "-wal"), 0u);
    const std::string replacement = path + ".other";
    initDatabase("sqlite:" + replacement, true);
    const std::int64_t notesOfReplacement = countNotes("sqlite:" + replacement);
    {
        ReplaceAtOpen replaceAtOpen(path, replacement);
        try {
            openConnection("sqlite:" + path, OpenMode::Existing, served->openedStorage());
            ADD_FAILURE() << "a connection was opened on the replacement";
        } catch (const DbError &error) {
            EXPECT_EQ(error.kind(), DbErrorKind::Gone) << error.what();
        }
    }
    ASSERT_FALSE(fs::exists(replacement)) << "the replacement was put in place";
    served.reset(); // the old server stops: its log goes into the file it served
    EXPECT_EQ(countNotes("sqlite:" + path), notesOfReplacement)
        << "the replacement took the served file's log";
}

TEST_F(StorageFaultTest, ReadsAloneFindAMovedFile)
{
    if (backend() != Backend::Sqlite)
        GTEST_SKIP() << "a fault of the database file";
    const std::string path = sqlitePath(url());
    ServerProcess server(url(), 1); // one worker: every read on the same connection
    ASSERT_TRUE(server.started()) << server.output();
    Client client(server.port());
    client.loginAsDemo();
    ASSERT_EQ(client.records("DtsPTemporal", "SELECT count(*) FROM GN_NOTAS").status, 200);
    fs::rename(path, path + ".moved");
    EXPECT_TRUE(readsSeeTheFault(client));
    EXPECT_EQ(health(server.port()).body.value("fault", ""), "gone");
    server.stop(SIGTERM);
    fs::rename(path + ".moved", path);
}

uid_t unprivilegedUser()
{
    const passwd *nobody = getpwnam("nobody");
    return nobody ? nobody->pw_uid : 65534;
}

TEST_F(StorageFaultTest, ReadOnlyFileGivesOneAnswerBeforeAndAfterARestart)
{
    if (backend() != Backend::Sqlite)
        GTEST_SKIP() << "a fault of the database file";
    const std::string path = sqlitePath(url());
    // Root writes whatever the file's mode says: the server runs as an ordinary user.
    const uid_t user = geteuid() == 0 ? unprivilegedUser() : 0;
    if (user != 0 && !userMayRun(user, appserverProgram()))
        GTEST_SKIP() << "the user nobody cannot run " << appserverProgram()
                     << ": a folder above the build is closed to others";
    if (user != 0) {
        const std::string folder = fs::path(path).parent_path();
        ASSERT_EQ(chown(folder.c_str(), user, user), 0);
        ASSERT_EQ(chown(path.c_str(), user, user), 0);
    }
    {
        ServerProcess server(url(), kThreads, user);
        ASSERT_TRUE(server.started()) << server.output();
        auto clients = busyClients(server.port());
        ASSERT_EQ(chmod(path.c_str(), 0444), 0);
        expectFaultEverywhere(clients, 503, "read-only");
        const Reply read = clients.front()->records("DtsPNotas", "SELECT count(*) FROM GN_NOTAS");
        EXPECT_EQ(read.status, 200) << "reading goes on: " << read.body.dump();
        EXPECT_EQ(health(server.port()).body.value("fault", ""), "read-only");
        clients.clear();
        server.stop(SIGTERM);
    }
    {
        ServerProcess restarted(url(), kThreads, user);
        ASSERT_TRUE(restarted.started()) << restarted.output();
        Client client(restarted.port());
        const Reply login = client.login("DEMO", demoPassword());
        EXPECT_EQ(login.status, 503) << login.body.dump();
        EXPECT_EQ(login.body.value("fault", ""), "read-only");
        const Reply state = health(restarted.port());
        EXPECT_EQ(state.status, 503);
        EXPECT_EQ(state.body.value("fault", ""), "read-only");
    }
    // The log files made while the file was read-only took its mode: the operator's chmod
    // gives all of them their rights back.
    for (const char *suffix : {"", "-wal", "-shm"})
        chmod((path + suffix).c_str(), 0644);
    ServerProcess writable(url(), kThreads, user);
    ASSERT_TRUE(writable.started()) << writable.output();
    Client client(writable.port());
    client.loginAsDemo();
    const Reply counted = client.records("DtsPTemporal", "SELECT count(*) FROM GN_NOTAS");
    EXPECT_EQ(counted.body["rows"][0][0], kWorkers) << "only the writes answered as applied";
}

// PostgreSQL made read-only for new sessions (a standby, or default_transaction_read_only): the
// same answer as a read-only file, never a refused statement.
TEST_F(StorageFaultTest, ReadOnlyPostgresGivesTheReadOnlyAnswer)
{
    if (backend() != Backend::Postgres)
        GTEST_SKIP() << "a setting of the database server";
    const auto setReadOnly = [&](bool on) {
        const std::unique_ptr<Connection> db = openConnection(url());
        const std::string name =
            std::get<std::string>(db->query("SELECT current_database()").rows.front().front());
        db->executeScript("SET default_transaction_read_only = off"); // this session's own
        db->executeScript("ALTER DATABASE " + name +
                          (on ? " SET default_transaction_read_only = on"
                              : " RESET default_transaction_read_only"));
    };
    setReadOnly(true);
    {
        ServerProcess server(url(), kThreads);
        ASSERT_TRUE(server.started()) << server.output();
        const Reply login = Client(server.port()).login("DEMO", demoPassword());
        EXPECT_EQ(login.status, 503) << login.body.dump();
        EXPECT_EQ(login.body.value("fault", ""), "read-only");
        const Reply state = health(server.port());
        EXPECT_EQ(state.status, 503) << state.body.dump();
        EXPECT_EQ(state.body.value("fault", ""), "read-only");
    }
    setReadOnly(false);
    ServerProcess server(url(), kThreads);
    ASSERT_TRUE(server.started()) << server.output();
    EXPECT_EQ(Client(server.port()).login("DEMO", demoPassword()).status, 200);
    EXPECT_EQ(health(server.port()).status, 200);
}

// A tmpfs of a few megabytes mounted for the test, taken down again at its end.
class SmallFilesystem
{
public:
    SmallFilesystem()
    {
        char pattern[] = "/tmp/tarvel-full-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        m_folder = pattern;
        if (mount("tarvel-full", m_folder.c_str(), "tmpfs", 0, "size=4m,mode=0755") != 0) {
            m_error = std::strerror(errno);
            fs::remove(m_folder);
        }
    }
    ~SmallFilesystem()
    {
        if (!m_error.empty())
            return;
        umount2(m_folder.c_str(), MNT_DETACH);
        fs::remove_all(m_folder);
    }
    bool mounted() const { return m_error.empty(); }
    const std::string &error() const { return m_error; }
    const std::string &folder() const { return m_folder; }

    // Writes a filler file until the system says the disk is full.
    void fill()
    {
        const int fd = open((m_folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(64 * 1024, 'x');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        EXPECT_EQ(errno, ENOSPC);
        close(fd);
    }
    void free() { fs::remove(m_folder + "/filler"); }

private:
    std::string m_folder;
    std::string m_error;
};

// PostgreSQL keeps the notes' table in a tablespace on the small filesystem (its log stays on
// the cluster's own disk: a full log disk stops PostgreSQL itself).
class NotesTablespace
{
public:
    NotesTablespace(const std::string &url, const std::string &folder)
        : m_db(openConnection(url))
        , m_name(uniqueId("tarvel_full_"))
    {
        const passwd *postgres = getpwnam("postgres");
        if (!postgres || chown(folder.c_str(), postgres->pw_uid, postgres->pw_gid) != 0)
            throw std::runtime_error("cannot give the folder to postgres");
        for (char &c : m_name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        m_db->executeScript("CREATE TABLESPACE " + m_name + " LOCATION '" + folder + "'");
        m_db->executeScript("ALTER TABLE GN_NOTAS SET TABLESPACE " + m_name);
    }
    ~NotesTablespace()
    {
        try {
            m_db->executeScript("ALTER TABLE GN_NOTAS SET TABLESPACE pg_default");
            m_db->executeScript("DROP TABLESPACE " + m_name);
        } catch (const std::exception &error) {
            ADD_FAILURE() << "dropping the tablespace: " << error.what();
        }
    }

private:
    std::unique_ptr<Connection> m_db;
    std::string m_name;
};

// Text that no compression makes smaller, so that it takes its room on the disk.
std::string incompressibleText(std::size_t size)
{
    std::string text(size, ' ');
    std::uint32_t state = 12345;
    for (char &c : text) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>('a' + (state >> 16) % 26);
    }
    return text;
}

TEST_F(StorageFaultTest, FullDiskRefusesWholeAppliesThatApplyOnceWhenFreed)
{
    SmallFilesystem disk;
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.error()
                     << "); mounting needs root";
    std::string dbUrl = url();
    std::unique_ptr<NotesTablespace> tablespace;
    if (backend() == Backend::Sqlite) {
        dbUrl = "sqlite:" + disk.folder() + "/tarvel.db";
        initDatabase(dbUrl, true);
    } else {
        tablespace = std::make_unique<NotesTablespace>(dbUrl, disk.folder());
    }
    const std::string bigNote = incompressibleText(256 * 1024);
    std::vector<std::pair<std::string, std::string>> applies; // applyId, form
    {
        ServerProcess server(dbUrl, kThreads);
        ASSERT_TRUE(server.started()) << server.output();
        auto clients = busyClients(server.port());
        disk.fill();
        std::set<std::string> messages;
        for (auto &client : clients) {
            applies.emplace_back(uniqueId("full_"), uniqueId("full"));
            const json delta = json::array({noteInsert(applies.back().second, 0, bigNote)});
            const Reply reply = client->apply("DtsPNotas", delta, 0, applies.back().first);
            EXPECT_EQ(reply.status, 507) << reply.body.dump();
            EXPECT_EQ(reply.body.value("fault", ""), "full");
            messages.insert(reply.body.value("error", ""));
        }
        EXPECT_EQ(messages.size(), 1u);
        disk.free();
        for (std::size_t i = 0; i < applies.size(); ++i) {
            const auto &[applyId, form] = applies[i];
            const json delta = json::array({noteInsert(form, 0, bigNote)});
            for (int repeat = 0; repeat < 2; ++repeat) {
                const Reply reply = clients[i]->apply("DtsPNotas", delta, 0, applyId);
                ASSERT_EQ(reply.status, 200) << reply.body.dump();
                EXPECT_TRUE(reply.body.value("applied", false));
            }
        }
        clients.clear();
        server.stop(SIGTERM);
    }
    for (const auto &[applyId, form] : applies)
        EXPECT_EQ(countNotes(dbUrl, form), 1) << applyId;
    if (backend() == Backend::Sqlite) {
        const QueryResult check = openConnection(dbUrl)->query("PRAGMA integrity_check");
        EXPECT_EQ(std::get<std::string>(check.rows.front().front()), "ok");
    }
}

// A PostgreSQL cluster of this test's own, started by the fixture's script, so that restarting
// it disturbs no other test.
class PrivateCluster
{
public:
    PrivateCluster()
    {
        char pattern[] = "/tmp/tarvel-pg-own-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        m_folder = pattern;
        m_state = m_folder + "/state";
        if (std::system(
                ("bash " TARVEL_PG_FIXTURE_SCRIPT " start " + m_state + " >/dev/null").c_str()) !=
            0)
            return;
        std::ifstream(m_state + "/url") >> m_url;
    }
    ~PrivateCluster()
    {
        if (std::system(
                ("bash " TARVEL_PG_FIXTURE_SCRIPT " stop " + m_state + " >/dev/null").c_str()) != 0)
            std::cerr << "the private PostgreSQL cluster in " << m_folder << " did not stop\n";
        fs::remove_all(m_folder);
    }
    bool started() const { return !m_url.empty(); }
    const std::string &url() const { return m_url; }
    // A fast restart, as an operator's: the server ends every session, then comes back.
    bool restart() const
    {
        return std::system(("bash " TARVEL_PG_FIXTURE_SCRIPT " restart " + m_state + " >/dev/null")
                               .c_str()) == 0;
    }

    // SIGSTOP (or SIGCONT again) to the postmaster and every backend: a database that hangs.
    void freeze(bool frozen) const
    {
        std::string data;
        std::ifstream(m_state + "/datadir") >> data;
        pid_t postmaster = 0;
        std::ifstream(data + "/postmaster.pid") >> postmaster;
        if (postmaster <= 0)
            return;
        const int signal = frozen ? SIGSTOP : SIGCONT;
        kill(postmaster, signal);
        for (const auto &entry : fs::directory_iterator("/proc")) {
            std::ifstream stat(entry.path() / "stat");
            std::string pid, name, state;
            pid_t parent = 0;
            if (stat >> pid >> name >> state >> parent && parent == postmaster)
                kill(static_cast<pid_t>(std::stol(pid)), signal);
        }
    }

private:
    std::string m_folder, m_state, m_url;
};

struct SentApply
{
    std::string applyId;
    std::string form;
    int status;
};

TEST_F(StorageFaultTest, PostgresRestartCostsAtMostA503)
{
    if (backend() != Backend::Postgres)
        GTEST_SKIP() << "a fault of the database server";
    PrivateCluster cluster;
    ASSERT_TRUE(cluster.started());
    initDatabase(cluster.url(), true);
    ServerProcess server(cluster.url(), kThreads);
    ASSERT_TRUE(server.started()) << server.output();
    auto clients = busyClients(server.port());
    for (auto &client : clients) // each worker's reader connection too
        ASSERT_EQ(client->records("DtsPTemporal", "SELECT count(*) FROM GN_NOTAS").status, 200);

    std::atomic<bool> restarted{false};
    std::vector<SentApply> sent;
    Client writing(server.port());
    writing.loginAsDemo();
    std::thread writer([&] {
        while (!restarted) {
            SentApply apply{uniqueId("pg_"), uniqueId("p"), 0};
            try {
                apply.status =
                    writing.apply("DtsPNotas", notesOf(apply.form, 3), 0, apply.applyId).status;
            } catch (const std::exception &) {
                apply.status = -1; // no answer at all: fails the check below
            }
            sent.push_back(apply);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const bool cameBack = cluster.restart();
    restarted = true;
    writer.join();
    ASSERT_TRUE(cameBack);

    for (auto &client : clients) {
        const Reply apply = client->apply("DtsPNotas", notesOf(uniqueId("a"), 1));
        EXPECT_EQ(apply.status, 200) << "the worker noticed the restart: " << apply.body.dump();
        const Reply read = client->records("DtsPTemporal", "SELECT count(*) FROM GN_NOTAS");
        EXPECT_EQ(read.status, 200) << read.body.dump();
    }
    Client retrier(server.port());
    retrier.loginAsDemo();
    int refused = 0;
    for (const SentApply &apply : sent) {
        EXPECT_TRUE(apply.status == 200 || apply.status == 503) << apply.status;
        if (apply.status != 200) {
            ++refused;
            const Reply retry =
                retrier.apply("DtsPNotas", notesOf(apply.form, 3), 0, apply.applyId);
            EXPECT_EQ(retry.status, 200) << retry.body.dump();
        }
    }
    for (const SentApply &apply : sent)
        EXPECT_EQ(countNotes(cluster.url(), apply.form), 3) << apply.applyId;
    std::printf("%zu applies during the restart, %d answered 503\n", sent.size(), refused);
}

// SIGTERM or SIGINT while an apply waits in the database on a lock held elsewhere: released
// within the grace, the apply is answered and serve ends with 0; still held, or the database
// hung as well (every PostgreSQL process stopped), serve cuts the call and ends anyway, with 3.
TEST_F(StorageFaultTest, StopEndsServeWhateverTheDatabaseDoes)
{
    if (backend() != Backend::Postgres)
        GTEST_SKIP() << "a lock and a hang of the database server";
    PrivateCluster cluster;
    ASSERT_TRUE(cluster.started());
    initDatabase(cluster.url(), true);
    struct Case
    {
        const char *name;
        int signal;
        bool releaseAfterSignal;
        bool hangDatabase;
        int exitCode;
    };
    const Case cases[] = {
        {"lock released during the grace", SIGINT, true, false, 0},
        {"lock held", SIGTERM, false, false, 3},
        {"lock held and the database hung", SIGTERM, false, true, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServerProcess server(cluster.url(), kThreads);
        ASSERT_TRUE(server.started()) << server.output();
        Client client(server.port());
        client.loginAsDemo();
        const std::unique_ptr<Connection> holder = openConnection(cluster.url());
        holder->begin();
        holder->executeScript("LOCK TABLE GN_NOTAS IN ACCESS EXCLUSIVE MODE");
        int applied = 0;
        std::thread applying([&] {
            try {
                applied = client.apply("DtsPNotas", notesOf(uniqueId("s"), 1)).status;
            } catch (const std::exception &) {
                applied = -1; // cut: no answer
            }
        });
        const auto waitingOnLock = [&] {
            return std::get<std::int64_t>(
                       holder->query("SELECT count(*) FROM pg_locks WHERE NOT granted")
                           .rows.front()
                           .front()) > 0;
        };
        for (int i = 0; i < 2000 && !waitingOnLock(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(waitingOnLock()) << "the apply never reached the lock";
        if (c.hangDatabase)
            cluster.freeze(true);
        std::thread releasing([&] {
            if (!c.releaseAfterSignal)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            holder->rollback();
        });
        const auto signalled = std::chrono::steady_clock::now();
        const std::optional<int> status = server.stopWithin(c.signal, std::chrono::seconds(30));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
        releasing.join();
        if (c.hangDatabase)
            cluster.freeze(false);
        applying.join();
        ASSERT_TRUE(status.has_value()) << "serve still ran 30 s after the signal";
        EXPECT_TRUE(WIFEXITED(*status)) << *status;
        EXPECT_EQ(WEXITSTATUS(*status), c.exitCode);
        EXPECT_EQ(applied, c.releaseAfterSignal ? 200 : -1);
        std::printf("%s: serve ended %.1f s after the signal, status %d\n", c.name, seconds,
                    WEXITSTATUS(*status));
        if (!c.releaseAfterSignal)
            holder->rollback();
    }
}

// /v1/health writes as a login does and rolls it back: while that write would fail, it says so
// (503 with the fault), and it answers 200 again after. One worker, so that every check runs on
// the connection it opened before the fault.
TEST_F(StorageFaultTest, HealthFailsWhileALoginsWriteWould)
{
    ServerProcess server(url(), 1);
    ASSERT_TRUE(server.started()) << server.output();
    ASSERT_EQ(health(server.port()).status, 200);
    {
        const std::unique_ptr<Connection> holder = openConnection(url());
        holder->begin(); // SQLite: BEGIN IMMEDIATE, the write lock
        if (backend() == Backend::Postgres)
            holder->executeScript("LOCK TABLE TV_FALLO IN ACCESS EXCLUSIVE MODE");
        const Reply held = health(server.port());
        EXPECT_EQ(held.status, 503) << held.body.dump();
        EXPECT_EQ(held.body.value("fault", ""), "busy") << held.body.dump();
        holder->rollback();
    }
    EXPECT_EQ(health(server.port()).status, 200);
}

// PostgreSQL's shared lock table filled (advisory locks of the owner's, on a cluster with room
// for few): SELECT 1 still works, a write does not, and neither does the health check.
TEST_F(StorageFaultTest, HealthFailsWithAFullLockTable)
{
    if (backend() != Backend::Postgres)
        GTEST_SKIP() << "a limit of the database server";
    PrivateCluster cluster;
    ASSERT_TRUE(cluster.started());
    openConnection(cluster.url())->executeScript("ALTER SYSTEM SET max_locks_per_transaction = 10");
    ASSERT_TRUE(cluster.restart());
    initDatabase(cluster.url(), true);
    ServerProcess server(cluster.url(), 1);
    ASSERT_TRUE(server.started()) << server.output();
    ASSERT_EQ(health(server.port()).status, 200);

    const std::unique_ptr<Connection> filler = openConnection(cluster.url());
    try {
        filler->executeScript("DO $$ BEGIN FOR i IN 1..10000000 LOOP PERFORM "
                              "pg_advisory_lock(i); END LOOP; END $$");
        FAIL() << "the lock table never filled";
    } catch (const DbError &full) {
        ASSERT_NE(std::string(full.what()).find("out of shared memory"), std::string::npos)
            << full.what();
    }
    const Reply full = health(server.port());
    EXPECT_EQ(full.status, 503) << full.body.dump();
    // "out of shared memory" is the storage fault of a database out of resources.
    EXPECT_EQ(full.body.value("fault", ""), "exhausted") << full.body.dump();
    const Reply login = Client(server.port()).login("DEMO", demoPassword());
    EXPECT_GE(login.status, 500) << "a login fails as the check said: " << login.body.dump();

    filler->executeScript("SELECT pg_advisory_unlock_all()");
    EXPECT_EQ(health(server.port()).status, 200);
    EXPECT_EQ(Client(server.port()).login("DEMO", demoPassword()).status, 200);
}

// The server killed while applies run, a few times: each apply is in the database whole or
// not at all, and its retry under the same applyId makes it whole exactly once.
TEST_F(StorageFaultTest, KilledDuringApplyLeavesAllOrNothingAndRetriesApplyOnce)
{
    constexpr int kRows = 1500;
    const int delaysMs[] = {0, 30, 80, 150};
    for (int delay : delaysMs) {
        SCOPED_TRACE("killed after " + std::to_string(delay) + " ms");
        const std::string applyId = uniqueId("kill_");
        const std::string form = uniqueId("k");
        const json delta = notesOf(form, kRows);
        {
            ServerProcess server(url(), 2);
            ASSERT_TRUE(server.started()) << server.output();
            Client client(server.port());
            client.loginAsDemo();
            std::thread sender([&] {
                try {
                    client.apply("DtsPNotas", delta, 0, applyId);
                } catch (const std::exception &) {
                    // The answer died with the server.
                }
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            server.stop(SIGKILL);
            sender.join();
        }
        const std::int64_t afterKill = countNotes(url(), form);
        EXPECT_TRUE(afterKill == 0 || afterKill == kRows) << afterKill << " rows";
        ServerProcess restarted(url(), 2);
        ASSERT_TRUE(restarted.started()) << restarted.output();
        Client client(restarted.port());
        client.loginAsDemo();
        const Reply retry = client.apply("DtsPNotas", delta, 0, applyId);
        ASSERT_EQ(retry.status, 200) << retry.body.dump();
        EXPECT_TRUE(retry.body.value("applied", false));
        EXPECT_EQ(countNotes(url(), form), kRows);
    }
    if (backend() == Backend::Sqlite) {
        const QueryResult check = openConnection(url())->query("PRAGMA integrity_check");
        EXPECT_EQ(std::get<std::string>(check.rows.front().front()), "ok");
    }
}

// The answers kept for repeated applies go once they are older than the retry window of
// docs/protocol.md (24 hours); a repeat inside it still gets its first answer.
TEST_F(StorageFaultTest, ApplyAnswersAreKeptForTheRetryWindowOnly)
{
    const std::string oldId = uniqueId("old_"), recentId = uniqueId("recent_");
    const std::string recentForm = uniqueId("r");
    {
        ServerProcess server(url(), 2);
        ASSERT_TRUE(server.started()) << server.output();
        Client client(server.port());
        client.loginAsDemo();
        ASSERT_EQ(client.apply("DtsPNotas", notesOf(uniqueId("o"), 1), 0, oldId).status, 200);
        ASSERT_EQ(client.apply("DtsPNotas", notesOf(recentForm, 1), 0, recentId).status, 200);
    }
    const auto age = [&](const std::string &applyId, std::int64_t hours) {
        openConnection(url())->execute("UPDATE TV_APLIC SET CRE_HORA = ? WHERE IDE_APLI = ?",
                                       {unixNow() - hours * 3600, applyId});
    };
    age(oldId, 25);
    age(recentId, 23);
    ServerProcess server(url(), 2);
    ASSERT_TRUE(server.started()) << server.output();
    Client client(server.port());
    client.loginAsDemo();
    ASSERT_EQ(client.apply("DtsPNotas", notesOf(uniqueId("n"), 1)).status, 200); // purges
    const Reply repeat = client.apply("DtsPNotas", notesOf(recentForm, 1), 0, recentId);
    EXPECT_EQ(repeat.status, 200) << repeat.body.dump();
    EXPECT_EQ(countNotes(url(), recentForm), 1) << "the repeat inside the window applied nothing";
    const auto kept = [&](const std::string &applyId) {
        return !openConnection(url())
                    ->query("SELECT 1 FROM TV_APLIC WHERE IDE_APLI = ?", {applyId})
                    .rows.empty();
    };
    EXPECT_FALSE(kept(oldId));
    EXPECT_TRUE(kept(recentId));
}

} // namespace
} // namespace tarvel::appserver::test
