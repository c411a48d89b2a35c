// The HTTP front under many, slow and idle clients: no connection holds a worker that another
// client needs, and a request has a deadline from its first byte to its last.
#include "RawHttp.h"
#include "ServerFixture.h"

#include <atomic>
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
