// Two tarvel-appserver processes over one PostgreSQL database behind HAProxy, as docs/deploy.md
// sets them up: a session is shared, concurrent applies lose no update, and a killed server
// costs a client at most one retried request.
#include "ServerFixture.h"
#include "ServerProcess.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tarvel::appserver::test {
namespace {

using namespace std::chrono_literals;

// Binding to port 0 lets the kernel pick an unused port, which getsockname reads back. HAProxy
// needs this because its port must stand in the configuration before it starts; the app servers
// listen on port 0 themselves and print what they got.
int freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr *>(&address), length);
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// The proxy part of docs/deploy.md, on loopback ports.
std::string proxyConfiguration(int port, int first, int second)
{
    // With "inter 200ms fall 2" a dead server leaves the rotation after two failed checks, so for
    // a few hundred milliseconds requests may still be sent to it. The retry lines cover that gap:
    // redispatch 1 lets every retry go to another server, and retry-on also repeats a request
    // whose connection closed without an answer. Such a repeat carries the same body, hence the
    // same applyId.
    return "global\n"
           "    maxconn 1000\n"
           "defaults\n"
           "    mode http\n"
           "    timeout connect 2s\n"
           // A slow answer of a busy machine is no failed check.
           "    timeout check 2s\n"
           "    timeout client 60s\n"
           "    timeout server 60s\n"
           "    retries 2\n"
           "    option redispatch 1\n"
           "    retry-on conn-failure empty-response response-timeout\n"
           "frontend tarvel\n"
           "    bind 127.0.0.1:" +
           std::to_string(port) +
           "\n"
           "    default_backend appservers\n"
           "backend appservers\n"
           "    balance roundrobin\n"
           "    option httpchk GET /v1/health\n"
           "    http-check expect status 200\n"
           "    server a 127.0.0.1:" +
           std::to_string(first) +
           " check inter 200ms fall 2 rise 1\n"
           "    server b 127.0.0.1:" +
           std::to_string(second) + " check inter 200ms fall 2 rise 1\n";
}

bool healthy(int port)
{
    // A refused or timed-out connection gives an empty result and so false, not an exception,
    // which lets SetUp poll before HAProxy listens. Through the proxy, true also means that an app
    // server answered behind it.
    httplib::Client http("127.0.0.1", port);
    http.set_connection_timeout(1, 0);
    const auto answer = http.Get("/v1/health");
    return answer && answer->status == 200;
}

// Starts everything anew for each test, so a test may kill a server without disturbing the next.
// Index 0 in servers and serverPorts is the same process, "server a" of the proxy; index 1 is
// "server b".
class ScaleOutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(backend(), Backend::Postgres) << "several servers share one PostgreSQL";
        ASSERT_TRUE(std::filesystem::exists(TARVEL_HAPROXY_EXE))
            << "HAProxy is not installed: run scripts/setup.sh";
        // Must run before the first spawn: it puts the password into this process's environment,
        // which the children inherit.
        demoPassword();
        database = std::make_unique<TestDatabase>();
        const Finished init = runAppserver({"init", "--db", database->url(), "--demo"});
        ASSERT_EQ(init.exitCode, 0) << init.output;
        for (Child &server : servers) {
            server = spawnAppserver({"serve", "--db", database->url(), "--listen", "127.0.0.1:0"});
            const std::string banner = readOutput(server.output, "listening on");
            serverPorts.push_back(portFrom(banner));
            ASSERT_GT(serverPorts.back(), 0) << banner;
        }
        proxyPort = freePort();
        folder = std::filesystem::temp_directory_path() / uniqueId("tarvel-proxy-");
        std::filesystem::create_directories(folder);
        const std::string config = (folder / "haproxy.cfg").string();
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before HAProxy reads it.
        std::ofstream(config) << proxyConfiguration(proxyPort, serverPorts[0], serverPorts[1]);
        // -db keeps HAProxy in the foreground; otherwise it could detach and the pid held here
        // would not be the running proxy.
        proxy = spawn(TARVEL_HAPROXY_EXE, {"-db", "-f", config});
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!healthy(proxyPort) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        // Asked once more because the loop also ends at the deadline. The message is evaluated
        // only on failure, which matters since readOutput without a text to wait for would block
        // on a running proxy.
        ASSERT_TRUE(healthy(proxyPort)) << readOutput(proxy.output);
    }

    void TearDown() override
    {
        {
            // The guards act at the closing brace, in reverse order: proxy, second server, first
            // server. All processes are gone before their configuration and database are removed.
            // TearDown also runs after a failed assertion in SetUp.
            ChildGuard first{servers[0]}, second{servers[1]}, third{proxy};
        }
        std::filesystem::remove_all(folder);
        database.reset();
    }

    Client loggedIn(int port)
    {
        Client client(port);
        client.loginAsDemo();
        return client;
    }

    std::unique_ptr<TestDatabase> database;
    Child servers[2];
    std::vector<int> serverPorts;
    Child proxy;
    int proxyPort = 0;
    std::filesystem::path folder;
};

TEST_F(ScaleOutTest, SessionMadeOnOneServerIsAcceptedByTheOthers)
{
    Client first = loggedIn(serverPorts[0]);
    Client second(serverPorts[1]);
    // This client never logs in, so a 200 can only come from the second server accepting a token
    // the first one issued.
    second.token = first.token;
    const Reply answer = second.records("DtsPGnUempr", "");
    ASSERT_EQ(answer.status, 200) << answer.body.dump();
    EXPECT_FALSE(answer.body.at("rows").empty());
    Client viaProxy(proxyPort);
    viaProxy.token = first.token;
    for (int i = 0; i < 4; ++i) // round robin: both servers
        EXPECT_EQ(viaProxy.records("DtsPGnUempr", "").status, 200);
}

// Each client adds one to a category's value through its own server, reading again after a
// conflict: every increment must be in the final value.
TEST_F(ScaleOutTest, ConcurrentAppliesThroughTwoServersLoseNoUpdate)
{
    constexpr int kIncrements = 50;
    const std::string query = "SELECT * FROM NM_DCADO WHERE COD_EMPR = 1 AND COD_CADO = 1";
    // Returns the whole row, not just the number, because an apply sends it back as "old".
    auto value = [&](Client &client) {
        const Reply read = client.records("DtsPNmDcado", query);
        return rowObjects(read.body).at(0);
    };
    Client reader = loggedIn(proxyPort);
    const double start = value(reader)["VAL_CADO"];

    std::atomic<int> conflicts = 0;
    std::atomic<int> failures = 0;
    std::atomic<bool> go = false;
    auto increment = [&](Client &client) {
        while (!go)
            std::this_thread::yield();
        // Only an applied change advances done; after a conflict the loop reads the row again. If
        // both clients read 100 and one stores 101, the other's "old" is outdated: it must be
        // refused, read 101 and send 102. A failure in either thread stops both.
        for (int done = 0; done < kIncrements && failures == 0;) {
            const json old = value(client);
            const json delta =
                json::array({{{"op", "modify"},
                              {"old", old},
                              {"new", {{"VAL_CADO", old["VAL_CADO"].get<double>() + 1}}}}});
            // No applyId is passed, so apply makes a new one for each attempt and a repeat after a
            // conflict counts as a new request.
            const Reply answer = client.apply("DtsPNmDcado", delta);
            if (answer.status != 200)
                ++failures;
            else if (answer.body.value("applied", false))
                ++done;
            else
                ++conflicts;
        }
    };
    // Both logged in before either starts, so that their applies overlap.
    Client viaFirst = loggedIn(serverPorts[0]);
    Client viaSecond = loggedIn(serverPorts[1]);
    std::thread first(increment, std::ref(viaFirst));
    std::thread second(increment, std::ref(viaSecond));
    go = true;
    first.join();
    second.join();

    EXPECT_EQ(failures, 0);
    // With 50 increments per client, a start of 100 must end at 200; an overwritten increment
    // would leave less. Conflicts are only reported, as their number depends on timing.
    EXPECT_EQ(value(reader)["VAL_CADO"].get<double>(), start + 2 * kIncrements)
        << conflicts << " conflicts";
}

// A client keeps reading and writing through the proxy while one server is killed; a request
// that fails is repeated once with the same applyId, and each note is stored exactly once.
TEST_F(ScaleOutTest, KilledServerCostsAClientAtMostOneRetriedRequest)
{
    constexpr int kRequests = 80;
    constexpr int kKillAfter = 20;
    Client client = loggedIn(proxyPort);
    std::atomic<int> completed = 0;
    std::thread killer([&] {
        // Polls the main thread's counter, so the kill falls after about 20 finished requests and
        // leaves roughly 60 for the remaining server.
        while (completed < kKillAfter)
            std::this_thread::sleep_for(1ms);
        kill(servers[0].pid, SIGKILL);
    });
    // A failed assertion returns early: the killer still ends.
    struct Joiner
    {
        std::thread &thread;
        std::atomic<int> &completed;
        // Raising completed to 80 releases the killer's wait even if fewer than 20 requests
        // finished. The join is needed because destroying a joinable std::thread ends the program;
        // joiner is declared after killer and therefore destroyed first. On the normal path the
        // thread is already joined.
        ~Joiner()
        {
            completed = kRequests;
            if (thread.joinable())
                thread.join();
        }
    } joiner{killer, completed};

    int retried = 0;
    int notes = 0;
    // Gives a request two attempts. Any status below 500 is returned at once, so a 4xx is not
    // repeated. After two failures the empty Reply has status 0, which fails the caller's check
    // for 200.
    auto send = [&](auto request) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                const Reply answer = request();
                if (answer.status < 500)
                    return answer;
            } catch (const std::runtime_error &) {
                // the connection itself was lost: repeated like a 5xx
            }
            // Counts failed attempts over the whole test, so one request failing twice adds 2.
            ++retried;
        }
        return Reply{};
    };
    // The increment of completed stands in the loop header so that the continue after a read
    // counts too. Even numbers read and odd ones write, giving 40 notes.
    for (int i = 0; i < kRequests; ++i, ++completed) {
        if (i % 2 == 0) {
            const Reply read = send([&] { return client.records("DtsPGnUempr", ""); });
            ASSERT_EQ(read.status, 200) << "request " << i;
            continue;
        }
        // Made outside the lambda, so both attempts send the same id.
        const std::string applyId = uniqueId("scale_");
        const json delta = json::array({{{"op", "insert"},
                                         {"new",
                                          {{"COD_EMPR", 1},
                                           {"FORMA", "ScaleOutTest"},
                                           {"CAMPO", "COD_EMPL"},
                                           {"LLAVE", std::to_string(i)},
                                           {"NOTA", "nota " + std::to_string(i)},
                                           {"ACT_USUA", "DEMO"},
                                           {"ACT_HORA", "2026-01-05T10:00:00.000"}}}}});
        const Reply written = send([&] { return client.apply("DtsPNotas", delta, 0, applyId); });
        ASSERT_EQ(written.status, 200) << "request " << i;
        ASSERT_EQ(written.body.value("errorCount", -1), 0) << written.body.dump();
        ++notes;
    }
    // Joined before waitpid, so the signal has been sent and the wait cannot hang on a living
    // server.
    killer.join();
    int status = 0;
    EXPECT_EQ(waitpid(servers[0].pid, &status, 0), servers[0].pid);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the server was killed during the requests";
    // Marks the process as reaped, so the guard in TearDown does not signal a pid the system may
    // have reused. The guard then skips the pipe as well, which is why it is closed here.
    servers[0].pid = -1;
    close(servers[0].output);

    EXPECT_LE(retried, 1);
    const Reply stored = client.records(
        "DtsPNotas", "SELECT COUNT(*) AS N FROM GN_NOTAS WHERE FORMA = 'ScaleOutTest'");
    ASSERT_EQ(stored.status, 200) << stored.body.dump();
    // A write repeated after it had already been stored would give 41 instead of 40.
    EXPECT_EQ(stored.body.at("rows").at(0).at(0), notes);
}

} // namespace
} // namespace tarvel::appserver::test
