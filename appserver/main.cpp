// tarvel-appserver: init, serve, add-user and unlock over the TarvelAppService library.
#include "appserver/ClientAddress.h"
#include "appserver/HttpServer.h"
#include "appserver/Service.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace tarvel::appserver;

constexpr const char *kUsage =
    "usage:\n"
    "  tarvel-appserver init --db URL [--demo]\n"
    "  tarvel-appserver serve --db URL --listen HOST:PORT [--cert FILE --key FILE] [--threads N]\n"
    "                         [--max-clients N] [--max-rows N] [--max-answer-mib N]\n"
    "                         [--trusted-proxy ADDR[,ADDR...]]\n"
    "  tarvel-appserver add-user --db URL --user CODE [--type T] [--companies 1,2]\n"
    "  tarvel-appserver unlock --db URL (--user CODE | --address ADDR)\n"
    "URL is sqlite:PATH or postgresql://...; add-user reads the password from standard input.\n"
    "--trusted-proxy: X-Forwarded-For is believed only from these addresses.\n"
    "unlock lifts the lock that failed logins put on a user or a client address.\n";

struct Options
{
    std::string command;
    std::map<std::string, std::string> values;
    bool has(const std::string &name) const { return values.count(name) != 0; }
    std::string get(const std::string &name, const std::string &fallback = {}) const
    {
        const auto found = values.find(name);
        return found == values.end() ? fallback : found->second;
    }
};

Options parseOptions(int argc, char **argv)
{
    if (argc < 2)
        throw std::invalid_argument("no command given");
    Options options{argv[1], {}};
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0)
            throw std::invalid_argument("unexpected argument " + arg);
        const std::string name = arg.substr(2);
        if (name == "demo") {
            options.values[name] = "1";
        } else if (i + 1 < argc) {
            options.values[name] = argv[++i];
        } else {
            throw std::invalid_argument("--" + name + " needs a value");
        }
    }
    return options;
}

std::string required(const Options &options, const std::string &name)
{
    if (!options.has(name))
        throw std::invalid_argument("--" + name + " is required");
    return options.get(name);
}

std::vector<int> companyList(const std::string &text)
{
    std::vector<int> companies;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        companies.push_back(std::stoi(text.substr(start, end - start)));
        start = end + 1;
    }
    return companies;
}

std::string readPassword()
{
    const bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::fputs("Password: ", stderr);
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string password;
    std::getline(std::cin, password);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fputs("\n", stderr);
    }
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    return password;
}

std::size_t positiveNumber(const Options &options, const std::string &name)
{
    const std::string text = options.get(name);
    std::size_t used = 0;
    unsigned long long number = 0;
    try {
        number = std::stoull(text, &used);
    } catch (const std::exception &) {
        used = 0;
    }
    if (used == 0 || used != text.size() || number == 0 || number > (1ull << 40))
        throw std::invalid_argument("--" + name + " needs a positive whole number");
    return static_cast<std::size_t>(number);
}

void splitHostPort(const std::string &listen, std::string &host, int &port)
{
    const auto colon = listen.rfind(':');
    if (colon == std::string::npos)
        throw std::invalid_argument("--listen needs HOST:PORT");
    host = listen.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    port = std::stoi(listen.substr(colon + 1));
}

int serve(const Options &options)
{
    HttpServerOptions http;
    splitHostPort(required(options, "listen"), http.host, http.port);
    http.certFile = options.get("cert");
    http.keyFile = options.get("key");
    if (options.has("threads"))
        http.threads = std::stoi(options.get("threads"));
    if (options.has("max-clients"))
        http.maxClients = std::stoi(options.get("max-clients"));
    http.trustedProxies = addressList(options.get("trusted-proxy"));

    // Block the stop signals before any thread starts, then wait for one of them here.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    RequestLimits limits;
    if (options.has("max-rows"))
        limits.maxRows = positiveNumber(options, "max-rows");
    if (options.has("max-answer-mib"))
        limits.maxAnswerBytes = positiveNumber(options, "max-answer-mib") << 20;

    auto service = Service::open(required(options, "db"));
    service->setLimits(limits);
    HttpServer server(*service, http);
    const int port = server.start();
    std::printf("tarvel-appserver listening on %s:%d (%s)\n", http.host.c_str(), port,
                server.isTls() ? "https" : "http");
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    return 0;
}

int unlock(const Options &options)
{
    const std::string user = options.get("user");
    const std::string address = options.get("address");
    if (user.empty() && address.empty())
        throw std::invalid_argument("unlock needs --user CODE or --address ADDR");
    const bool cleared = unlockLogin(required(options, "db"), user, address);
    std::string who = user.empty() ? std::string() : "user " + user;
    if (!address.empty())
        who += (who.empty() ? "address " : " and address ") + address;
    std::printf("%s %s\n", who.c_str(), cleared ? "unlocked" : "had no failed logins");
    return 0;
}

int run(const Options &options)
{
    if (options.command == "init") {
        initDatabase(required(options, "db"), options.has("demo"));
        std::printf("database ready\n");
        return 0;
    }
    if (options.command == "serve")
        return serve(options);
    if (options.command == "add-user") {
        const std::string db = required(options, "db");
        const std::string user = required(options, "user");
        addUser(db, user, options.get("type", "U"), readPassword(),
                companyList(options.get("companies")));
        std::printf("user %s stored\n", user.c_str());
        return 0;
    }
    if (options.command == "unlock")
        return unlock(options);
    throw std::invalid_argument("unknown command " + options.command);
}

} // namespace

int main(int argc, char **argv)
{
    try {
        return run(parseOptions(argc, argv));
    } catch (const std::invalid_argument &error) {
        std::fprintf(stderr, "tarvel-appserver: %s\n%s", error.what(), kUsage);
        return 2;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "tarvel-appserver: %s\n", error.what());
        return 1;
    }
}
