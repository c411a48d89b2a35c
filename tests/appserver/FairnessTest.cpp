// One user floods the server with slow statements; another user's light read is served while
// the flood's calls wait their turn, and the flood is answered as its own limits say.
#include "ServerFixture.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace tarvel::appserver::test {
namespace {

// Runs into the 10 s limit on both engines.
const char *const kSlow = "SELECT count(*) FROM NM_DRDOC a, NM_DRDOC b, NM_DRDOC c, NM_DRDOC d";
constexpr int kWorkers = 4;
constexpr int kPerSession = 2;
constexpr int kPerUser = 3;
constexpr int kQueuedPerUser = 5;
constexpr int kFlood = kPerUser + kQueuedPerUser; // two sessions of one user, four calls each

class FairnessTest : public ServerTest
{
protected:
    HttpServerOptions serverOptions() const override
    {
        HttpServerOptions options;
        options.threads = kWorkers;
        options.maxCallsPerSession = kPerSession;
        options.maxCallsPerUser = kPerUser;
        options.maxQueuedPerUser = kQueuedPerUser;
        return options;
    }

    // Until the server runs and queues that many calls; false when it does not.
    bool waitForCalls(std::size_t running, std::size_t waiting)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            const FairQueue::Stats now = server->callStats();
            if (now.running == running && now.waiting == waiting)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

TEST_F(FairnessTest, AnotherUsersReadIsServedWhileTheFloodWaits)
{
    addUser(database->url(), "CLERKB", "U", "clave-de-prueba", {1});
    Client clerk(server->port());
    ASSERT_EQ(clerk.login("CLERKB", "clave-de-prueba").status, 200);
    // The flooding user logs in twice: its sessions share the user's cap.
    const Client second = newClient();
    const std::vector<std::string> tokens = {client->token, second.token};
    std::vector<Reply> flooded(kFlood);
    std::vector<std::thread> flood;
    for (int i = 0; i < kFlood; ++i)
        flood.emplace_back([&, i] {
            Client own(server->port());
            own.token = tokens[i % tokens.size()];
            flooded[i] = own.records("DtsPTemporal", kSlow);
        });
    ASSERT_TRUE(waitForCalls(kPerUser, kQueuedPerUser))
        << "the user's sessions together run at most " << kPerUser << " calls; running "
        << server->callStats().running << ", waiting " << server->callStats().waiting;

    // A worker is free: the other user's read takes it at once, ahead of the queued calls.
    const Reply read = clerk.records("DtsPTemporal", "SELECT count(*) FROM NM_DCADO");
    EXPECT_EQ(read.status, 200) << read.body.dump();
    EXPECT_EQ(server->callStats().waiting, static_cast<std::size_t>(kQueuedPerUser))
        << "the read was answered while the flood's calls were still queued";

    // One call more than the user's queue holds: refused, with when to try again.
    httplib::Client extra("127.0.0.1", server->port());
    const auto refused = extra.Post(
        "/v1/providers/DtsPTemporal/records", {{"Authorization", "Bearer " + tokens[0]}},
        json{{"commandText", kSlow}, {"params", json::array()}}.dump(), "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 429) << refused->body;
    EXPECT_EQ(refused->get_header_value("Retry-After"), "10");
    EXPECT_FALSE(json::parse(refused->body).value("error", "").empty()) << refused->body;

    // Run or queued, each flooding call ends at its own time limit with the same answer.
    for (std::thread &thread : flood)
        thread.join();
    for (const Reply &reply : flooded) {
        EXPECT_EQ(reply.status, 408) << reply.body.dump();
        EXPECT_EQ(reply.body.value("error", ""), "La consulta superó el tiempo permitido (10 s).");
    }
    EXPECT_EQ(server->callStats().waiting, 0u);
}

} // namespace
} // namespace tarvel::appserver::test
