// tarvel-appserver: init, serve, add-user, passwd and unlock over the TarvelAppService library.
#include "appserver/ClientAddress.h"
#include "appserver/CommandLine.h"
#include "appserver/HttpServer.h"
#include "appserver/Service.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace tarvel::appserver;

// Prompt and line break go to stderr, which keeps stdout for the command's own result. At the end
// of input the line stays empty, which readPassword reports as an error.
std::string readLine(const std::string &prompt, bool terminal)
{
    termios saved{};
    if (terminal) {
        // Echo goes off before the prompt shows, so nothing typed at once is echoed.
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        std::fputs(prompt.c_str(), stderr);
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fputs("\n", stderr);
    }
    // Piped input may have Windows line ends; getline removes only the "\n", and the "\r" would
    // become part of the password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// The first line of standard input; on a terminal asked twice, without echo.
std::string readPassword(const std::string &user)
{
    const bool terminal = isatty(STDIN_FILENO);
    const std::string password = readLine("Password for " + user + ": ", terminal);
    // The terminal test comes first, so piped input needs to hold the password only once.
    if (terminal && readLine("Again: ", terminal) != password)
        throw std::runtime_error("the two passwords differ");
    if (password.empty())
        throw std::runtime_error("the password is empty");
    return password;
}

bool isIpAddress(const std::string &text)
{
    // The larger of the two address types, so either family fits; only the outcome counts.
    // inet_pton takes numeric addresses and looks up no names, so a host name is refused.
    in6_addr any{};
    return inet_pton(AF_INET, text.c_str(), &any) == 1 ||
           inet_pton(AF_INET6, text.c_str(), &any) == 1;
}

std::string database(const CommandLine &line)
{
    const std::string url = line.databaseUrl();
    checkNoPasswordInUrl(url);
    return url;
}

// After the stop signal: calls read whole get kStopGrace to be answered; whatever still holds
// on at kStopDeadline (a worker waiting in libpq on a hung database) ends with the process, as
// it does at a second signal.
constexpr std::chrono::seconds kStopGrace{5};
constexpr std::chrono::seconds kStopDeadline{8};
constexpr int kStoppedCuttingCalls = 3;

[[noreturn]] void exitCuttingCalls(const std::string &why)
{
    std::fprintf(stderr, "tarvel-appserver: %s: stopped, cutting the calls still running\n",
                 why.c_str());
    std::fflush(stdout);
    std::_Exit(kStoppedCuttingCalls);
}

// Waits for a second stop signal until `finished` is set or the deadline passes.
void watchStop(const sigset_t &signals, const std::atomic<bool> &finished)
{
    const auto deadline = std::chrono::steady_clock::now() + kStopDeadline;
    while (!finished) {
        if (std::chrono::steady_clock::now() >= deadline)
            exitCuttingCalls("still stopping after " + std::to_string(kStopDeadline.count()) +
                             " s");
        const timespec slice{0, 100'000'000};
        if (sigtimedwait(&signals, nullptr, &slice) > 0)
            exitCuttingCalls("a second stop signal");
    }
}

// 0 when every call read whole was answered, kStoppedCuttingCalls otherwise.
int stopServing(HttpServer &server, std::unique_ptr<Service> &service, const sigset_t &signals)
{
    std::atomic<bool> finished{false};
    std::thread watchdog([&] { watchStop(signals, finished); });
    const bool answeredAll = server.drain(kStopGrace);
    if (!answeredAll)
        std::fprintf(stderr, "tarvel-appserver: calls still running after %lld s are cut\n",
                     static_cast<long long>(kStopGrace.count()));
    server.stop();
    service.reset();
    finished = true;
    watchdog.join();
    return answeredAll ? 0 : kStoppedCuttingCalls;
}

int serve(const CommandLine &line)
{
    HttpServerOptions http;
    splitHostPort(line.required("listen"), http.host, http.port);
    http.certFile = line.get("cert");
    http.keyFile = line.get("key");
    if (line.has("threads"))
        http.threads = static_cast<int>(line.number("threads", 1, 1024));
    if (line.has("max-clients"))
        http.maxClients = static_cast<int>(line.number("max-clients", 1, 100000));
    if (line.has("max-connections-per-address"))
        http.maxConnectionsPerAddress =
            static_cast<int>(line.number("max-connections-per-address", 1, 100000));
    if (line.has("max-calls-per-session"))
        http.maxCallsPerSession = static_cast<int>(line.number("max-calls-per-session", 1, 1024));
    if (line.has("max-calls-per-user"))
        http.maxCallsPerUser = static_cast<int>(line.number("max-calls-per-user", 1, 1024));
    if (line.has("max-queued-per-user"))
        http.maxQueuedPerUser = static_cast<int>(line.number("max-queued-per-user", 1, 100000));
    http.trustedProxies = addressList(line.get("trusted-proxy"));
    for (const std::string &proxy : http.trustedProxies)
        if (!isIpAddress(proxy))
            throw UsageError("--trusted-proxy needs IP addresses, not '" + proxy + "'", "serve");
    RequestLimits limits;
    if (line.has("max-rows"))
        limits.maxRows = static_cast<std::size_t>(line.number("max-rows", 1, 1ll << 40));
    if (line.has("max-answer-mib"))
        limits.maxAnswerBytes = static_cast<std::size_t>(line.number("max-answer-mib", 1, 1 << 20))
                                << 20;
    if (line.has("memory-budget-mib"))
        limits.memoryBudgetBytes =
            static_cast<std::size_t>(line.number("memory-budget-mib", 16, 1 << 20)) << 20;
    const std::string url = database(line);

    // Block the stop signals before any thread starts, then wait for one of them here.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    auto service = Service::open(url);
    service->setLimits(limits);
    HttpServer server(*service, http);
    const int port = server.start();
    std::printf("tarvel-appserver listening on %s (%s)\n", joinHostPort(http.host, port).c_str(),
                server.isTls() ? "https" : "http");
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    return stopServing(server, service, signals);
}

int init(const CommandLine &line)
{
    const std::vector<std::string> warnings = initDatabase(database(line), line.has("demo"), [] {
        const std::string given = demoPasswordFromEnvironment();
        return given.empty() ? readPassword("the demo user DEMO") : given;
    });
    for (const std::string &warning : warnings)
        std::fprintf(stderr, "tarvel-appserver: warning: %s\n", warning.c_str());
    std::printf("database ready\n");
    return 0;
}

int addUserCommand(const CommandLine &line)
{
    const std::string url = database(line);
    const std::string user = line.userCode();
    const std::string type = line.userType();
    const std::vector<int> companies = companyList(line.get("companies"));
    try {
        addUser(url, user, type, readPassword(user), companies);
    } catch (const UnknownCompany &unknown) {
        throw RefusedValue(std::string("--companies: ") + unknown.what());
    }
    std::printf("user %s stored\n", user.c_str());
    return 0;
}

int passwd(const CommandLine &line)
{
    const std::string url = database(line);
    const std::string user = line.userCode();
    if (!changePassword(url, user, readPassword(user)))
        throw RefusedValue("--user: there is no user " + user +
                           " in the database (add it with add-user)");
    std::printf("password of %s changed\n", user.c_str());
    return 0;
}

int unlock(const CommandLine &line)
{
    const std::string url = database(line);
    const std::string user = line.has("user") ? line.userCode() : std::string();
    const std::string address = line.get("address");
    if (user.empty() && address.empty())
        throw UsageError("unlock needs --user CODE or --address ADDR", "unlock");
    const bool cleared = unlockLogin(url, user, address);
    std::string who = user.empty() ? std::string() : "user " + user;
    if (!address.empty())
        who += (who.empty() ? "address " : " and address ") + address;
    std::printf("%s %s\n", who.c_str(), cleared ? "unlocked" : "had no failed logins");
    return 0;
}

int run(const CommandLine &line)
{
    // Help and version come before the command, so they work without a database.
    if (line.help) {
        std::fputs(helpText(line.program).c_str(), stdout);
        return 0;
    }
    if (line.version) {
        std::printf("tarvel-appserver %s\n", TARVEL_VERSION);
        return 0;
    }
    if (line.command == "init")
        return init(line);
    if (line.command == "serve")
        return serve(line);
    if (line.command == "add-user")
        return addUserCommand(line);
    if (line.command == "passwd")
        return passwd(line);
    // Whatever is not matched above ends here, so a new command needs its own branch before this
    // line.
    return unlock(line);
}

} // namespace

// Returns 2 for wrong usage or a refused value and 1 for other failures; only wrong usage also
// prints the usage text. The std::exception handler stands last, as it would otherwise catch types
// derived from it first.
int main(int argc, char **argv)
{
    // Worked out before the try block because the handlers need it, and argc may be 0.
    const std::string program = programName(argc > 0 ? argv[0] : nullptr);
    try {
        return run(parseCommandLine(argc, argv));
    } catch (const UsageError &error) {
        std::fprintf(stderr, "%s: %s\n%s", program.c_str(), error.what(),
                     usageText(program, error.command()).c_str());
        return 2;
    } catch (const RefusedValue &error) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), error.what());
        return 2;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), error.what());
        return 1;
    }
}
