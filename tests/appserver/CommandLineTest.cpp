// The tarvel-appserver program itself: init, add-user with the password on standard input,
// serve on loopback, and its refusals.
#include "ServerFixture.h"
#include "ServerProcess.h"

#include "appserver/DemoData.h"
#include "appserver/PgDatabaseCheck.h"

#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvel::appserver::test {
namespace {

TEST(CommandLineTest, InitAddUserAndServe)
{
    demoPassword();
    TestDatabase database;
    const Finished init = runAppserver({"init", "--db", database.url(), "--demo"});
    ASSERT_EQ(init.exitCode, 0) << init.output;
    EXPECT_EQ(init.output.find(demoPassword()), std::string::npos);

    const Finished added = runAppserver({"add-user", "--db", database.url(), "--user", "PROFE",
                                         "--type", "U", "--companies", "1,2"},
                                        "clave de profe\n");
    ASSERT_EQ(added.exitCode, 0) << added.output;
    EXPECT_EQ(added.output.find("clave de profe"), std::string::npos);

    Child server = spawnAppserver({"serve", "--db", database.url(), "--listen", "127.0.0.1:0"});
    ChildGuard guard{server};
    const std::string banner = readOutput(server.output, "listening on");
    const int port = portFrom(banner);
    ASSERT_GT(port, 0) << banner;
    // Port 0 is any free one: the banner names the one taken.
    EXPECT_NE(banner.find("listening on 127.0.0.1:" + std::to_string(port) + " (http)"),
              std::string::npos)
        << banner;

    {
        Client profe(port);
        const Reply login = profe.login("PROFE", "clave de profe");
        ASSERT_EQ(login.status, 200) << login.body.dump();
        EXPECT_EQ(login.body["userType"], "U");
        const Reply companies = profe.records("DtsPGnUempr", "");
        ASSERT_EQ(companies.status, 200) << companies.body.dump();
        EXPECT_EQ(companies.body["rows"].size(), 2u);
        Client demoUser(port);
        EXPECT_EQ(demoUser.login(demo::kUser, demoPassword()).status, 200);
    } // closes the kept-alive connections, so the server stops at once

    kill(server.pid, SIGTERM);
    int status = 0;
    waitpid(server.pid, &status, 0);
    close(server.output);
    server.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Without a password in the environment, init --demo reads DEMO's from standard input and
// never shows it; a second init asks for nothing and keeps it.
TEST(CommandLineTest, InitDemoTakesThePasswordFromStandardInput)
{
    TestDatabase database;
    const std::string saved = demoPassword();
    unsetenv("TARVEL_DEMO_PASSWORD");
    const char *general = std::getenv("TARVEL_PASSWORD");
    const std::string savedGeneral = general ? general : "";
    unsetenv("TARVEL_PASSWORD");
    const Finished first = runAppserver({"init", "--db", database.url(), "--demo"}, "typed-once\n");
    const Finished second = runAppserver({"init", "--db", database.url(), "--demo"});
    const Finished none = runAppserver({"init", "--db", database.url() + "_none", "--demo"});
    setenv("TARVEL_DEMO_PASSWORD", saved.c_str(), 1);
    if (general)
        setenv("TARVEL_PASSWORD", savedGeneral.c_str(), 1);
    ASSERT_EQ(first.exitCode, 0) << first.output;
    EXPECT_EQ(second.exitCode, 0) << second.output;
    EXPECT_EQ(first.output.find("typed-once"), std::string::npos) << first.output;

    auto service = Service::open(database.url());
    const Response login =
        service->handle({"/v1/login", "", {{"user", "DEMO"}, {"password", "typed-once"}}});
    EXPECT_EQ(login.status, 200) << first.output;
    if (backend() == Backend::Sqlite) {
        EXPECT_EQ(none.exitCode, 1) << none.output;
        EXPECT_NE(none.output.find("the password is empty"), std::string::npos) << none.output;
    }
}

TEST(CommandLineTest, PasswdChangesTheLoginAndRefusesAnUnknownUser)
{
    demoPassword();
    TestDatabase database;
    ASSERT_EQ(runAppserver({"init", "--db", database.url(), "--demo"}).exitCode, 0);
    const Finished changed =
        runAppserver({"passwd", "--db", database.url(), "--user", demo::kUser}, "otra clave\n");
    ASSERT_EQ(changed.exitCode, 0) << changed.output;
    EXPECT_EQ(changed.output.find("otra clave"), std::string::npos) << changed.output;
    auto service = Service::open(database.url());
    const auto login = [&](const std::string &password) {
        return service->handle({"/v1/login", "", {{"user", demo::kUser}, {"password", password}}})
            .status;
    };
    EXPECT_EQ(login("otra clave"), 200);
    EXPECT_EQ(login(demoPassword()), 401);

    const Finished unknown =
        runAppserver({"passwd", "--db", database.url(), "--user", "NADIE"}, "x\n");
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.output.find("--user: there is no user NADIE"), std::string::npos)
        << unknown.output;
}

// A second server on a port that one already listens on must fail, not share the port.
TEST(CommandLineTest, SecondServerOnABusyPortExitsWithTheAddress)
{
    TestDatabase database;
    ASSERT_EQ(runAppserver({"init", "--db", database.url()}).exitCode, 0);
    Child first = spawnAppserver({"serve", "--db", database.url(), "--listen", "127.0.0.1:0"});
    ChildGuard guard{first};
    const int port = portFrom(readOutput(first.output, "listening on"));
    ASSERT_GT(port, 0);
    const std::string address = "127.0.0.1:" + std::to_string(port);
    const Finished second = runAppserver({"serve", "--db", database.url(), "--listen", address});
    EXPECT_NE(second.exitCode, 0) << second.output;
    EXPECT_NE(second.output.find("cannot listen on " + address), std::string::npos)
        << second.output;
}

void stopServer(Child &server)
{
    kill(server.pid, SIGTERM);
    waitpid(server.pid, nullptr, 0);
    close(server.output);
    server.pid = -1;
}

TEST(CommandLineTest, ServeCountsFailuresAgainstTheAddressItsTrustedProxyForwards)
{
    demoPassword();
    TestDatabase database;
    ASSERT_EQ(runAppserver({"init", "--db", database.url(), "--demo"}).exitCode, 0);
    Child server = spawnAppserver({"serve", "--db", database.url(), "--listen", "127.0.0.1:0",
                                   "--trusted-proxy", "127.0.0.1"});
    ChildGuard guard{server};
    const int port = portFrom(readOutput(server.output, "listening on"));
    ASSERT_GT(port, 0);
    {
        httplib::Client http("127.0.0.1", port);
        const json body = {{"user", "NADIE"}, {"password", "wrong"}};
        const auto answer = http.Post("/v1/login", {{"X-Forwarded-For", "10.5.0.1"}}, body.dump(),
                                      "application/json");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 401);
    }
    stopServer(server);
    const Finished forwarded =
        runAppserver({"unlock", "--db", database.url(), "--address", "10.5.0.1"});
    EXPECT_EQ(forwarded.exitCode, 0);
    EXPECT_EQ(forwarded.output, "address 10.5.0.1 unlocked\n");
    const Finished proxy =
        runAppserver({"unlock", "--db", database.url(), "--address", "127.0.0.1"});
    EXPECT_EQ(proxy.output, "address 127.0.0.1 had no failed logins\n");
}

TEST(CommandLineTest, UnlockLiftsAUsersLock)
{
    demoPassword();
    TestDatabase database;
    ASSERT_EQ(runAppserver({"init", "--db", database.url(), "--demo"}).exitCode, 0);
    TestClock clock;
    ServiceOptions options;
    options.clockMs = clock.function();
    auto service = Service::open(database.url(), options);
    const auto login = [&](const std::string &password) {
        const Response answer =
            service->handle({"/v1/login", "", {{"user", demo::kUser}, {"password", password}}});
        return Reply{answer.status, answer.body};
    };
    failUntilLocked(clock, [&] { return login("wrong"); });
    ASSERT_EQ(login(demoPassword()).status, 429);

    const Finished unlocked =
        runAppserver({"unlock", "--db", database.url(), "--user", demo::kUser});
    EXPECT_EQ(unlocked.exitCode, 0) << unlocked.output;
    EXPECT_EQ(unlocked.output, std::string("user ") + demo::kUser + " unlocked\n");
    EXPECT_EQ(login(demoPassword()).status, 200);
    EXPECT_EQ(runAppserver({"unlock", "--db", database.url(), "--user", demo::kUser}).output,
              std::string("user ") + demo::kUser + " had no failed logins\n");
    EXPECT_EQ(runAppserver({"unlock", "--db", database.url()}).exitCode, 2);
}

TEST(CommandLineTest, Refusals)
{
    TestDatabase database;
    ASSERT_EQ(runAppserver({"init", "--db", database.url()}).exitCode, 0);
    const Finished open = runAppserver({"serve", "--db", database.url(), "--listen", "0.0.0.0:0"});
    EXPECT_NE(open.exitCode, 0);
    EXPECT_NE(open.output.find("--cert"), std::string::npos) << open.output;
    EXPECT_NE(runAppserver({"add-user", "--db", database.url(), "--user", "X"}, "\n").exitCode, 0)
        << "an empty password is refused";
}

// Each wrong command line: its exit status and what the message says. Usage errors (2) show
// the usage under the program's own name; nothing is started or created.
TEST(CommandLineTest, StrictOptions)
{
    demoPassword();
    TestDatabase database;
    ASSERT_EQ(runAppserver({"init", "--db", database.url(), "--demo"}).exitCode, 0);
    const std::string db = database.url();
    const std::string folder = testing::TempDir() + "tarvel-cli-" + std::to_string(getpid());
    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        std::string says;
    } cases[] = {
        {{}, 2, "no command given"},
        {{"frobnicate", "--db", db}, 2, "unknown command 'frobnicate'"},
        {{"init"}, 2, "init needs --db"},
        {{"add-user", "--db", db, "--user", "P", "--company", "1"},
         2,
         "unknown option --company for add-user (did you mean --companies?)"},
        {{"serve", "--db", db, "--listen", "127.0.0.1:65536"},
         2,
         "--listen needs a port from 1 to 65535 (or 0: any free one), not '65536'"},
        {{"serve", "--db", db, "--listen", "127.0.0.1:http"},
         2,
         "--listen needs a port from 1 to 65535 (or 0: any free one), not 'http'"},
        {{"serve", "--db", db, "--listen", "127.0.0.1:0", "--threads", "lots"},
         2,
         "--threads needs a whole number from 1 to 1024, not 'lots'"},
        {{"serve", "--db", db, "--listen", "127.0.0.1:0", "--max-calls-per-user", "0"},
         2,
         "--max-calls-per-user needs a whole number from 1 to 1024, not '0'"},
        {{"serve", "--db", db, "--listen", "127.0.0.1:0", "--memory-budget-mib", "8"},
         2,
         "--memory-budget-mib needs a whole number from 16 to 1048576, not '8'"},
        {{"serve", "--db", db, "--listen", "127.0.0.1:0", "--demo"},
         2,
         "unknown option --demo for serve"},
        {{"serve", "--db", db, "--listen"}, 2, "--listen needs a value (HOST:PORT)"},
        {{"serve", "--db", db, "stray"}, 2, "unexpected argument 'stray'"},
        {{"serve", "--db", db, "--listen", "127.0.0.1:0", "--trusted-proxy", "10.0.0.5,proxy"},
         2,
         "--trusted-proxy needs IP addresses, not 'proxy'"},
        {{"add-user", "--db", db, "--user", "P", "--companies", "1,40000"},
         2,
         "--companies needs company codes from 1 to 32767 separated by commas, not '40000'"},
        {{"add-user", "--db", db, "--user", "P", "--companies", "1,9"},
         2,
         "--companies: no company 9 in the database (it has 1, 2, 3)"},
        {{"unlock", "--db", db}, 2, "unlock needs --user CODE or --address ADDR"},
        {{"add-user", "--db", db, "--user", "TOOLONGNAME"},
         2,
         "--user needs a user code of 1 to 8 characters, not 'TOOLONGNAME'"},
        {{"passwd", "--db", db, "--user", "   "},
         2,
         "--user needs a user code of 1 to 8 characters, not '   '"},
        {{"unlock", "--db", db, "--user", "TOOLONGNAME"},
         2,
         "--user needs a user code of 1 to 8 characters, not 'TOOLONGNAME'"},
        {{"add-user", "--db", db, "--user", "P", "--type", "UU"},
         2,
         "--type needs one character, not 'UU'"},
        {{"init", "--db", "tarvel.sqlite"},
         2,
         "--db needs sqlite:PATH or postgresql://USER@HOST[:PORT]/NAME, not 'tarvel.sqlite'"},
        {{"serve", "--db", "mysql://x", "--listen", "127.0.0.1:0"},
         2,
         "--db needs sqlite:PATH or postgresql://USER@HOST[:PORT]/NAME, not 'mysql://x'"},
        {{"init", "--db", "sqlite:"}, 2, "--db sqlite: needs the path of the database file"},
        {{"serve", "--db", db, "--listen", ":18950"}, 2, "--listen needs HOST:PORT, not ':18950'"},
        {{"serve", "--db", "postgresql://tarvel:secret@127.0.0.1/tarvel", "--listen",
          "127.0.0.1:0"},
         2,
         "--db: no password in the address"},
        {{"serve", "--db", "sqlite:" + folder + "/missing.sqlite", "--listen", "127.0.0.1:0"},
         1,
         "does not exist, nor its folder " + folder +
             ": create the folder, then the database with tarvel-appserver init"},
        {{"serve", "--db", "sqlite:" + testing::TempDir() + "tarvel-none.sqlite", "--listen",
          "127.0.0.1:0"},
         1,
         "tarvel-none.sqlite does not exist: create it with tarvel-appserver init"},
        {{"init", "--db", "sqlite:" + folder + "/new.sqlite"},
         1,
         "the folder " + folder + " does not exist (init creates only the file)"},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    if (backend() == Backend::Postgres)
        all.push_back({{"serve", "--db", db + "_missing", "--listen", "127.0.0.1:0"},
                       1,
                       "does not exist (create it with " +
                           createdbLine(db.substr(db.rfind('/') + 1) + "_missing") +
                           ", then run tarvel-appserver init)"});
    for (const Case &c : all) {
        std::string shown;
        for (const std::string &arg : c.args)
            shown += " " + arg;
        const Finished run = runAppserver(c.args, "secreto\n");
        EXPECT_EQ(run.exitCode, c.exitCode) << shown << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << shown << "\n" << run.output;
        const bool refusedValue =
            c.says.rfind("--companies:", 0) == 0 || c.says.rfind("--db:", 0) == 0;
        EXPECT_EQ(run.output.find("usage:\n  tarvel-appserver ") != std::string::npos,
                  c.exitCode == 2 && !refusedValue)
            << shown << "\n"
            << run.output;
        EXPECT_EQ(run.output.find("secreto"), std::string::npos) << shown;
    }
    EXPECT_FALSE(std::filesystem::exists(folder)) << "nothing creates a missing folder";
}

TEST(CommandLineTest, HelpAndVersionListEveryOptionAndVariable)
{
    const Finished help = runAppserver({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char *named : {"init",
                              "serve",
                              "add-user",
                              "passwd",
                              "unlock",
                              "--db",
                              "--demo",
                              "--listen",
                              "--cert",
                              "--key",
                              "--threads",
                              "--max-clients",
                              "--max-connections-per-address",
                              "--max-calls-per-session",
                              "--max-calls-per-user",
                              "--max-queued-per-user",
                              "--max-rows",
                              "--max-answer-mib",
                              "--memory-budget-mib",
                              "--trusted-proxy",
                              "--user",
                              "--type",
                              "--companies",
                              "--address",
                              "--version",
                              "TARVEL_DEMO_PASSWORD",
                              "TARVEL_PASSWORD",
                              "PGPASSWORD",
                              "PGPASSFILE",
                              "TARVEL_PG_READER_ROLE",
                              "TARVEL_PG_READER_PASSWORD",
                              "TARVEL_PG_READER_URL",
                              "Exit status",
                              "SIGTERM"})
        EXPECT_NE(help.output.find(named), std::string::npos) << named;
    const Finished version = runAppserver({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output.rfind("tarvel-appserver ", 0), 0u) << version.output;
    EXPECT_EQ(runAppserver({"serve", "--help"}).exitCode, 0);
}

// The usage names the program as it was started, not a fixed name.
TEST(CommandLineTest, UsageShowsTheProgramsOwnName)
{
    const std::string link = testing::TempDir() + "tarvel-own-name-" + std::to_string(getpid());
    std::filesystem::remove(link);
    std::filesystem::create_symlink(appserverProgram(), link);
    Child child = spawn(link, {"serve"});
    const std::string output = readOutput(child.output);
    close(child.output);
    waitpid(child.pid, nullptr, 0);
    std::filesystem::remove(link);
    const std::string name = std::filesystem::path(link).filename().string();
    EXPECT_NE(output.find(name + ": serve needs --listen"), std::string::npos) << output;
    EXPECT_NE(output.find("  " + name + " serve --db URL"), std::string::npos) << output;
}

} // namespace
} // namespace tarvel::appserver::test
