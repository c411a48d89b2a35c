// What one call may cost the server: hostile texts are refused or answered within their
// limits (value, pattern, time, the shared memory budget) and the next request is served; the
// memos written are capped at what a client text can read; and 16 hostile calls at once stay
// within a memory cgroup that the test puts the real `serve` in.
#include "ServerFixture.h"
#include "ServerProcess.h"

#include "appserver/MemoryBudget.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

namespace tarvel::appserver::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBudget = std::size_t{32} << 20;
constexpr int kNotes = 8;
constexpr std::size_t kNoteChars = 1'000'000; // within the cap of 1 MiB
const std::string kForm = "MEMORIA";

std::string literal(std::size_t length, char c = 'x')
{
    return "'" + std::string(length, c) + "'";
}

json noteInsert(const std::string &key, const std::string &text)
{
    return {{"op", "insert"},
            {"new",
             {{"COD_EMPR", 1},
              {"FORMA", kForm},
              {"CAMPO", "C"},
              {"LLAVE", key},
              {"NOTA", text},
              {"ACT_USUA", "DEMO"},
              {"ACT_HORA", "2024-01-02T03:04:05.000"}}}};
}

// The longest notes a write takes, each of its own letter.
void storeLongNotes(Client &client)
{
    json delta = json::array();
    for (int i = 0; i < kNotes; ++i)
        delta.push_back(noteInsert(std::to_string(i), std::string(kNoteChars, 'a' + i)));
    const Reply stored = client.apply("DtsPNotas", delta);
    ASSERT_EQ(stored.status, 200) << stored.body.dump().substr(0, 300);
    ASSERT_TRUE(stored.body["applied"].get<bool>()) << stored.body.dump().substr(0, 300);
}

std::string errorOf(const Reply &reply)
{
    return reply.body.is_object() && reply.body.contains("error") && reply.body["error"].is_string()
               ? reply.body["error"].get<std::string>()
               : std::string();
}

struct HostileText
{
    const char *name;
    std::string text;
    std::set<int> sqlite;   // the answers allowed on each engine
    std::set<int> postgres; // 403: refused by the function check, where it refuses the text
    const char *names;      // what a 422 names
    // Why PostgreSQL is not asked, when it is not.
    const char *postgresGap = "";
    const char *postgresNames = nullptr; // when its 422 names another limit
};

std::vector<HostileText> hostileTexts()
{
    const std::string megabyte = literal(1'000'000, 'a');
    const std::string atTheCap = "'%" + std::string(kMaxPatternBytes - 3, 'a') + "b%'";
    return {
        {"UpperOfATwoMegabyteLiteral",
         "SELECT upper(" + literal(2'000'000) + ") AS u",
         {422},
         {422},
         "1 MiB"},
        {"DoublingInARecursiveText",
         "WITH RECURSIVE r(n, s) AS (SELECT 1, 'xxxxxxxxxxxxxxxx' UNION ALL "
         "SELECT n + 1, s || s FROM r WHERE n < 24) SELECT n, upper(s) AS u FROM r",
         {422},
         {422, 403},
         "1 MiB"},
        {"LikeWithAFiftyKilobytePattern",
         "SELECT " + megabyte + " LIKE '%" + std::string(49'990, 'a') + "b%' AS m",
         {422},
         {422},
         "512 bytes"},
        {"TrimOfFiftyKilobytesOfCharacters",
         "SELECT length(trim(" + megabyte + ", " + literal(50'000, 'b') + ")) AS n",
         {422},
         {200, 408},
         "512 bytes"},
        // Hundreds of matches at the longest pattern between two of SQLite's progress checks.
        {"AMatchAtTheCapOverEveryNoteAThousandTimes",
         "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 1000) "
         "SELECT count(*) FROM r, GN_NOTAS WHERE NOTA LIKE " +
             atTheCap,
         {408},
         {200, 408, 403},
         ""},
        {"SixtyFourNotesInOneRow",
         "SELECT " +
             [] {
                 std::string columns;
                 for (int i = 0; i < 64; ++i)
                     columns += i ? ", NOTA" : "NOTA";
                 return columns;
             }() +
             " FROM GN_NOTAS WHERE FORMA = '" + kForm + "'",
         {422, 503},
         {422},
         "32 MiB",
         "",
         "8 columnas de notas"},
        // Each computed column may hold the longest note grown: reserved before the statement
        // runs on PostgreSQL, which holds a row whole.
        {"ThreeHundredUpperCasedNotesInOneRow",
         "SELECT " +
             [] {
                 std::string columns;
                 for (int i = 0; i < 300; ++i)
                     columns += (i ? ", upper(NOTA) AS u" : "upper(NOTA) AS u") + std::to_string(i);
                 return columns;
             }() +
             " FROM GN_NOTAS WHERE FORMA = '" + kForm + "'",
         {422, 503},
         {422},
         "32 MiB"},
        {"EveryPairOfNotesKeptAsAnExpression",
         "SELECT lower(a.NOTA) AS n FROM GN_NOTAS a, GN_NOTAS b WHERE a.FORMA = '" + kForm +
             "' AND b.FORMA = a.FORMA",
         {422},
         {422},
         "32 MiB"},
        {"ALargeValueOfItsOwn",
         backend() == Backend::Sqlite ? "SELECT zeroblob(100000000) AS z"
                                      : "SELECT repeat('x', 100000000) AS z",
         {403},
         {422, 403},
         "1 MiB"},
    };
}

class MemoryTest : public ServerTest, public ::testing::WithParamInterface<HostileText>
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        RequestLimits limits;
        limits.memoryBudgetBytes = kBudget;
        limits.maxTime = std::chrono::seconds(3);
        service->setLimits(limits);
        storeLongNotes(*client);
    }

    void TearDown() override
    {
        service->setLimits(RequestLimits{}); // SQLite's heap bound is the process's
        ServerTest::TearDown();
    }
};

TEST_P(MemoryTest, IsRefusedOrAnsweredWithinItsLimitsAndTheServerGoesOn)
{
    const HostileText &hostile = GetParam();
    if (backend() == Backend::Postgres && *hostile.postgresGap)
        GTEST_SKIP() << hostile.postgresGap;
    const Reply reply = client->records("DtsPTemporal", hostile.text);
    const std::set<int> &allowed = backend() == Backend::Sqlite ? hostile.sqlite : hostile.postgres;
    EXPECT_TRUE(allowed.count(reply.status))
        << reply.status << " " << reply.body.dump().substr(0, 300);
    if (reply.status != 200) {
        EXPECT_FALSE(errorOf(reply).empty()) << reply.body.dump().substr(0, 300);
    }
    if (reply.status == 422) {
        const bool postgres = backend() == Backend::Postgres && hostile.postgresNames;
        EXPECT_NE(errorOf(reply).find(postgres ? hostile.postgresNames : hostile.names),
                  std::string::npos)
            << errorOf(reply);
    }
    EXPECT_EQ(service->memoryBudget().used(), 0u) << "every reservation is handed back";

    const Reply normal = client->records("DtsPTemporal", "SELECT count(*) AS n FROM GN_NOTAS "
                                                         "WHERE FORMA = '" +
                                                             kForm + "'");
    ASSERT_EQ(normal.status, 200) << normal.body.dump().substr(0, 300);
    EXPECT_EQ(normal.body["rows"][0][0], kNotes);
    EXPECT_EQ(newClient().records("DtsPError", "").status, 200);
}

INSTANTIATE_TEST_SUITE_P(Memory, MemoryTest, ::testing::ValuesIn(hostileTexts()),
                         [](const auto &info) { return std::string(info.param.name); });

// A note as long as the cap, counted in bytes of UTF-8, is stored and read back whole by a
// client's text; one byte more is refused with the row's message and nothing is stored.
TEST_F(ServerTest, NotesAreCappedAtWhatAClientTextCanRead)
{
    std::string longest;
    for (std::size_t i = 0; i < kMaxValueBytes / 2; ++i)
        longest += "ñ";
    ASSERT_EQ(longest.size(), kMaxValueBytes);
    const Reply stored = client->apply("DtsPNotas", json::array({noteInsert("cap", longest)}));
    ASSERT_EQ(stored.status, 200) << stored.body.dump().substr(0, 300);
    EXPECT_TRUE(stored.body["applied"].get<bool>()) << stored.body.dump().substr(0, 300);
    const Reply read =
        client->records("DtsPTemporal", "SELECT NOTA FROM GN_NOTAS WHERE LLAVE = 'cap'");
    ASSERT_EQ(read.status, 200) << read.body.dump().substr(0, 300);
    EXPECT_EQ(read.body["rows"][0][0], longest);
    // Sorted beside its upper-cased copy: a row of twice the cap is still answered.
    const Reply sorted = client->records(
        "DtsPTemporal", "SELECT upper(NOTA) AS u, NOTA FROM GN_NOTAS ORDER BY u DESC, LLAVE");
    ASSERT_EQ(sorted.status, 200) << sorted.body.dump().substr(0, 300);
    EXPECT_EQ(sorted.body["rows"][0][1], longest);

    const Reply refused =
        client->apply("DtsPNotas", json::array({noteInsert("past", longest + "x")}));
    ASSERT_EQ(refused.status, 200) << refused.body.dump().substr(0, 300);
    EXPECT_FALSE(refused.body["applied"].get<bool>());
    ASSERT_EQ(refused.body["errors"].size(), 1u) << refused.body.dump().substr(0, 300);
    EXPECT_EQ(refused.body["errors"][0]["message"], "El valor de NOTA supera el límite de 1 MiB.");
    EXPECT_EQ(countRows("GN_NOTAS WHERE LLAVE = 'past'"), 0u);

    // The same cap for a parameter of a client's text.
    const Reply parameter =
        client->records("DtsPTemporal", "SELECT length(:P) AS n",
                        json::array({{{"name", "P"}, {"type", "memo"}, {"value", longest + "x"}}}));
    EXPECT_EQ(parameter.status, 400) << parameter.body.dump().substr(0, 300);
    EXPECT_NE(errorOf(parameter).find("1 MiB"), std::string::npos) << errorOf(parameter);
}

// The budget hands out no more than it has, lets a call wait for what another call gives back,
// and refuses at once a call that would wait for itself.
TEST(MemoryBudgetTest, ReservesWaitsAndRefuses)
{
    using namespace std::chrono_literals;
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    MemoryBudget budget(4 * kMiB);
    const auto later = [] {
        return std::chrono::steady_clock::now() + 30s;
    };
    EXPECT_FALSE(budget.reserve(5 * kMiB, later())) << "more than the whole";
    std::promise<void> held;
    auto other = std::async(std::launch::async, [&] { // another call, on its own thread
        const bool got = budget.reserve(3 * kMiB, later());
        held.set_value();
        std::this_thread::sleep_for(20ms);
        if (got)
            budget.release(3 * kMiB);
        return got;
    });
    held.get_future().wait();
    EXPECT_TRUE(budget.reserve(2 * kMiB, later())) << "given back by the other call";
    EXPECT_TRUE(other.get());
    EXPECT_EQ(budget.used(), 2 * kMiB);
    // The only holder now: waiting for more than is free would end only at the deadline.
    EXPECT_FALSE(budget.reserve(3 * kMiB, later()));
    {
        MemoryShare share(&budget, later());
        share.hold(MemoryShare::Read, kMiB);
        EXPECT_THROW(share.hold(MemoryShare::Text, 2 * kMiB), RequestError);
    }
    EXPECT_EQ(budget.used(), 2 * kMiB) << "the share gave back all it had";
    budget.release(2 * kMiB);
    EXPECT_EQ(budget.used(), 0u);
}

// A memory cgroup of its own below this process's (v2, else v1); empty reason() when it is in
// place. Made before the process it holds, so that it goes after it.
class MemoryCage
{
public:
    explicit MemoryCage(std::size_t limit)
    {
        std::ifstream self("/proc/self/cgroup");
        std::string line, v1, v2;
        while (std::getline(self, line)) {
            if (line.rfind("0::", 0) == 0)
                v2 = line.substr(3);
            else if (const auto at = line.find(":memory:"); at != std::string::npos)
                v1 = line.substr(at + 8);
        }
        std::string limitFile;
        if (fs::exists("/sys/fs/cgroup/cgroup.controllers")) {
            m_folder = "/sys/fs/cgroup" + v2;
            limitFile = "memory.max";
        } else if (!v1.empty()) {
            m_folder = "/sys/fs/cgroup/memory" + v1;
            limitFile = "memory.limit_in_bytes";
        } else {
            m_reason = "no memory cgroup here";
            return;
        }
        m_folder += "/tarvel-memory-test-" + std::to_string(getpid());
        std::error_code error;
        if (!fs::create_directory(m_folder, error)) {
            m_reason = "cannot make " + m_folder + ": " + error.message();
            m_folder.clear();
            return;
        }
        if (!(std::ofstream(m_folder + "/" + limitFile) << limit).flush())
            m_reason = "cannot bound " + m_folder;
    }
    ~MemoryCage()
    {
        if (!m_folder.empty())
            rmdir(m_folder.c_str()); // empty once its process has ended
    }
    // False when the process could not be put in.
    bool hold(pid_t pid)
    {
        if (m_reason.empty() && !(std::ofstream(m_folder + "/cgroup.procs") << pid).flush())
            m_reason = "cannot move a process into " + m_folder;
        return m_reason.empty();
    }
    const std::string &reason() const { return m_reason; }

private:
    std::string m_folder;
    std::string m_reason;
};

// Sixteen of the hungriest texts at once against a real `serve` with its default limits,
// twice over: every answer comes, and the server, bounded well below what it used to take
// (over 1 GB for one call), is still there to answer the next request.
TEST(MemoryCageTest, SixteenHungryCallsAtOnceStayWithinTheCgroup)
{
    demoPassword();
    TestDatabase database;
    initDatabase(database.url(), true);
    MemoryCage cage(std::size_t{768} << 20);
    ServerProcess server(database.url(), 16);
    ASSERT_TRUE(server.started()) << server.output();
    if (!cage.hold(server.pid()))
        GTEST_SKIP() << "cgroups are not writable: " << cage.reason();
    Client writer(server.port());
    writer.loginAsDemo();
    storeLongNotes(writer);

    std::string wide = "SELECT NOTA";
    for (int i = 1; i < 64; ++i)
        wide += ", NOTA";
    wide += " FROM GN_NOTAS WHERE FORMA = '" + kForm + "'";
    std::string lowers = "SELECT lower(" + literal(1'000'000) + ") AS l0";
    for (int i = 1; i < 8; ++i)
        lowers += ", lower(" + literal(1'000'000) + ") AS l" + std::to_string(i);
    const std::vector<std::string> texts = {
        wide, lowers, "SELECT upper(" + literal(8'000'000) + ") AS u",
        "SELECT lower(a.NOTA) AS n FROM GN_NOTAS a, GN_NOTAS b WHERE a.FORMA = '" + kForm +
            "' AND b.FORMA = a.FORMA"};
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 16; ++i) { // one after another: logging in is not what is measured
        clients.push_back(std::make_unique<Client>(server.port()));
        clients.back()->loginAsDemo();
    }
    for (int round = 0; round < 2; ++round) {
        std::vector<std::future<int>> calls;
        for (int i = 0; i < 16; ++i)
            calls.push_back(std::async(std::launch::async, [&, i] {
                return clients[i]->records("DtsPTemporal", texts[i % texts.size()]).status;
            }));
        for (auto &call : calls) {
            const int status = call.get();
            EXPECT_TRUE(status == 200 || status == 422 || status == 503) << status;
        }
    }
    ASSERT_EQ(kill(server.pid(), 0), 0) << "the server was killed";
    const Reply normal = writer.records("DtsPEmpresa", "");
    EXPECT_EQ(normal.status, 200) << normal.body.dump().substr(0, 300);
    const int status = server.stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
} // namespace tarvel::appserver::test
