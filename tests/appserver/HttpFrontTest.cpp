// The HTTP front under many, slow and idle clients: no connection holds a worker that another
// client needs, and a request has a deadline from its first byte to its last.
#include "RawHttp.h"
#include "ServerFixture.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

namespace tarvel::appserver::test {
namespace {

using namespace std::chrono_literals;

class HttpFrontTest : public ServerTest
{
protected:
    void restartServer(HttpServerOptions options)
    {
        server->stop();
        server = std::make_unique<HttpServer>(*service, std::move(options));
        server->start();
    }

    Reply health()
    {
        httplib::Client http("127.0.0.1", server->port());
        http.set_connection_timeout(1, 0);
        http.set_read_timeout(1, 0);
        const auto answer = http.Get("/v1/health");
        return answer ? Reply{answer->status, json::parse(answer->body, nullptr, false)} : Reply{};
    }
};

// Clients that keep their connection busy hold no worker between their requests.
TEST_F(HttpFrontTest, ThirdKeptAliveClientIsServedByTwoWorkers)
{
    HttpServerOptions options;
    options.threads = 2;
    restartServer(options);
    std::atomic<bool> busy = true;
    std::atomic<int> busyAnswers = 0;
    std::vector<std::jthread> busyClients;
    for (int i = 0; i < 2; ++i) {
        busyClients.emplace_back([&] {
            Client kept = newClient();
            while (busy) {
                if (kept.records("DtsPNmDrdoc", "").status == 200)
                    ++busyAnswers;
            }
        });
    }
    struct StopBusy
    {
        std::atomic<bool> &busy;
        ~StopBusy() { busy = false; }
    } stopBusy{busy}; // declared after the threads: they end before being joined
    const auto warmedUp = std::chrono::steady_clock::now() + 10s;
    while (busyAnswers < 10 && std::chrono::steady_clock::now() < warmedUp)
        std::this_thread::sleep_for(10ms);
    ASSERT_GE(busyAnswers, 10);
    auto third = std::async(std::launch::async, [&] {
        Client late = newClient();
        return late.records("DtsPError", "").status;
    });
    const bool answered = third.wait_for(10s) == std::future_status::ready;
    busy = false;
    ASSERT_TRUE(answered) << "the third client waited while two kept their connections busy";
    EXPECT_EQ(third.get(), 200);
}

// 20 clients that send a header line now and then hold no worker: the server stays reachable.
TEST_F(HttpFrontTest, SlowHeaderClientsLeaveTheServerReachable)
{
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 20; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server->port()));
        ASSERT_TRUE(slow.back()->send("POST /v1/login HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    }
    for (int round = 0; round < 3; ++round) {
        for (auto &connection : slow)
            connection->send("X-Slow-" + std::to_string(round) + ": still typing\r\n");
        const Reply reply = health();
        EXPECT_EQ(reply.status, 200) << "round " << round;
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_EQ(newClient().records("DtsPError", "").status, 200);
}

struct StalledClient
{
    const char *name;
    const char *opening; // sent once
    const char *dribble; // then sent every 100 ms; none: silence
};

// A connection that sends nothing is closed after the idle timeout, one that dribbles its header
// after the header deadline and one that dribbles its body after the request deadline, however
// often they send.
TEST_F(HttpFrontTest, IdleAndDribblingConnectionsAreClosed)
{
    HttpServerOptions options;
    options.idleTimeout = 500ms;
    options.headerTimeout = 500ms;
    options.requestTimeout = 1500ms;
    restartServer(options);
    const StalledClient cases[] = {
        {"idle", "", nullptr},
        {"header a line at a time", "POST /v1/login HTTP/1.1\r\n", "X-Line: x\r\n"},
        {"body a byte at a time",
         "POST /v1/login HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n", " "},
    };
    for (const StalledClient &stalled : cases) {
        SCOPED_TRACE(stalled.name);
        RawConnection connection(server->port());
        connection.send(stalled.opening);
        bool closed = false;
        const auto guard = std::chrono::steady_clock::now() + 15s;
        if (!stalled.dribble)
            closed = connection.closedWithin(15s);
        while (!closed && std::chrono::steady_clock::now() < guard)
            closed = !connection.send(stalled.dribble) || connection.closedWithin(100ms);
        EXPECT_TRUE(closed);
    }
    EXPECT_EQ(newClient().records("DtsPError", "").status, 200);
}

// Past the cap, a client waits in the backlog and is served once a connection ends.
TEST_F(HttpFrontTest, ClientBeyondTheCapIsServedWhenASlotFrees)
{
    HttpServerOptions options;
    options.maxClients = 2;
    options.idleTimeout = 500ms;
    restartServer(options);
    RawConnection first(server->port());
    RawConnection second(server->port());
    ASSERT_TRUE(first.send("GET /v1/health HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(first.readAnswer(10s).status, 200);
    ASSERT_TRUE(second.send("GET /v1/health HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(second.readAnswer(10s).status, 200);
    // Both stay open (kept alive, idle): the third waits until the idle timeout ends one.
    RawConnection third(server->port());
    ASSERT_TRUE(third.send("GET /v1/health HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(third.readAnswer(15s).status, 200);
}

// At the cap, with the only connection's request on a worker, the answer is still written.
TEST_F(HttpFrontTest, AnswersWhenEveryConnectionAtTheCapIsOnAWorker)
{
    HttpServerOptions options;
    options.maxClients = 1;
    options.threads = 1;
    restartServer(options);
    Client only = newClient(false);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(only.login("DEMO", demoPassword()).status, 200) << i;
}

// A body in one chunk and its end.
std::string chunked(const std::string &body)
{
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", body.size());
    return size + body + "\r\n0\r\n\r\n";
}

const std::string kRecordsBody = R"({"commandText": ""})";

// The start of a records call of DtsPError, up to its framing fields.
std::string recordsHead(const std::string &token, const char *version = "HTTP/1.1")
{
    return std::string("POST /v1/providers/DtsPError/records ") + version +
           "\r\nHost: x\r\nAuthorization: Bearer " + token + "\r\n";
}

std::string lengthOf(const std::string &body)
{
    return "Content-Length: " + std::to_string(body.size()) + "\r\n";
}

struct BrokenRequest
{
    const char *name;
    std::string bytes;
    int answersBefore = 0; // whole requests in front of the broken bytes
};

// Requests that tell where their body ends in more than one way, or not as HTTP/1.1 writes a
// header: each is answered 400 and its connection closed, so that no byte after it is ever
// read as a request of its own.
TEST_F(HttpFrontTest, BrokenHttpIsAnswered400AndTheConnectionClosed)
{
    const std::string post = recordsHead(client->token);
    const std::string body = kRecordsBody;
    const std::string length = lengthOf(body);
    const BrokenRequest cases[] = {
        {"chunked, identity",
         post + "Transfer-Encoding: chunked, identity\r\n\r\n" + chunked(body)},
        {"identity", post + "Transfer-Encoding: identity\r\n" + length + "\r\n" + body},
        {"gzip, chunked", post + "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunked(body)},
        {"xchunked beside a length",
         post + "Transfer-Encoding: xchunked\r\n" + length + "\r\n" + body},
        {"chunked beside a length",
         post + length + "Transfer-Encoding: chunked\r\n\r\n" + chunked(body)},
        {"chunked twice",
         post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(body)},
        {"chunked in HTTP/1.0", recordsHead(client->token, "HTTP/1.0") +
                                    "Transfer-Encoding: chunked\r\n\r\n" + chunked(body)},
        {"two equal lengths", post + length + length + "\r\n" + body},
        {"two lengths", post + length + "Content-Length: 2\r\n\r\n" + body},
        {"a list of lengths", post + "Content-Length: 19, 19\r\n\r\n" + body},
        {"a signed length", post + "Content-Length: +19\r\n\r\n" + body},
        {"a folded line", post + "X-Note: one\r\n two\r\n" + length + "\r\n" + body},
        {"a folded Transfer-Encoding",
         post + "Transfer-Encoding:\r\n chunked\r\n\r\n" + chunked(body)},
        {"a blank before the colon", post + "Transfer-Encoding : chunked\r\n\r\n" + chunked(body)},
        {"a NUL in a value", post + std::string("X-Note: a\0b\r\n", 13) + length + "\r\n" + body},
        {"lines ended by LF alone",
         "POST /v1/providers/DtsPError/records HTTP/1.1\nHost: x\nAuthorization: Bearer " +
             client->token + "\n" + "Content-Length: 19\n\n" + body},
        {"a NUL after the body", post + length + "\r\n" + body + std::string(1, '\0'), 1},
        {"a bad chunk size", post + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" + body},
        {"no request line", "GARBAGE\r\n\r\n"},
    };
    for (const BrokenRequest &broken : cases) {
        SCOPED_TRACE(broken.name);
        RawConnection connection(server->port());
        ASSERT_TRUE(connection.send(broken.bytes));
        for (int i = 0; i < broken.answersBefore; ++i)
            EXPECT_EQ(connection.readAnswer(30s).status, 200);
        const RawAnswer answer = connection.readAnswer(30s);
        EXPECT_EQ(answer.status, 400) << answer.body;
        EXPECT_NE(answer.head.find("Connection: close"), std::string::npos) << answer.head;
        EXPECT_TRUE(connection.closedWithin(30s));
    }
    EXPECT_EQ(client->records("DtsPError", "").status, 200);
}

// A body that a reader of another framing would take for a second request: the logout in it
// never runs, the session goes on.
TEST_F(HttpFrontTest, SmuggledRequestNeverRuns)
{
    const std::string logout = "POST /v1/logout HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                               client->token + "\r\n" + lengthOf("{}") + "\r\n{}";
    const std::string post = recordsHead(client->token);
    const std::string ended = "0\r\n\r\n";
    const std::pair<const char *, std::string> cases[] = {
        {"chunked, identity", post + "Transfer-Encoding: chunked, identity\r\n\r\n" + logout},
        {"xchunked beside a length",
         post + "Transfer-Encoding: xchunked\r\n" + lengthOf(ended) + "\r\n" + ended + logout},
        {"chunked beside a length",
         post + lengthOf(ended + logout) + "Transfer-Encoding: chunked\r\n\r\n" + ended + logout},
        {"two lengths",
         post + lengthOf(ended) + lengthOf(ended + logout) + "\r\n" + ended + logout},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        RawConnection connection(server->port());
        ASSERT_TRUE(connection.send(bytes));
        EXPECT_EQ(connection.readAnswer(30s).status, 400);
        EXPECT_TRUE(connection.closedWithin(30s));
        const Reply after = client->records("DtsPError", "");
        EXPECT_EQ(after.status, 200) << "the smuggled logout ran: " << after.body.dump();
    }
}

// The scheme of an Authorization header is case-insensitive.
TEST_F(HttpFrontTest, BearerSchemeInAnyCase)
{
    const std::pair<std::string, int> cases[] = {
        {"Bearer ", 200}, {"bearer ", 200}, {"BEARER ", 200},  {"bEaReR  ", 200},
        {"Bearer", 401},  {"Basic ", 401},  {"Bearers ", 401},
    };
    for (const auto &[scheme, status] : cases) {
        SCOPED_TRACE(scheme);
        RawConnection connection(server->port());
        ASSERT_TRUE(connection.send("POST /v1/providers/DtsPError/records HTTP/1.1\r\nHost: x\r\n"
                                    "Authorization: " +
                                    scheme + client->token + "\r\n" + lengthOf(kRecordsBody) +
                                    "\r\n" + kRecordsBody));
        const RawAnswer answer = connection.readAnswer(30s);
        EXPECT_EQ(answer.status, status) << answer.body;
    }
}

// A body that stops coming is closed after the pause allowed between its bytes, long before
// the request's deadline; one that keeps coming for longer than that pause is read whole.
TEST_F(HttpFrontTest, BodyMustKeepComing)
{
    HttpServerOptions options;
    options.bodyByteTimeout = 2s;
    options.requestTimeout = 10min;
    restartServer(options);
    RawConnection stalled(server->port());
    ASSERT_TRUE(stalled.send(recordsHead(client->token) + "Content-Length: 1000\r\n\r\n{\"comm"));
    EXPECT_TRUE(stalled.closedWithin(60s)) << "a stalled body held its connection";

    RawConnection steady(server->port());
    ASSERT_TRUE(steady.send(recordsHead(client->token) + lengthOf(kRecordsBody) + "\r\n"));
    const std::string body = kRecordsBody;
    for (std::size_t at = 0; at < body.size(); at += 2) {
        std::this_thread::sleep_for(300ms); // the pieces together take longer than one pause
        ASSERT_TRUE(steady.send(body.substr(at, 2)));
    }
    EXPECT_EQ(steady.readAnswer(30s).status, 200);
}

// One address holds at most its cap of connections, idle or stalled: the next one is answered
// 503 with Retry-After and closed, while another address is served; once one of its
// connections ends, the address is served again.
TEST_F(HttpFrontTest, ConnectionsPastTheAddressCapAreRefused)
{
    HttpServerOptions options;
    options.maxConnectionsPerAddress = 3;
    options.idleTimeout = 10min; // no slot frees by itself while the test runs
    options.headerTimeout = 10min;
    options.bodyByteTimeout = 10min;
    options.requestTimeout = 10min;
    restartServer(options);
    const std::string health = "GET /v1/health HTTP/1.1\r\nHost: x\r\n\r\n";
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<RawConnection>(server->port(), "127.0.0.2"));
        ASSERT_TRUE(held.back()->send(health));
        ASSERT_EQ(held.back()->readAnswer(30s).status, 200) << i;
    }
    // One stalls a body, one a header, one stays idle.
    ASSERT_TRUE(held[0]->send(recordsHead(client->token) + "Content-Length: 1000\r\n\r\n{"));
    ASSERT_TRUE(held[1]->send("POST /v1/login HTTP/1.1\r\n"));

    RawConnection past(server->port(), "127.0.0.2");
    const RawAnswer refused = past.readAnswer(30s);
    EXPECT_EQ(refused.status, 503) << refused.body;
    EXPECT_NE(refused.head.find("Retry-After: 5"), std::string::npos) << refused.head;
    EXPECT_TRUE(json::parse(refused.body, nullptr, false).contains("error")) << refused.body;
    EXPECT_TRUE(past.closedWithin(30s));

    RawConnection other(server->port(), "127.0.0.1");
    ASSERT_TRUE(other.send(health));
    EXPECT_EQ(other.readAnswer(30s).status, 200);
    EXPECT_EQ(newClient().records("DtsPError", "").status, 200);

    // The server sees the end of a held connection a moment later: tried until then.
    held.pop_back();
    int status = 0;
    const auto guard = std::chrono::steady_clock::now() + 30s;
    while (status != 200 && std::chrono::steady_clock::now() < guard) {
        RawConnection again(server->port(), "127.0.0.2");
        status = again.send(health) ? again.readAnswer(30s).status : 0;
        if (status != 200)
            std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(status, 200);
}

// A trusted proxy brings many clients over its own address: its connections are not counted.
TEST_F(HttpFrontTest, TrustedProxyIsNotCountedAgainstTheAddressCap)
{
    HttpServerOptions options;
    options.maxConnectionsPerAddress = 2;
    options.idleTimeout = 10min;
    options.trustedProxies = {"127.0.0.2"};
    restartServer(options);
    std::vector<std::unique_ptr<RawConnection>> proxied;
    for (int i = 0; i < 6; ++i) {
        proxied.push_back(std::make_unique<RawConnection>(server->port(), "127.0.0.2"));
        ASSERT_TRUE(proxied.back()->send("GET /v1/health HTTP/1.1\r\nHost: x\r\n"
                                         "X-Forwarded-For: 10.1.0." +
                                         std::to_string(i) + "\r\n\r\n"));
        EXPECT_EQ(proxied.back()->readAnswer(30s).status, 200) << i;
    }
    // Another peer, at its cap of two, is still refused.
    RawConnection first(server->port(), "127.0.0.3");
    RawConnection second(server->port(), "127.0.0.3");
    RawConnection third(server->port(), "127.0.0.3");
    EXPECT_EQ(third.readAnswer(30s).status, 503);
}

// HTTPS answers the same calls (self-signed certificate made for the test).
TEST_F(HttpFrontTest, HttpsServesTheSameCalls)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / uniqueId("tarvel-tls-");
    std::filesystem::create_directories(folder);
    const std::string cert = (folder / "cert.pem").string();
    const std::string key = (folder / "key.pem").string();
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost"
                             " -keyout '" +
                             key + "' -out '" + cert + "' 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    HttpServerOptions options;
    options.certFile = cert;
    options.keyFile = key;
    restartServer(options);
    EXPECT_TRUE(server->isTls());
    httplib::SSLClient https("127.0.0.1", server->port());
    https.enable_server_certificate_verification(false);
    https.set_read_timeout(30, 0);
    const auto login =
        https.Post("/v1/login", json({{"user", "DEMO"}, {"password", demoPassword()}}).dump(),
                   "application/json");
    ASSERT_TRUE(login) << httplib::to_string(login.error());
    EXPECT_EQ(login->status, 200);
    const auto health = https.Get("/v1/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace tarvel::appserver::test
