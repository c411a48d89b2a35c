// Limits that hold for every request: each case gets a clear 4xx answer (or its right answer),
// writes nothing and leaves the server serving the next request.
#include "RawHttp.h"
#include "ServerFixture.h"

#include <chrono>
#include <functional>
#include <string>

namespace tarvel::appserver::test {
namespace {

// The same question in each back end's words, where they differ.
std::string perBackend(const std::string &sqlite, const std::string &postgres)
{
    // Only the chosen text reaches the server. Call this when a case runs, as the cases do, not
    // while their table is built.
    return backend() == Backend::Sqlite ? sqlite : postgres;
}

// LimitCase takes a reference to the fixture, and the fixture's base is built on LimitCase: a
// declaration is enough for the reference and breaks the circle.
class LimitsTest;

// One entry of the table below. `run` sends the requests and checks their answers; the test body
// adds the checks that every case shares.
struct LimitCase
{
    // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char *name;
    // Gets the running test's fixture as an argument, because the table is built before a fixture
    // exists.
    std::function<void(LimitsTest &)> run;
};

// The helpers are public because the cases and manyParameters() are not members and could not call
// them otherwise.
class LimitsTest : public ServerTest, public ::testing::WithParamInterface<LimitCase>
{
public:
    // An answer that refuses with a 4xx and a message.
    static void expectRefused(const Reply &reply, int status = 0)
    {
        // 0 accepts any 4xx. A given status is compared exactly, and the range checks below still
        // run.
        if (status != 0) {
            EXPECT_EQ(reply.status, status) << reply.body.dump().substr(0, 300);
        }
        EXPECT_GE(reply.status, 400) << reply.body.dump().substr(0, 300);
        EXPECT_LT(reply.status, 500) << reply.body.dump().substr(0, 300);
        // Stops this helper only, not the case that called it. A body that is not JSON arrives as
        // a discarded value and fails here.
        ASSERT_TRUE(reply.body.is_object()) << reply.body.dump().substr(0, 300);
        EXPECT_TRUE(reply.body.contains("error")) << reply.body.dump().substr(0, 300);
        // A refusal must not bring part of the result along: a client could take those rows for
        // the whole answer.
        EXPECT_FALSE(reply.body.contains("rows")) << reply.body.dump().substr(0, 300);
    }

    static std::string errorOf(const Reply &reply)
    {
        // value() throws on anything but an object. With "" a search for the expected words fails
        // as an ordinary expectation instead.
        return reply.body.is_object() ? reply.body.value("error", "") : "";
    }

    Reply records(const std::string &text, const json &params = json::array())
    {
        // `text` travels as the command text of this provider; `params` is an array of objects
        // with name, type and value, as manyParameters() builds them.
        return client->records("DtsPTemporal", text, params);
    }

    void setMaxTime(std::chrono::milliseconds time)
    {
        // setLimits() takes a whole set, so the current one is read first to keep the small row
        // and byte limits of SetUp(). The new time also holds for the closing checks of the same
        // test; the next SetUp() installs a new set.
        RequestLimits limits = service->limits();
        limits.maxTime = time;
        service->setLimits(limits);
    }

    // A POST over a bare connection, for bodies no client library sends.
    Reply raw(const std::string &path, bool loggedIn, const std::string &body, bool chunked)
    {
        const RawAnswer answer =
            rawPost(server->port(), path, loggedIn ? client->token : "", body, chunked);
        // Parsing without exceptions: an answer that is not JSON becomes a discarded value, which
        // the checks report, instead of ending the case with a throw.
        return {answer.status, json::parse(answer.body, nullptr, false)};
    }

    // The answer of a request that must come back within `seconds`, a bound for a hang or for
    // quadratic work (100,000 names once took 15 s of CPU), generous for a busy machine.
    template <typename Send> Reply within(int seconds, Send send)
    {
        // The time is compared once send() has returned; nothing here interrupts a call. Being an
        // EXPECT, a late answer is still handed back and checked by the case.
        const auto started = std::chrono::steady_clock::now();
        Reply reply = send();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(seconds));
        return reply;
    }

protected:
    void SetUp() override
    {
        // Must come first: the service and the client used below belong to the base fixture.
        ServerTest::SetUp();
        // Small answer limits, so that going past them is quick.
        RequestLimits limits;
        // Two cases look for these limits in the error text: 5000 as "5.000 filas" and 1 << 20,
        // which is 1,048,576 bytes, as "1 MiB". Change a number and its text together.
        limits.maxRows = 5000;
        limits.maxAnswerBytes = 1 << 20;
        service->setLimits(limits);
        // Last, since it goes through the running server, and before the case sends anything.
        before = snapshot();
    }

    // What a request could have written, read the legitimate way.
    json snapshot()
    {
        // Starts as null and turns into an array at the first push_back. The tables are read in a
        // fixed order, so two snapshots can be compared as they are.
        json state;
        for (const char *text :
             {"SELECT count(*) FROM NM_DCADO", "SELECT count(*) FROM NM_DRDOC",
              "SELECT count(*) FROM BI_EMPLE", "SELECT count(*) FROM GN_NOTAS"}) {
            // One count per table, so an inserted or deleted row changes the snapshot. The small
            // limits leave room for these one-row answers.
            const Reply reply = records(text);
            EXPECT_EQ(reply.status, 200) << reply.body.dump();
            state.push_back(reply.body["rows"]);
        }
        return state;
    }

    // The counts before the case ran, compared with a second snapshot after it.
    json before;
};

// n distinct parameters :p0 ... in one IN list.
Reply manyParameters(LimitsTest &test, int n)
{
    // For n = 3 the list reads ":p0, :p1, :p2" and the values are 0, 1 and 2. The text says p0 and
    // the parameter P0, so the case that expects a 200 also needs names matched without regard to
    // case. n must be at least 1, or the list is empty.
    std::string text = "SELECT count(*) FROM NM_DCADO WHERE COD_CADO IN (";
    json params = json::array();
    for (int i = 0; i < n; ++i) {
        text += (i ? ", :p" : ":p") + std::to_string(i);
        params.push_back({{"name", "P" + std::to_string(i)}, {"type", "integer"}, {"value", i}});
    }
    return test.records(text + ")", params);
}

std::string commandTextOf(std::size_t blanks)
{
    // Valid JSON whose size is `blanks` plus the 19 bytes around them: 20 MiB of blanks make
    // 20,971,539 bytes. Only the size can then be the reason for a 413.
    return R"({"commandText": ")" + std::string(blanks, ' ') + R"("})";
}

std::string nested(std::size_t depth)
{
    // nested(3) is [[[]]]. The brackets balance, so the text is well-formed JSON and depth is its
    // only oddity.
    return std::string(depth, '[') + std::string(depth, ']');
}

constexpr std::size_t kMiB = 1024 * 1024;
// Gives 1,000,000 bytes of brackets, far less than the bodies refused with 413, so a 400 here is
// about depth. Code that recurses once per level would need half a million stack frames.
constexpr std::size_t kDeep = 500000;

std::vector<LimitCase> limitCases()
{
    return {
        {"ChunkedBodyPastTheLimit",
         [](LimitsTest &t) {
             LimitsTest::expectRefused(
                 t.raw("/v1/providers/DtsPTemporal/records", true, commandTextOf(20 * kMiB), true),
                 413);
         }},
        {"ChunkedBodyPastTheLimitBeforeLogin",
         [](LimitsTest &t) {
             LimitsTest::expectRefused(t.raw("/v1/login", false, commandTextOf(20 * kMiB), true),
                                       413);
         }},
        {"SmallChunkedBodyIsServed",
         [](LimitsTest &t) {
             const Reply reply =
                 t.raw("/v1/providers/DtsPError/records", true, commandTextOf(0), true);
             EXPECT_EQ(reply.status, 200) << reply.body.dump().substr(0, 300);
         }},
        {"NestedDeepInDelta",
         [](LimitsTest &t) {
             const std::string body = R"({"applyId": "deep", "delta": )" + nested(kDeep) + "}";
             LimitsTest::expectRefused(t.raw("/v1/providers/DtsPNmDrdoc/apply", true, body, false),
                                       400);
             LimitsTest::expectRefused(t.raw("/v1/providers/DtsPNmDrdoc/apply", false, body, false),
                                       400);
         }},
        {"NestedDeepInNew",
         [](LimitsTest &t) {
             const std::string body =
                 R"({"applyId": "deep", "delta": [{"op": "insert", "new": {"COD_EMPR": )" +
                 nested(kDeep) + "}}]}";
             LimitsTest::expectRefused(t.raw("/v1/providers/DtsPNmDrdoc/apply", true, body, false),
                                       400);
         }},
        {"NestedDeepInValue",
         [](LimitsTest &t) {
             const std::string body =
                 R"({"commandText": "SELECT :a AS A", "params": [{"name": "a", "value": )" +
                 nested(kDeep) + "}]}";
             LimitsTest::expectRefused(
                 t.raw("/v1/providers/DtsPTemporal/records", true, body, false), 400);
         }},
        {"RepeatedKeys",
         [](LimitsTest &t) {
             // Whichever of the two a reader took, the other would have been checked.
             const std::pair<const char *, std::string> cases[] = {
                 {"/v1/providers/DtsPTemporal/records",
                  R"({"commandText": "SELECT 1", "commandText": "SELECT count(*) FROM GN_USUAR"})"},
                 {"/v1/login", R"({"user": "DEMO", "password": "x", "user": "NADIE"})"},
                 {"/v1/providers/DtsPTemporal/records",
                  R"({"commandText": "SELECT :a AS A", "params": [{"name": "a", "value": 1, )"
                  R"("type": "integer", "value": 2}]})"},
                 {"/v1/providers/DtsPNmDrdoc/apply",
                  R"({"applyId": "twice", "delta": [{"op": "insert", "new": )"
                  R"({"COD_EMPR": 1, "COD_EMPR": 2}}]})"},
             };
             for (const auto &[path, body] : cases) {
                 SCOPED_TRACE(body);
                 const Reply reply = t.raw(path, true, body, false);
                 LimitsTest::expectRefused(reply, 400);
                 EXPECT_NE(LimitsTest::errorOf(reply).find("twice"), std::string::npos)
                     << LimitsTest::errorOf(reply);
             }
             // The same key in two objects side by side is no repetition.
             const Reply siblings =
                 t.raw("/v1/providers/DtsPTemporal/records", true,
                       R"({"commandText": "SELECT :a AS A, :b AS B", "params": [)"
                       R"({"name": "a", "type": "integer", "value": 1}, )"
                       R"({"name": "b", "type": "integer", "value": 2}]})",
                       false);
             EXPECT_EQ(siblings.status, 200) << siblings.body.dump().substr(0, 300);
         }},
        {"ParametersPastTheBackEndsBound",
         [](LimitsTest &t) {
             const Reply reply = t.within(12, [&] { return manyParameters(t, 100000); });
             LimitsTest::expectRefused(reply, 400);
             EXPECT_NE(LimitsTest::errorOf(reply).find("32766"), std::string::npos)
                 << LimitsTest::errorOf(reply);
         }},
        {"ManyParametersAreBound",
         [](LimitsTest &t) {
             const Reply reply = t.within(12, [&] { return manyParameters(t, 30000); });
             ASSERT_EQ(reply.status, 200) << reply.body.dump().substr(0, 300);
             EXPECT_GT(reply.body["rows"][0][0].get<int>(), 0);
         }},
        {"RowsPastTheAnswerLimit",
         [](LimitsTest &t) {
             const Reply reply = t.within(10, [&] {
                 return t.records("SELECT a.COD_EMPL FROM NM_DRDOC a, NM_DRDOC b, NM_DRDOC c");
             });
             LimitsTest::expectRefused(reply, 422);
             EXPECT_NE(LimitsTest::errorOf(reply).find("5.000 filas"), std::string::npos)
                 << LimitsTest::errorOf(reply);
         }},
        {"StatementPastTheCallsTime",
         [](LimitsTest &t) {
             // A count over a cross join answers only at its end: the database stops it.
             t.setMaxTime(std::chrono::seconds(1));
             const Reply reply = t.within(10, [&] {
                 return t.records(
                     "SELECT count(*) FROM NM_DRDOC a, NM_DRDOC b, NM_DRDOC c, NM_DRDOC d");
             });
             LimitsTest::expectRefused(reply, 408);
             EXPECT_NE(LimitsTest::errorOf(reply).find("(1 s)"), std::string::npos)
                 << LimitsTest::errorOf(reply);
         }},
        {"BytesPastTheAnswerLimit",
         [](LimitsTest &t) {
             // SQLite: each row twice as long as the one before; PostgreSQL (which refuses
             // recursion): rows of 4,000 characters.
             const Reply reply = t.within(10, [&] {
                 return t.records(perBackend("WITH RECURSIVE t(n, s) AS (SELECT 1, "
                                             "CAST('xxxxxxxxxxxxxxxx' AS TEXT) UNION ALL "
                                             "SELECT n + 1, s || s FROM t WHERE n < 40) "
                                             "SELECT s FROM t",
                                             "SELECT CAST(NRO_CONT AS CHAR(1000)) AS a, "
                                             "CAST(NRO_CONT AS CHAR(1000)) AS b, CAST(NRO_CONT "
                                             "AS CHAR(1000)) AS c, CAST(NRO_CONT AS CHAR(1000)) "
                                             "AS d FROM NM_DRDOC"));
             });
             LimitsTest::expectRefused(reply, 422);
             EXPECT_NE(LimitsTest::errorOf(reply).find("1 MiB"), std::string::npos)
                 << LimitsTest::errorOf(reply);
         }},
        {"LargeValuesPastTheAnswerLimit",
         [](LimitsTest &t) {
             // SQLite refuses the function, PostgreSQL a type modifier that pads to 10 MB.
             const Reply reply = t.within(10, [&] {
                 return t.records(perBackend("select zeroblob(100000000) from NM_DRDOC limit 40",
                                             "select CAST('x' AS CHAR(10485760)) from NM_DRDOC "
                                             "limit 40"));
             });
             LimitsTest::expectRefused(reply, 403);
         }},
        {"TextAfterANulCharacter",
         [](LimitsTest &t) {
             // Cut at the NUL, the text would count every category instead of none.
             const std::string text("SELECT count(*) FROM NM_DCADO\0 WHERE COD_EMPR = -1", 50);
             const Reply reply = t.records(text);
             LimitsTest::expectRefused(reply, 400);
         }},
        {"CommonTableExpressionsOwnName",
         [](LimitsTest &t) {
             const Reply reply = t.records("with x as (select 1 as a) select count(*) from x");
             ASSERT_EQ(reply.status, 200) << reply.body.dump();
             EXPECT_EQ(reply.body["rows"], json::array({json::array({1})}));
             // Its name never opens a hidden table of the same name.
             LimitsTest::expectRefused(
                 t.records("select count(*) from GN_USUAR where exists "
                           "(with GN_USUAR as (select 1 as a) select a from GN_USUAR)"),
                 403);
         }},
        {"FunctionsOutsideTheList",
         [](LimitsTest &t) {
             // Refused before either back end sees them (PostgreSQL has none of them).
             for (const char *text :
                  {"select fts3_tokenizer('simple')",
                   "select fts3_tokenizer('simple', zeroblob(8))",
                   "select zeroblob(100000000) from NM_DRDOC limit 40",
                   "select load_extension('libm')", "select randomblob(16) from NM_DCADO",
                   "select COD_CADO from NM_DCADO where printf('%d', COD_CADO) = '1'"}) {
                 SCOPED_TRACE(text);
                 LimitsTest::expectRefused(t.records(text), 403);
             }
         }},
        {"FunctionsOnTheList",
         [](LimitsTest &t) {
             const Reply reply = t.records(
                 "SELECT count(*), min(COD_CADO), max(COD_CADO), sum(COD_CADO), avg(VAL_CADO), "
                 "upper(max(NOM_CADO)), lower(min(NOM_CADO)), trim(max(NOM_CADO)), "
                 "rtrim(max(NOM_CADO)), ltrim(max(NOM_CADO)), coalesce(max(NOM_CADO), 'x'), " +
                 perBackend("ifnull(max(NOM_CADO), 'x')", "coalesce(max(NOM_CADO), 'x')") +
                 ", nullif(max(COD_CADO), 0), length(max(NOM_CADO)), "
                 "substr(max(NOM_CADO), 1, 3), CAST(max(COD_CADO) AS TEXT) "
                 "FROM NM_DCADO WHERE NOM_CADO LIKE '%a%' OR NOM_CADO LIKE '%!%%' ESCAPE '!'");
             ASSERT_EQ(reply.status, 200) << reply.body.dump();
             EXPECT_GT(reply.body["rows"][0][0].get<int>(), 0);
         }},
        {"HiddenTableColumnProbesAnsweredAlike",
         [](LimitsTest &t) {
             const Reply right = t.records("SELECT HAS_CLAV FROM GN_USUAR");
             const Reply wrong = t.records("SELECT NO_EXISTE FROM GN_USUAR");
             LimitsTest::expectRefused(right, 403);
             EXPECT_EQ(wrong.status, right.status);
             EXPECT_EQ(wrong.body, right.body);
             // The same through a query that reaches no hidden table.
             EXPECT_EQ(t.records("SELECT NO_EXISTE FROM NM_DCADO").body, right.body);
             EXPECT_EQ(t.records("SELECT * FROM NO_EXISTE").body, right.body);
         }},
    };
}

TEST_P(LimitsTest, IsAnsweredAndTheServerGoesOn)
{
    // An ASSERT that fails inside the case returns from its lambda only, so the checks below still
    // run.
    GetParam().run(*this);
    EXPECT_EQ(snapshot(), before);
    // The same session and a fresh client are both still served.
    const Reply again = records("SELECT COD_EMPR, COD_CADO FROM NM_DCADO WHERE COD_EMPR = 1");
    EXPECT_EQ(again.status, 200) << again.body.dump().substr(0, 300);
    EXPECT_FALSE(again.body["rows"].empty());
    EXPECT_EQ(newClient().records("DtsPError", "").status, 200);
}

// Names each test after its case, such as
// Limits/LimitsTest.IsAnsweredAndTheServerGoesOn/TextAfterANulCharacter; without the lambda it
// would end in an index.
INSTANTIATE_TEST_SUITE_P(Limits, LimitsTest, ::testing::ValuesIn(limitCases()),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tarvel::appserver::test
