// One user floods a running tarvel-appserver with slow statements while another user reads:
// the flooding user's calls, each on a connection of its own, are sent again as soon as they
// are answered; the other user's light read is timed, one after another with a short pause.
// Prints the read's p50, p99 and max and the flood's answers by status.
//
// FairBench --server 127.0.0.1:PORT --flooder USER --reader USER [--flood 16] [--seconds 30]
// The passwords of both users come from TARVEL_DEMO_PASSWORD.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Runs into the 10 s limit on both engines.
const char *const kSlow = "SELECT count(*) FROM NM_DRDOC a, NM_DRDOC b, NM_DRDOC c, NM_DRDOC d";
const char *const kLight = "SELECT count(*) FROM NM_DCADO";
constexpr std::chrono::milliseconds kPause{20}; // between two reads
constexpr std::chrono::seconds kFloodFirst{2};  // the flood is in place before reads are timed
constexpr std::chrono::milliseconds kAim{100};  // the aim for a read

struct Options
{
    std::string host = "127.0.0.1";
    int port = 0;
    std::string flooder;
    std::string reader;
    int flood = 16;
    int seconds = 30;
};

[[noreturn]] void usage(const char *message)
{
    std::fprintf(stderr,
                 "FairBench: %s\nusage: FairBench --server HOST:PORT --flooder USER --reader USER "
                 "[--flood 16] [--seconds 30]\n",
                 message);
    std::exit(2);
}

Options parse(int argc, char **argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--server") {
            const auto colon = value.rfind(':');
            if (colon == std::string::npos)
                usage("--server needs HOST:PORT");
            options.host = value.substr(0, colon);
            options.port = std::atoi(value.c_str() + colon + 1);
        } else if (name == "--flooder") {
            options.flooder = value;
        } else if (name == "--reader") {
            options.reader = value;
        } else if (name == "--flood") {
            options.flood = std::clamp(std::atoi(value.c_str()), 1, 1024);
        } else if (name == "--seconds") {
            options.seconds = std::clamp(std::atoi(value.c_str()), 1, 600);
        } else {
            usage(("unknown option " + name).c_str());
        }
    }
    if (options.port <= 0 || options.flooder.empty() || options.reader.empty())
        usage("--server, --flooder and --reader are needed");
    return options;
}

std::unique_ptr<httplib::Client> connect(const Options &options)
{
    auto http = std::make_unique<httplib::Client>(options.host, options.port);
    http->set_keep_alive(true);
    http->set_tcp_nodelay(true);
    http->set_read_timeout(60, 0);
    return http;
}

std::string login(const Options &options, const std::string &user)
{
    const char *password = std::getenv("TARVEL_DEMO_PASSWORD");
    const auto answer = connect(options)->Post(
        "/v1/login", json{{"user", user}, {"password", password ? password : ""}}.dump(),
        "application/json");
    if (!answer || answer->status != 200)
        usage(("cannot log in as " + user).c_str());
    return json::parse(answer->body).at("token");
}

// The status of a records call, 0 when it got no answer.
int records(httplib::Client &http, const std::string &token, const char *text)
{
    const auto answer = http.Post(
        "/v1/providers/DtsPTemporal/records", {{"Authorization", "Bearer " + token}},
        json{{"commandText", text}, {"params", json::array()}}.dump(), "application/json");
    return answer ? answer->status : 0;
}

double percentile(std::vector<double> sorted, double share)
{
    if (sorted.empty())
        return 0;
    const auto index = static_cast<std::size_t>(share * static_cast<double>(sorted.size() - 1));
    return sorted[index];
}

} // namespace

int main(int argc, char **argv)
{
    const Options options = parse(argc, argv);
    const std::string flooderToken = login(options, options.flooder);
    const std::string readerToken = login(options, options.reader);
    const auto end = Clock::now() + kFloodFirst + std::chrono::seconds(options.seconds);

    std::mutex mutex;
    std::map<int, int> floodAnswers; // status → count
    std::vector<std::thread> flood;
    for (int i = 0; i < options.flood; ++i)
        flood.emplace_back([&] {
            const auto http = connect(options);
            while (Clock::now() < end) {
                const int status = records(*http, flooderToken, kSlow);
                std::lock_guard lock(mutex);
                ++floodAnswers[status];
            }
        });

    std::this_thread::sleep_for(kFloodFirst);
    const auto http = connect(options);
    std::vector<double> millis;
    int readErrors = 0;
    std::string slowReads; // past the aim: when, how long
    const auto timed = Clock::now();
    while (Clock::now() < end) {
        const auto started = Clock::now();
        const int status = records(*http, readerToken, kLight);
        const std::chrono::duration<double, std::milli> took = Clock::now() - started;
        if (status == 200)
            millis.push_back(took.count());
        else
            ++readErrors;
        if (took > kAim || status != 200) {
            const std::chrono::duration<double> at = started - timed;
            char text[64];
            std::snprintf(text, sizeof text, " %.1f s: %.0f ms (%d);", at.count(), took.count(),
                          status);
            slowReads += text;
        }
        std::this_thread::sleep_for(kPause);
    }
    for (std::thread &thread : flood)
        thread.join();

    std::sort(millis.begin(), millis.end());
    std::printf("reads of %s while %s floods with %d slow statements, %d s:\n",
                options.reader.c_str(), options.flooder.c_str(), options.flood, options.seconds);
    std::printf("  answered %zu, errors %d, p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", millis.size(),
                readErrors, percentile(millis, 0.50), percentile(millis, 0.99),
                millis.empty() ? 0.0 : millis.back());
    std::printf("  reads past %lld ms or failed:%s\n", static_cast<long long>(kAim.count()),
                slowReads.empty() ? " none" : slowReads.c_str());
    std::printf("  flood answers:");
    for (const auto &[status, count] : floodAnswers)
        std::printf(" %d: %d", status, count);
    std::printf("\n");
    return 0;
}
