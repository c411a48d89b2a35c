// Many clients at once against a running tarvel-appserver on loopback: each logs in, then
// repeats the calls the window makes (a records open of company 1's relations — about 1,000 rows
// on load.sh's database —, a single-row re-query, the company switch's method, a small apply of
// its own note) on one kept-alive connection until the time is up. Prints the
// clients served, and per kind of call the answers, errors, p50 and p99.
//
// LoadBench --server 127.0.0.1:PORT [--clients 50] [--seconds 20] [--calls N] [--users PREFIX]
//           [--slow 0] [--pid SERVER_PID]
// --calls N ends each client after N calls besides its login (default: only the time bounds it).
// --users LD makes client i log in as LD001, LD002, ... from an address of its own (sent as
// X-Forwarded-For, for a server that trusts 127.0.0.1 as its proxy), as clerks at their own
// desks would; without it every client is DEMO from 127.0.0.1, whom the login throttling lets
// in only a few at a time. --slow N adds N connections that send a request's header one line a
// second. The password (of DEMO and of the --users users) comes from TARVEL_DEMO_PASSWORD.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kMaxClients = 2048;
constexpr int kMaxSeconds = 300;

struct Options
{
    std::string host = "127.0.0.1";
    int port = 0;
    int clients = 50;
    int seconds = 20;
    int calls = 0;     // per client besides the login; 0: until the time is up
    std::string users; // prefix of the clients' own user codes; empty: all DEMO
    int slow = 0;
    int pid = 0; // the server's, to sample its memory and descriptors
};

enum Kind { Login, Records, Requery, Method, Apply, KindCount };
const char *const kKindNames[] = {"login", "records (DtsPNmDrdoc, company 1)",
                                  "re-query (DtsPEmpleado, one employee)",
                                  "method (BuscarPathProgramaArreglo)", "apply (GN_NOTAS, modify)"};

struct Tally
{
    std::vector<double> micros; // answered calls
    int errors = 0;             // no answer or a status other than 200
};

struct ClientResult
{
    Tally kinds[KindCount];
    bool served = false; // logged in and got at least one other answer
};

struct Peak
{
    long rssKiB = 0;
    long hwmKiB = 0;
    int descriptors = 0;
};

class ServerSampler
{
public:
    explicit ServerSampler(int pid)
        : m_pid(pid)
    {
        if (m_pid > 0)
            m_thread = std::thread([this] { run(); });
    }
    ~ServerSampler() { stop(); }
    void stop()
    {
        m_done = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    Peak peak() const { return m_peak; }
    Peak now() const { return sample(); }

private:
    Peak sample() const
    {
        Peak p;
        const std::string base = "/proc/" + std::to_string(m_pid);
        std::ifstream status(base + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0)
                p.rssKiB = std::atol(line.c_str() + 6);
            if (line.rfind("VmHWM:", 0) == 0)
                p.hwmKiB = std::atol(line.c_str() + 6);
        }
        std::error_code error;
        for (auto it = std::filesystem::directory_iterator(base + "/fd", error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error))
            ++p.descriptors;
        return p;
    }
    void run()
    {
        while (!m_done) {
            const Peak p = sample();
            m_peak.rssKiB = std::max(m_peak.rssKiB, p.rssKiB);
            m_peak.hwmKiB = std::max(m_peak.hwmKiB, p.hwmKiB);
            m_peak.descriptors = std::max(m_peak.descriptors, p.descriptors);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    int m_pid;
    std::atomic<bool> m_done = false;
    Peak m_peak;
    std::thread m_thread;
};

Options parse(int argc, char **argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--server") {
            const auto colon = value.rfind(':');
            o.host = value.substr(0, colon);
            o.port = std::atoi(value.c_str() + colon + 1);
        } else if (name == "--clients") {
            o.clients = std::atoi(value.c_str());
        } else if (name == "--seconds") {
            o.seconds = std::atoi(value.c_str());
        } else if (name == "--calls") {
            o.calls = std::atoi(value.c_str());
        } else if (name == "--users") {
            o.users = value;
        } else if (name == "--slow") {
            o.slow = std::atoi(value.c_str());
        } else if (name == "--pid") {
            o.pid = std::atoi(value.c_str());
        } else {
            throw std::invalid_argument("unknown option " + name);
        }
    }
    if (o.host != "127.0.0.1" && o.host != "localhost")
        throw std::invalid_argument(
            "LoadBench runs against loopback only (--server 127.0.0.1:PORT)");
    if (o.port <= 0)
        throw std::invalid_argument("--server 127.0.0.1:PORT is required");
    if (o.clients < 1 || o.clients > kMaxClients)
        throw std::invalid_argument("--clients must be 1.." + std::to_string(kMaxClients));
    if (o.slow < 0 || o.slow > kMaxClients)
        throw std::invalid_argument("--slow must be 0.." + std::to_string(kMaxClients));
    if (o.calls < 0)
        throw std::invalid_argument("--calls must be 0 or more");
    if (!o.users.empty() && (o.users.size() > 4 || o.clients > 999))
        throw std::invalid_argument("--users takes a prefix of at most 4 characters and at most "
                                    "999 clients (user codes have 8 characters)");
    if (o.seconds < 1 || o.seconds > kMaxSeconds)
        throw std::invalid_argument("--seconds must be 1.." + std::to_string(kMaxSeconds));
    return o;
}

class LoadClient
{
public:
    LoadClient(const Options &options, int index)
        : m_http(options.host, options.port)
        , m_index(index)
        , m_calls(options.calls)
    {
        if (!options.users.empty()) {
            char code[16];
            std::snprintf(code, sizeof code, "%s%03d", options.users.c_str(), index + 1);
            m_user = code;
            m_forwardedFor =
                "10.77." + std::to_string(index / 256) + "." + std::to_string(index % 256);
        }
        m_http.set_keep_alive(true);
        m_http.set_tcp_nodelay(true);
        m_http.set_connection_timeout(options.seconds + 10, 0);
        m_http.set_read_timeout(options.seconds + 10, 0);
        m_http.set_write_timeout(options.seconds + 10, 0);
    }

    void run(Clock::time_point until, const std::string &password, ClientResult &result)
    {
        const json login =
            call(Login, "/v1/login", {{"user", m_user}, {"password", password}}, result);
        if (!login.contains("token"))
            return;
        m_token = login["token"];
        for (int round = 0; Clock::now() < until && (m_calls == 0 || round < m_calls); ++round) {
            const Kind kind = static_cast<Kind>(Records + round % (KindCount - Records));
            if (!call(kind, pathOf(kind), bodyOf(kind), result).is_discarded())
                result.served = true;
        }
    }

private:
    static const char *pathOf(Kind kind)
    {
        switch (kind) {
        case Records:
            return "/v1/providers/DtsPNmDrdoc/records";
        case Requery:
            return "/v1/providers/DtsPEmpleado/records";
        case Method:
            return "/v1/methods/BuscarPathProgramaArreglo";
        default:
            return "/v1/providers/DtsPNotas/apply";
        }
    }

    json bodyOf(Kind kind)
    {
        switch (kind) {
        case Records:
            return {{"commandText", "SELECT * FROM NM_DRDOC WHERE COD_EMPR = :PCODEMPR"},
                    {"params", {{{"name", "PCODEMPR"}, {"type", "smallint"}, {"value", 1}}}}};
        case Requery:
            return {{"commandText", "select cod_empl, nom_empl, ape_empl from bi_emple "
                                    "where cod_empr = :pcodempr and cod_empl = :pcodempl"},
                    {"params",
                     {{{"name", "pcodempr"}, {"type", "smallint"}, {"value", 1}},
                      {{"name", "pcodempl"}, {"type", "float"}, {"value", 79845123}}}}};
        case Method:
            return {{"args",
                     {{"\"ZNmContr\",\"ZBiEmple\",\"ZNmDcado\""}, nullptr, "A", m_user, nullptr}}};
        default:
            return applyBody();
        }
    }

    // The client's own note: inserted once, then its text changed on every apply.
    json applyBody()
    {
        const json key = {{"COD_EMPR", 1},
                          {"FORMA", "LoadBench"},
                          {"CAMPO", "cliente " + std::to_string(m_index)},
                          {"LLAVE", "nota"}};
        json change;
        json fresh = key;
        fresh["NOTA"] = "nota " + std::to_string(++m_applies);
        fresh["ACT_USUA"] = m_user;
        if (m_lastNote.empty()) {
            change = {{"op", "insert"}, {"new", fresh}};
        } else {
            json old = key;
            old["NOTA"] = m_lastNote;
            old["ACT_USUA"] = m_user;
            old["ACT_HORA"] = nullptr; // an update names every compared field's old value
            change = {{"op", "modify"}, {"old", old}, {"new", fresh}};
        }
        m_pendingNote = fresh["NOTA"];
        return {{"applyId", "load-" + std::to_string(m_index) + "-" + std::to_string(m_applies) +
                                "-" + std::to_string(Clock::now().time_since_epoch().count())},
                {"maxErrors", 0},
                {"delta", json::array({change})}};
    }

    json call(Kind kind, const char *path, const json &body, ClientResult &result)
    {
        httplib::Headers headers;
        if (!m_token.empty())
            headers.emplace("Authorization", "Bearer " + m_token);
        if (!m_forwardedFor.empty())
            headers.emplace("X-Forwarded-For", m_forwardedFor);
        const auto started = Clock::now();
        const auto answer = m_http.Post(path, headers, body.dump(), "application/json");
        const double micros =
            std::chrono::duration<double, std::micro>(Clock::now() - started).count();
        Tally &tally = result.kinds[kind];
        if (!answer || answer->status != 200) {
            ++tally.errors;
            return json::value_t::discarded;
        }
        json parsed = json::parse(answer->body, nullptr, false);
        // A cut answer, or one whose stream ended with the in-band error, is no answer.
        if (parsed.is_discarded() || (parsed.is_object() && parsed.contains("error"))) {
            ++tally.errors;
            return json::value_t::discarded;
        }
        if (kind == Apply) {
            if (!parsed.value("applied", false)) {
                ++tally.errors;
                return json::value_t::discarded;
            }
            m_lastNote = m_pendingNote;
        }
        tally.micros.push_back(micros);
        return parsed;
    }

    httplib::Client m_http;
    int m_index;
    int m_calls;
    std::string m_user = "DEMO";
    std::string m_forwardedFor;
    std::string m_token;
    int m_applies = 0;
    std::string m_lastNote;
    std::string m_pendingNote;
};

// A client that sends its request's header one line a second, reconnecting when cut off.
void dribble(const Options &options, Clock::time_point until)
{
    while (Clock::now() < until) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(options.port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool open =
            fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        std::string line = "POST /v1/login HTTP/1.1\r\n";
        for (int n = 0; open && Clock::now() < until; ++n) {
            open = send(fd, line.data(), line.size(), MSG_NOSIGNAL) ==
                   static_cast<ssize_t>(line.size());
            line = "X-Slow-" + std::to_string(n) + ": x\r\n";
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        if (fd >= 0)
            close(fd);
    }
}

double percentile(std::vector<double> &values, double p)
{
    if (values.empty())
        return 0;
    const std::size_t at = std::min(
        values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<long>(at), values.end());
    return values[at];
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    try {
        options = parse(argc, argv);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "LoadBench: %s\n", error.what());
        return 2;
    }
    const char *password = std::getenv("TARVEL_DEMO_PASSWORD");
    if (!password || !*password) {
        std::fprintf(stderr, "LoadBench: set TARVEL_DEMO_PASSWORD\n");
        return 2;
    }
    ServerSampler sampler(options.pid);
    const Peak before = sampler.now();
    std::vector<ClientResult> results(static_cast<std::size_t>(options.clients));
    std::vector<std::thread> threads;
    const auto started = Clock::now();
    const auto until = started + std::chrono::seconds(options.seconds);
    for (int i = 0; i < options.slow; ++i)
        threads.emplace_back([&] { dribble(options, until); });
    if (options.slow > 0) // the slow ones connect first
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < options.clients; ++i)
        threads.emplace_back([&, i] {
            LoadClient client(options, i);
            client.run(until, password, results[static_cast<std::size_t>(i)]);
        });
    for (std::thread &thread : threads)
        thread.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    sampler.stop();

    int served = 0;
    Tally all[KindCount];
    for (const ClientResult &result : results) {
        served += result.served ? 1 : 0;
        for (int k = 0; k < KindCount; ++k) {
            all[k].errors += result.kinds[k].errors;
            all[k].micros.insert(all[k].micros.end(), result.kinds[k].micros.begin(),
                                 result.kinds[k].micros.end());
        }
    }
    std::printf("clients %d (and %d slow), %d s asked, %.1f s taken: %d served, %d never "
                "answered\n",
                options.clients, options.slow, options.seconds, elapsed, served,
                options.clients - served);
    std::printf("| call | answers | per second | errors | p50 ms | p99 ms |\n"
                "|---|---:|---:|---:|---:|---:|\n");
    for (int k = 0; k < KindCount; ++k) {
        std::printf("| %s | %zu | %.0f | %d | %.2f | %.2f |\n", kKindNames[k], all[k].micros.size(),
                    all[k].micros.size() / elapsed, all[k].errors,
                    percentile(all[k].micros, 0.50) / 1000.0,
                    percentile(all[k].micros, 0.99) / 1000.0);
    }
    if (options.pid > 0) {
        const Peak peak = sampler.peak();
        std::printf("server: descriptors %d before, at most %d during; resident memory %.0f MiB "
                    "before, at most %.0f MiB during (VmHWM %.0f MiB)\n",
                    before.descriptors, peak.descriptors, before.rssKiB / 1024.0,
                    peak.rssKiB / 1024.0, peak.hwmKiB / 1024.0);
    }
    return 0;
}
