// The tarvel-appserver program itself: init, add-user with the password on standard input,
// serve on loopback, and its refusals.
#include "ServerFixture.h"
#include "ServerProcess.h"

#include "appserver/DemoData.h"

#include <csignal>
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

TEST(CommandLineTest, GeneratedDemoPasswordIsShownOnce)
{
    TestDatabase database;
    const std::string saved = demoPassword();
    unsetenv("TARVEL_DEMO_PASSWORD");
    const char *general = std::getenv("TARVEL_PASSWORD");
    const std::string savedGeneral = general ? general : "";
    unsetenv("TARVEL_PASSWORD");
    const Finished first = runAppserver({"init", "--db", database.url(), "--demo"});
    const Finished second = runAppserver({"init", "--db", database.url(), "--demo"});
    setenv("TARVEL_DEMO_PASSWORD", saved.c_str(), 1);
    if (general)
        setenv("TARVEL_PASSWORD", savedGeneral.c_str(), 1);
    ASSERT_EQ(first.exitCode, 0) << first.output;
    const auto at = first.output.find("password ");
    ASSERT_NE(at, std::string::npos) << first.output;
    const std::string password = first.output.substr(at + 9, 16);
    EXPECT_EQ(second.output.find(password), std::string::npos);

    auto service = Service::open(database.url());
    const Response login =
        service->handle({"/v1/login", "", {{"user", "DEMO"}, {"password", password}}});
    EXPECT_EQ(login.status, 200) << first.output;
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
    EXPECT_EQ(runAppserver({"init"}).exitCode, 2);
    EXPECT_EQ(runAppserver({"frobnicate", "--db", database.url()}).exitCode, 2);
    EXPECT_NE(runAppserver({"add-user", "--db", database.url(), "--user", "X"}, "\n").exitCode, 0)
        << "an empty password is refused";
}

} // namespace
} // namespace tarvel::appserver::test
