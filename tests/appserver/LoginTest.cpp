// Failed logins throttled per user and per client address, shared through the database, and
// sessions ended by logout: the real servers over HTTP on loopback.
#include "ServerFixture.h"

#include "appserver/DemoData.h"
#include "appserver/Schema.h"
#include "appserver/Sessions.h"

#include <sodium.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

namespace tarvel::appserver::test {
namespace {

// What a login test reads from a response. Unlike Reply it keeps the Retry-After text, which is
// empty when the header is absent.
struct Answer
{
    int status = 0;
    json body;
    std::string retryAfter; // the header
};

// One server on the shared test database, trusting the given proxies.
struct RunningServer
{
    // Must stay before `http`: the HTTP server refers to this service, and members are destroyed
    // in reverse order, so the server goes first.
    std::unique_ptr<Service> service;
    std::unique_ptr<HttpServer> http;
};

// Each test gets a database of its own and one server on it; some start a second server on the
// same database. Waits and locks run on a test clock that moves only when told to, so 15 minutes
// pass at once.
class LoginTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Called for its effect, before the database is set up; the two tests without this fixture
        // keep the same order.
        demoPassword();
        database = std::make_unique<TestDatabase>();
        initDatabase(database->url(), true);
        // The test's clients connect from 127.0.0.1. Trusting it as a proxy lets a test choose its
        // client address through X-Forwarded-For.
        first = start({"127.0.0.1"});
    }

    RunningServer start(std::vector<std::string> trustedProxies)
    {
        ServiceOptions options;
        // All servers of a test get the same clock, so one advance() moves the waits on each of
        // them.
        options.clockMs = clock.function();
        // The service comes first because the HTTP server is built on a reference to it. Moving
        // the result out is fine for that reference: the service stays where it is on the heap.
        RunningServer running{Service::open(database->url(), options), nullptr};
        HttpServerOptions http;
        http.trustedProxies = std::move(trustedProxies);
        running.http = std::make_unique<HttpServer>(*running.service, http);
        running.http->start();
        return running;
    }

    // Each X-Forwarded-For value becomes a header of its own, in order.
    static Answer login(const RunningServer &server, const std::string &user,
                        const std::string &password,
                        const std::vector<std::string> &forwardedFor = {})
    {
        httplib::Client http("127.0.0.1", server.http->port());
        // Holds several values under one name, so repeated X-Forwarded-For headers do not replace
        // each other.
        httplib::Headers headers;
        for (const std::string &address : forwardedFor)
            headers.emplace("X-Forwarded-For", address);
        const json body = {{"user", user}, {"password", password}};
        const auto result = http.Post("/v1/login", headers, body.dump(), "application/json");
        // A missing response becomes an exception and fails the test, instead of a null result
        // being read below.
        if (!result)
            throw std::runtime_error("no answer to a login");
        return {result->status, json::parse(result->body, nullptr, false),
                result->get_header_value("Retry-After")};
    }

    Answer demoLogin(const RunningServer &server, const std::string &from)
    {
        // Used to ask whether a user or address is let in. It is not a neutral question: a success
        // restarts the user's count.
        return login(server, demo::kUser, demoPassword(), {from});
    }

    // Wrong passwords for DEMO, each from an address of its own: only the user is counted.
    int lockDemo(const RunningServer &server)
    {
        int sent = 0;
        return failUntilLocked(clock, [&] {
            const Answer answer =
                login(server, demo::kUser, "wrong", {"10.1.0." + std::to_string(++sent)});
            return Reply{answer.status, answer.body};
        });
    }

    // Wrong logins of ever other user codes from one address: only the address is counted.
    int lockAddress(const RunningServer &server, const std::string &address)
    {
        // The codes are X1, X2 and so on. With a single wrong try each, no user comes near the
        // third failure, where a user's wait begins.
        int sent = 0;
        return failUntilLocked(clock, [&] {
            const Answer answer = login(server, "X" + std::to_string(++sent), "wrong", {address});
            return Reply{answer.status, answer.body};
        });
    }

    // Declared first and so destroyed last, after the servers that were given its function.
    TestClock clock;
    std::unique_ptr<TestDatabase> database;
    // Declared after the database, so the server is gone before the database is.
    RunningServer first;
};

TEST_F(LoginTest, FailuresOfAUserGrowTheWaitThenLockIt)
{
    std::vector<int> statuses;
    std::vector<std::int64_t> waits;
    // No step in the header: only a 401 counts as a failure. A 429 moves the clock and tries
    // again.
    for (int failures = 0; failures < 10;) {
        // Each address gets one counted failure, so the waits seen here are the user's.
        const Answer answer =
            login(first, demo::kUser, "wrong", {"10.1.0." + std::to_string(failures)});
        statuses.push_back(answer.status);
        if (answer.status == 401) {
            ++failures;
            continue;
        }
        ASSERT_EQ(answer.status, 429) << answer.body.dump();
        // A wait and a lock are both 429; this field tells them apart. The tenth failure ends the
        // loop before the lock can show.
        ASSERT_FALSE(answer.body["locked"].get<bool>()) << answer.body.dump();
        EXPECT_EQ(answer.retryAfter, std::to_string(answer.body["retryAfter"].get<int>()));
        waits.push_back(answer.body["retryAfter"]);
        if (waits.size() == 1) { // a try during the wait is refused again, and not counted
            EXPECT_EQ(login(first, demo::kUser, "wrong", {"10.1.9.9"}).status, 429);
        }
        // Advancing by exactly the announced seconds must be enough for the next try to be
        // admitted.
        clock.advance(waits.back());
    }
    // Failures 1 and 2 cost nothing. Failure 3 brings 1 s and each later one doubles it: 2, 4, 8,
    // 16 and 32 after failures 4 to 8. Failure 9 would give 64 and is capped at 60. The try
    // refused during the first wait left no mark, or the second wait would not be 2.
    EXPECT_EQ(waits, (std::vector<std::int64_t>{1, 2, 4, 8, 16, 32, 60}));
    EXPECT_EQ(std::vector<int>(statuses.begin(), statuses.begin() + 3),
              (std::vector<int>{401, 401, 401}));

    const Answer locked = demoLogin(first, "10.1.1.1");
    ASSERT_EQ(locked.status, 429) << "the right password is refused while locked";
    EXPECT_TRUE(locked.body["locked"].get<bool>());
    // 900 seconds are the 15 minutes of the message below.
    EXPECT_EQ(locked.retryAfter, "900");
    EXPECT_EQ(locked.body["error"],
              "El usuario quedó bloqueado por intentos de ingreso fallidos. Intente de nuevo en "
              "15 minutos o pida al administrador que lo desbloquee.");

    // The lock ends by time alone, with no unlock, and at the announced second.
    clock.advance(900);
    EXPECT_EQ(demoLogin(first, "10.1.1.1").status, 200) << "the lock lapses";
}

TEST_F(LoginTest, SuccessStartsTheUserCountAgain)
{
    // Three failures are what starts the first wait, so the right password below is refused for 1
    // s.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(login(first, demo::kUser, "wrong", {"10.1.0.1"}).status, 401);
    EXPECT_EQ(demoLogin(first, "10.1.0.1").body["retryAfter"], 1);
    clock.advance(1);
    ASSERT_EQ(demoLogin(first, "10.1.0.1").status, 200);
    // Had the count stayed at 3, the first failure here would be the fourth and the next try would
    // get a 429. Three times 401 shows that it began again at 0.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(login(first, demo::kUser, "wrong", {"10.1.0.1"}).status, 401) << i;
    // Again the first wait, 1 s; six failures counted together would have given 8 s.
    EXPECT_EQ(demoLogin(first, "10.1.0.1").body["retryAfter"], 1);
}

TEST_F(LoginTest, UnknownUsersAreThrottledLikeKnownOnes)
{
    int sent = 0;
    // A code that is not in the database, with a new address for each try as in lockDemo().
    const int failures = failUntilLocked(clock, [&] {
        const Answer answer = login(first, "NADIE", "wrong", {"10.1.0." + std::to_string(++sent)});
        return Reply{answer.status, answer.body};
    });
    // Compares the two counts with each other, so the test holds if the number of tries before a
    // lock is changed.
    EXPECT_EQ(failures, lockDemo(first)) << "the lock tells nobody whether a user exists";
}

TEST_F(LoginTest, UnlockLiftsTheUsersLock)
{
    lockDemo(first);
    ASSERT_EQ(demoLogin(first, "10.1.1.1").status, 429);
    // Works on the database, not through the server, which must notice at its next login. The
    // result says whether there was something to lift: true here, false at the second call below.
    EXPECT_TRUE(unlockLogin(database->url(), demo::kUser, ""));
    EXPECT_EQ(demoLogin(first, "10.1.1.1").status, 200);
    EXPECT_FALSE(unlockLogin(database->url(), demo::kUser, ""));
}

TEST_F(LoginTest, FailuresFromOneAddressLockItForEveryUser)
{
    // An address is allowed 30 failures where a user gets 10.
    EXPECT_EQ(lockAddress(first, "10.2.0.1"), 30);
    // DEMO has no failures of its own here, so the address alone causes this refusal, and the text
    // speaks of the computer instead of the user.
    const Answer locked = demoLogin(first, "10.2.0.1");
    ASSERT_EQ(locked.status, 429) << locked.body.dump();
    EXPECT_TRUE(locked.body["locked"].get<bool>());
    EXPECT_EQ(locked.body["error"],
              "Este equipo quedó bloqueado por intentos de ingreso fallidos. Intente de nuevo en "
              "15 minutos o pida al administrador que lo desbloquee.");
    EXPECT_EQ(demoLogin(first, "10.2.0.2").status, 200) << "another address is not locked";

    // A success after the lock lapses leaves the address's count as it was.
    clock.advance(900);
    // The count stands at 30 after the lock lapses, and these successes do not lower it. One more
    // wrong password is answered with 401 and locks the address again at once; from 0 it would
    // take another 30.
    ASSERT_EQ(demoLogin(first, "10.2.0.1").status, 200);
    EXPECT_EQ(demoLogin(first, "10.2.0.1").status, 200);
    EXPECT_EQ(login(first, "Y1", "wrong", {"10.2.0.1"}).status, 401);
    // value() supplies false when the answer has no such field, so a login that got in fails the
    // expectation without a throw.
    EXPECT_TRUE(demoLogin(first, "10.2.0.1").body.value("locked", false));

    EXPECT_TRUE(unlockLogin(database->url(), "", "10.2.0.1"));
    EXPECT_EQ(demoLogin(first, "10.2.0.1").status, 200);
}

TEST_F(LoginTest, TwoServersOnOneDatabaseShareTheLock)
{
    // Same database and same clock as the first server, which is the only one to see the failures.
    const RunningServer second = start({"127.0.0.1"});
    lockDemo(first);
    const Answer elsewhere = demoLogin(second, "10.1.1.1");
    EXPECT_EQ(elsewhere.status, 429);
    EXPECT_TRUE(elsewhere.body.value("locked", false));
    // One unlock in the database is enough for both servers.
    ASSERT_TRUE(unlockLogin(database->url(), demo::kUser, ""));
    EXPECT_EQ(demoLogin(second, "10.1.1.1").status, 200);
}

TEST_F(LoginTest, ForwardedAddressIsBelievedOnlyFromTheTrustedProxy)
{
    lockAddress(first, "10.3.0.1");
    const RunningServer untrusting = start({"10.9.9.9"});
    const RunningServer unconfigured = start({});
    struct Case
    {
        // A pointer, because a RunningServer owns its parts and cannot be copied into the table.
        const RunningServer *server;
        std::vector<std::string> forwardedFor;
        int status;
    };
    const Case cases[] = {
        {&first, {"10.3.0.1"}, 429},
        // The proxy appends the address it saw: what comes before is the client's own claim.
        {&first, {"10.7.7.7, 10.3.0.1"}, 429},
        {&first, {"10.3.0.1, 10.3.0.2"}, 200},
        {&first, {"10.3.0.2", "10.3.0.1"}, 429},
        {&first, {"not an address"}, 200}, // counted against the proxy itself
        {&untrusting, {"10.3.0.1"}, 200},
        {&unconfigured, {"10.3.0.1"}, 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.forwardedFor));
        // The password is right in each case, so the status depends on the address alone.
        EXPECT_EQ(login(*c.server, demo::kUser, demoPassword(), c.forwardedFor).status, c.status);
    }
}

// Logins of one user sent together, over one server or spread over two: a try is counted
// before its password is checked, and one past the free failures only because of the tries in
// flight waits for them. Right passwords are then all let in; guesses stop at the free ones.
TEST_F(LoginTest, LoginsSentTogetherWaitForTheTriesInFlight)
{
    const RunningServer second = start({"127.0.0.1"});
    constexpr int kTogether = 20;
    struct Case
    {
        const char *name;
        bool rightPassword;
        int servers;
        int expected200, expected401, expected429;
    };
    const Case cases[] = {
        {"right, one server", true, 1, kTogether, 0, 0},
        {"right, two servers", true, 2, kTogether, 0, 0},
        {"wrong, one server", false, 1, 0, 3, kTogether - 3},
        {"wrong, two servers", false, 2, 0, 3, kTogether - 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Answer> answers(kTogether);
        std::atomic<int> ready{0};
        std::vector<std::thread> senders;
        for (int i = 0; i < kTogether; ++i)
            senders.emplace_back([&, i] {
                const RunningServer &server = i % c.servers == 0 ? first : second;
                ++ready;
                while (ready < kTogether)
                    std::this_thread::yield();
                answers[i] = login(server, demo::kUser, c.rightPassword ? demoPassword() : "wrong",
                                   {"10.5.0.1"});
            });
        for (std::thread &sender : senders)
            sender.join();
        std::map<int, int> statuses;
        for (const Answer &answer : answers)
            ++statuses[answer.status];
        std::map<int, int> expected{
            {200, c.expected200}, {401, c.expected401}, {429, c.expected429}};
        std::erase_if(expected, [](const auto &entry) { return entry.second == 0; });
        EXPECT_EQ(statuses, expected);
        if (c.rightPassword) {
            EXPECT_FALSE(unlockLogin(database->url(), demo::kUser, ""))
                << "every try settled: nothing left counted against the user";
        } else {
            // The refused ones counted for nothing: past the first wait a right login goes in.
            clock.advance(1);
            EXPECT_EQ(demoLogin(first, "10.5.0.1").status, 200);
        }
    }
}

// A session used on two servers, then ended through each way of logging out.
TEST_F(LoginTest, LogoutEndsTheSessionHereAtOnceAndOnAnotherServerWithinTheRecheck)
{
    const RunningServer second = start({});
    // The same logout by its own path and as a method call; each pair is a path and the body it
    // takes.
    const std::pair<std::string, json> logouts[] = {
        {"/v1/logout", json::object()},
        {"/v1/methods/Logout", {{"args", json::array()}}},
    };
    for (const auto &[path, body] : logouts) {
        SCOPED_TRACE(path);
        Client here(first.http->port());
        here.loginAsDemo();
        Client there(second.http->port());
        // The second server never saw this login; it accepts the token because sessions are shared
        // through the database.
        there.token = here.token;
        ASSERT_EQ(here.records("DtsPGnUempr", "").status, 200);
        // Needed before the logout: the test is about a server that has already accepted the
        // session, not one that meets it for the first time.
        ASSERT_EQ(there.records("DtsPGnUempr", "").status, 200); // now trusted there a while

        const Reply ended = here.post(path, body);
        ASSERT_EQ(ended.status, 200) << ended.body.dump();
        EXPECT_EQ(here.records("DtsPGnUempr", "").status, 401);
        // The token is dead for a second logout too.
        EXPECT_EQ(here.post(path, body).status, 401);

        // Real time, as nothing here advances the test clock: the recheck interval plus 4 s for a
        // slow machine.
        const auto deadline = std::chrono::steady_clock::now() + SessionStore::kRecheckAfter +
                              std::chrono::seconds(4);
        int status = there.records("DtsPGnUempr", "").status;
        // 200 is allowed until the deadline. The loop keeps using the session, so use must not
        // postpone the recheck.
        while (status == 200 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            status = there.records("DtsPGnUempr", "").status;
        }
        EXPECT_EQ(status, 401);
    }
    Client anonymous(first.http->port());
    EXPECT_EQ(anonymous.post("/v1/logout", json::object()).status, 401);
}

// A database of a version before the login counts (2) or before their tries in flight (3) gets
// them on the upgrade.
TEST(LoginMigration, UpgradeAddsTheFailureCounts)
{
    demoPassword();
    const std::pair<int, const char *> olderSchemas[] = {
        {2, "DROP TABLE TV_FALLO"},
        {3, "DROP TABLE TV_FALLO; CREATE TABLE TV_FALLO (TIP_FALL CHAR(1) NOT NULL, CLA_FALL TEXT "
            "NOT NULL, NUM_FALL INTEGER NOT NULL, ULT_HORA BIGINT NOT NULL, PRIMARY KEY "
            "(TIP_FALL, CLA_FALL))"},
    };
    for (const auto &[version, script] : olderSchemas) {
        SCOPED_TRACE(version);
        TestDatabase database;
        initDatabase(database.url(), true);
        {
            std::unique_ptr<Connection> db = openConnection(database.url());
            db->executeScript(script);
            db->execute("UPDATE TV_PARAM SET VAL_PARA = ? WHERE NOM_PARA = 'schema_version'",
                        {std::to_string(version)});
            EXPECT_EQ(migrateSchema(*db), version);
        }
        auto service = Service::open(database.url());
        const Response refused =
            service->handle({"/v1/login", "", {{"user", demo::kUser}, {"password", "wrong"}}});
        EXPECT_EQ(refused.status, 401) << refused.body.dump();
        EXPECT_TRUE(unlockLogin(database.url(), demo::kUser, "")) << "the failure was counted";
    }
}

// A hash made with libsodium's older "interactive" limits (64 MiB) is renewed with the current
// ones at the user's next successful login, never at a failed one.
TEST(LoginHash, AnOlderHashIsRenewedAtTheNextSuccessfulLogin)
{
    demoPassword();
    TestDatabase database;
    initDatabase(database.url(), true);
    std::unique_ptr<Connection> db = openConnection(database.url());
    const auto storedHash = [&] {
        // Reads the database at each call, so a change by the service shows. The code is padded to
        // the column's width to match, and the hash loses its trailing blanks.
        const QueryResult found = db->query("SELECT HAS_CLAV FROM GN_USUAR WHERE COD_USUA = ?",
                                            {padRight(demo::kUser, kUserCodeWidth)});
        return trimRight(std::get<std::string>(found.rows.at(0).at(0)));
    };
    EXPECT_FALSE(hashNeedsRenewal(storedHash())) << "new users get the current limits";

    char old[crypto_pwhash_STRBYTES];
    // Returns non-zero when the hash cannot be made, for instance for lack of memory; `old` would
    // then hold nothing usable.
    ASSERT_EQ(crypto_pwhash_str(old, demoPassword().data(), demoPassword().size(),
                                crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                crypto_pwhash_MEMLIMIT_INTERACTIVE),
              0);
    db->execute("UPDATE GN_USUAR SET HAS_CLAV = ? WHERE COD_USUA = ?",
                {std::string(old), padRight(demo::kUser, kUserCodeWidth)});
    // The starting condition: if this hash counted as current, the checks below would prove
    // nothing about renewal.
    ASSERT_TRUE(hashNeedsRenewal(old));

    auto service = Service::open(database.url());
    const auto login = [&](const std::string &password) {
        return service->handle({"/v1/login", "", {{"user", demo::kUser}, {"password", password}}});
    };
    EXPECT_EQ(login("wrong").status, 401);
    // A new hash can only be made from the right password, which a failed login does not supply.
    EXPECT_EQ(storedHash(), old) << "a failed login leaves the hash";

    const Response accepted = login(demoPassword());
    ASSERT_EQ(accepted.status, 200) << accepted.body.dump();
    const std::string renewed = storedHash();
    // Any new hash differs by its salt, so the parameters are checked as well.
    EXPECT_NE(renewed, old);
    EXPECT_FALSE(hashNeedsRenewal(renewed));
    // Memory is given in KiB: 19,456 are 19 MiB, with 2 passes and 1 lane. The older hash has
    // 65,536, so renewal is about differing from the current limits, not about using less memory
    // than they do.
    EXPECT_NE(renewed.find("m=19456,t=2,p=1"), std::string::npos) << renewed;
    EXPECT_EQ(login(demoPassword()).status, 200) << "the renewed hash verifies the password";
}

} // namespace
} // namespace tarvel::appserver::test
