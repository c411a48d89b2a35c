// The tarvel-appserver program itself: init, add-user with the password on standard input,
// serve on loopback, and its refusals.
#include "ServerFixture.h"

#include "appserver/DemoData.h"

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvel::appserver::test {
namespace {

struct Child
{
    pid_t pid = -1;
    int output = -1; // standard output and error together
};

Child spawn(const std::vector<std::string> &args, int *input = nullptr)
{
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        close(in[1]);
        close(out[0]);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(TARVEL_APPSERVER_EXE));
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        execv(TARVEL_APPSERVER_EXE, argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (input)
        *input = in[1];
    else
        close(in[1]);
    return {pid, out[0]};
}

// Reads what the child writes until `until` appears, the child closes its output or a
// generous guard deadline passes.
std::string readOutput(int fd, const std::string &until = {})
{
    std::string text;
    char buffer[4096];
    for (int waited = 0; waited < 600; ++waited) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, n);
        if (!until.empty() && text.find(until) != std::string::npos && text.back() == '\n')
            break;
    }
    return text;
}

struct Finished
{
    int exitCode;
    std::string output;
};

Finished run(const std::vector<std::string> &args, const std::string &input = {})
{
    int stdinFd = -1;
    Child child = spawn(args, &stdinFd);
    if (!input.empty() && write(stdinFd, input.data(), input.size()) < 0)
        throw std::runtime_error("write failed");
    close(stdinFd);
    std::string output = readOutput(child.output);
    close(child.output);
    int status = 0;
    waitpid(child.pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Ends a server child that a failed assertion left behind.
struct ChildGuard
{
    Child &child;
    ~ChildGuard()
    {
        if (child.pid <= 0)
            return;
        kill(child.pid, SIGKILL);
        waitpid(child.pid, nullptr, 0);
        close(child.output);
    }
};

int portFrom(const std::string &output)
{
    const auto colon = output.find(':', output.find("listening on"));
    return colon == std::string::npos ? 0 : std::atoi(output.c_str() + colon + 1);
}

TEST(CommandLineTest, InitAddUserAndServe)
{
    demoPassword();
    TestDatabase database;
    const Finished init = run({"init", "--db", database.url(), "--demo"});
    ASSERT_EQ(init.exitCode, 0) << init.output;
    EXPECT_EQ(init.output.find(demoPassword()), std::string::npos);

    const Finished added = run({"add-user", "--db", database.url(), "--user", "PROFE", "--type",
                                "U", "--companies", "1,2"},
                               "clave de profe\n");
    ASSERT_EQ(added.exitCode, 0) << added.output;
    EXPECT_EQ(added.output.find("clave de profe"), std::string::npos);

    Child server = spawn({"serve", "--db", database.url(), "--listen", "127.0.0.1:0"});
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
    const Finished first = run({"init", "--db", database.url(), "--demo"});
    const Finished second = run({"init", "--db", database.url(), "--demo"});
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

TEST(CommandLineTest, Refusals)
{
    TestDatabase database;
    ASSERT_EQ(run({"init", "--db", database.url()}).exitCode, 0);
    const Finished open = run({"serve", "--db", database.url(), "--listen", "0.0.0.0:0"});
    EXPECT_NE(open.exitCode, 0);
    EXPECT_NE(open.output.find("--cert"), std::string::npos) << open.output;
    EXPECT_EQ(run({"init"}).exitCode, 2);
    EXPECT_EQ(run({"frobnicate", "--db", database.url()}).exitCode, 2);
    EXPECT_NE(run({"add-user", "--db", database.url(), "--user", "X"}, "\n").exitCode, 0)
        << "an empty password is refused";
}

} // namespace
} // namespace tarvel::appserver::test
