// The client's push parser (TJsonPushParser) against YAJL behind the same interface, on the
// records answer of every NM_DRDOC row from a running tarvel-appserver (bench/parser.sh).
//
//   ParserBench --server HOST:PORT [--samples 5] [--piece 16384]
//
// Built with TARVEL_BENCH_BOOST_JSON_INCLUDE (Boost 1.81's headers), Boost.JSON's resumable
// parser is measured too.
//
// In-process: the answer's text, read once, fed from memory in pieces of --piece bytes. Over
// HTTP: the records call itself, each piece fed as it arrives. Every parser drives the same SAX
// handler, which touches every value; the kinds take turns within a round, after a round that is
// not counted. Prints one line a figure: its median, min and max in ms over the samples, and the
// answer's size.
#include "bench/YajlPushParser.h"
#ifdef TARVEL_BENCH_BOOST_JSON
#include "bench/BoostJsonPushParser.h"

#include <boost/json/src.hpp> // Boost.JSON header-only, in this one unit
#endif
#include "platform/data/JsonPushParser.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

// Touches every value as a receiver would; the totals tell the parsers read the same answer.
struct TCountingSax
{
    std::size_t values = 0;
    std::size_t bytes = 0;
    std::size_t arrays = 0;
    double sum = 0;
    bool failed = false;

    bool null() { return add(0); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(std::int64_t value) { return add(double(value)); }
    bool number_unsigned(std::uint64_t value) { return add(double(value)); }
    bool number_float(double value, const std::string &) { return add(value); }
    bool string(std::string &text) { return add(double(text.size())); }
    bool binary(json::binary_t &) { return false; }
    bool key(std::string &text)
    {
        bytes += text.size();
        return true;
    }
    bool start_object(std::size_t) { return true; }
    bool end_object() { return true; }
    bool start_array(std::size_t)
    {
        ++arrays;
        return true;
    }
    bool end_array() { return true; }
    bool parse_error(std::size_t, const std::string &, const json::exception &)
    {
        failed = true;
        return false;
    }

    bool add(double value)
    {
        ++values;
        sum += value;
        return true;
    }
    std::string Totals() const
    {
        char line[128];
        std::snprintf(line, sizeof line, "%zu values, %zu lists, sum %.0f, keys %zu bytes%s",
                      values, arrays, sum, bytes, failed ? ", FAILED" : "");
        return line;
    }
};

// One parsing: a fresh parser and handler, fed by `source`; returns the handler's totals.
using Feeder = std::function<bool(const std::function<bool(std::string_view)> &)>;
template <template <typename> class Parser> std::string parseWith(const Feeder &source)
{
    TCountingSax sax;
    Parser<TCountingSax> parser(sax);
    const bool fed = source([&](std::string_view piece) { return parser.Feed(piece); });
    if (!parser.Finish() || !fed)
        sax.failed = true;
    return sax.Totals();
}

struct TOptions
{
    std::string host = "127.0.0.1";
    int port = 0;
    int samples = 5;
    std::size_t piece = 16384;
};

TOptions parseOptions(int argc, char **argv)
{
    TOptions options;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--server")) {
            const std::string address = argv[i + 1];
            const auto colon = address.rfind(':');
            options.host = address.substr(0, colon);
            options.port = std::atoi(address.c_str() + colon + 1);
        } else if (!std::strcmp(argv[i], "--samples")) {
            options.samples = std::atoi(argv[i + 1]);
        } else if (!std::strcmp(argv[i], "--piece")) {
            options.piece = std::size_t(std::atol(argv[i + 1]));
        }
    }
    if (options.port == 0 || options.samples < 1 || options.piece == 0) {
        std::fprintf(stderr, "usage: ParserBench --server HOST:PORT [--samples N] [--piece B]\n");
        std::exit(2);
    }
    return options;
}

class TRecordsCall
{
public:
    explicit TRecordsCall(const TOptions &options)
        : m_client(options.host, options.port)
    {
        m_client.set_read_timeout(120, 0);
        const char *password = std::getenv("TARVEL_DEMO_PASSWORD");
        const json login = {{"user", "DEMO"}, {"password", password ? password : "demo-bench"}};
        const auto answer = m_client.Post("/v1/login", login.dump(), "application/json");
        if (!answer || answer->status != 200) {
            std::fprintf(stderr, "the login failed\n");
            std::exit(1);
        }
        m_token = json::parse(answer->body).at("token").get<std::string>();
    }

    // The answer arrives piece by piece into `take`; false when the call or `take` failed.
    bool Stream(const std::function<bool(std::string_view)> &take)
    {
        httplib::Request request;
        request.method = "POST";
        request.path = "/v1/providers/DtsPNmDrdoc/records";
        request.headers = {{"Authorization", "Bearer " + m_token},
                           {"Content-Type", "application/json"}};
        request.body = json{{"commandText", "SELECT * FROM NM_DRDOC"}}.dump();
        int status = 0;
        request.response_handler = [&](const httplib::Response &answer) {
            status = answer.status;
            return status == 200;
        };
        request.content_receiver = [&](const char *data, size_t size, uint64_t, uint64_t) {
            return take(std::string_view(data, size));
        };
        return bool(m_client.send(request)) && status == 200;
    }

private:
    httplib::Client m_client;
    std::string m_token;
};

#ifdef TARVEL_BENCH_BOOST_JSON
// How many doubles, written as the server writes them (nlohmann's shortest round trip), Boost.JSON
// reads back otherwise than from_chars, which is exact: random values in +-1e7, random bit
// patterns, and amounts with two decimals.
void countInexactDoubles()
{
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> inRange(-1e7, 1e7);
    const std::function<double()> kinds[] = {
        [&] { return inRange(random); },
        [&] {
            const std::uint64_t bits = random();
            double value = 0;
            std::memcpy(&value, &bits, sizeof value);
            return std::isfinite(value) ? value : 1.0;
        },
        [&] { return double(std::int64_t(random() % 2000000000) - 1000000000) / 100; },
    };
    const char *names[] = {"values in +-1e7", "bit patterns", "amounts with cents"};
    for (int kind = 0; kind < 3; ++kind) {
        int inexact = 0;
        for (int i = 0; i < 1000000; ++i) {
            const std::string text = json(kinds[kind]()).dump();
            double exact = 0;
            std::from_chars(text.data(), text.data() + text.size(), exact);
            inexact += boost::json::parse(text).to_number<double>() != exact;
        }
        std::printf("Boost.JSON reads %d of 1000000 %s otherwise than from_chars\n", inexact,
                    names[kind]);
    }
}
#endif

double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    const TOptions options = parseOptions(argc, argv);
    TRecordsCall call(options);
    std::string text;
    if (!call.Stream([&](std::string_view piece) { return text.append(piece), true; })) {
        std::fprintf(stderr, "the records call failed\n");
        return 1;
    }
    const Feeder fromMemory = [&](const std::function<bool(std::string_view)> &feed) {
        for (std::size_t at = 0; at < text.size(); at += options.piece)
            if (!feed(std::string_view(text).substr(at, options.piece)))
                return false;
        return true;
    };
    const Feeder overHttp = [&](const std::function<bool(std::string_view)> &feed) {
        return call.Stream(feed);
    };

    struct TParser
    {
        const char *name;
        std::string (*parse)(const Feeder &);
    };
    const TParser parsers[] = {
        {"hand-written", parseWith<TJsonPushParser>},
        {"YAJL", parseWith<TYajlPushParser>},
#ifdef TARVEL_BENCH_BOOST_JSON
        {"Boost.JSON 1.81", parseWith<TBoostJsonPushParser>},
#endif
    };
    struct TKind
    {
        std::string name;
        std::function<std::string()> run;
    };
    std::vector<TKind> kinds;
    const auto addParsers = [&](const char *where, const Feeder &source) {
        for (const TParser &parser : parsers)
            kinds.push_back({std::string(where) + ", " + parser.name, [&source, &parser] {
                                 return parser.parse(source);
                             }});
    };
    addParsers("in-process", fromMemory);
    kinds.push_back(
        {"in-process, nlohmann sax_parse of the whole text (reference, not resumable)", [&] {
             TCountingSax sax;
             json::sax_parse(text, &sax);
             return sax.Totals();
         }});
    addParsers("over HTTP", overHttp);
    kinds.push_back({"over HTTP, the answer read and dropped (reference)", [&] {
                         return call.Stream([](std::string_view) { return true; }) ? "" : "FAILED";
                     }});
    std::map<std::string, std::vector<double>> times;
    std::map<std::string, std::string> totals;
    // Round 0 warms the heap and the connection up and is not counted.
    for (int round = 0; round <= options.samples; ++round) {
        for (const TKind &kind : kinds) {
            const auto start = Clock::now();
            totals[kind.name] = kind.run();
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (round > 0)
                times[kind.name].push_back(ms);
        }
    }
    std::printf("answer %zu bytes, pieces of %zu bytes in-process, %d samples\n", text.size(),
                options.piece, options.samples);
    bool agreed = true;
    for (const TKind &kind : kinds) {
        const std::vector<double> &all = times[kind.name];
        std::printf("%s: %.1f (%.1f-%.1f) ms; %s\n", kind.name.c_str(), median(all),
                    *std::min_element(all.begin(), all.end()),
                    *std::max_element(all.begin(), all.end()), totals[kind.name].c_str());
        const bool parsed = totals[kind.name].find("values") != std::string::npos;
        agreed = agreed && (!parsed || totals[kind.name] == totals[kinds[0].name]);
    }
    if (!agreed)
        std::printf("the parsers did not read the same answer\n");
#ifdef TARVEL_BENCH_BOOST_JSON
    countInexactDoubles();
#endif
    return agreed ? 0 : 1;
}
