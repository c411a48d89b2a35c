// Applying changes through the providers: conflicts, limits, companies, repeats.
#include "ServerFixture.h"

#include "appserver/DemoData.h"
#include "appserver/Schema.h"
#include "appserver/Service.h"
#include "appserver/Value.h"

#include <thread>

namespace tarvel::appserver::test {
namespace {

constexpr const char *kConflict = "El registro fue modificado por otro usuario.";
constexpr const char *kDeleted = "El registro fue eliminado por otro usuario.";

class ApplyTest : public ServerTest
{
protected:
    static json newCategory(int company, int category)
    {
        return {{"op", "insert"},
                {"new",
                 {{"COD_EMPR", company},
                  {"COD_CADO", category},
                  {"NOM_CADO", "Nueva"},
                  {"VAL_CADO", 1.5}}}};
    }
};

TEST_F(ApplyTest, InsertModifyDeleteRoundTrip)
{
    addContract(1, 52301877, "X-1");
    const json fresh = {{"ACT_USUA", "DEMO"},     {"ACT_HORA", "2024-05-06T07:08:09.123"},
                        {"ACT_ESTA", "A"},        {"COD_EMPR", 1},
                        {"COD_EMPL", 52301877.0}, {"NRO_CONT", "X-1"},
                        {"COD_CADO", 2}};
    Reply reply = client->apply("DtsPNmDrdoc", json::array({{{"op", "insert"}, {"new", fresh}}}));
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_EQ(reply.body, json::parse(R"({"errorCount":0,"errors":[],"applied":true})"));

    const std::string where = "NM_DRDOC WHERE COD_EMPL = 52301877";
    const Reply read = client->records("DtsPNmDrdoc", "SELECT * FROM " + where);
    ASSERT_EQ(read.body["rows"].size(), 1u);
    json old = rowObjects(read.body)[0];
    EXPECT_EQ(old["NRO_CONT"], "X-1         ");
    EXPECT_EQ(old["ACT_HORA"], "2024-05-06T07:08:09.123");

    reply = client->apply(
        "DtsPNmDrdoc", json::array({{{"op", "modify"}, {"old", old}, {"new", {{"COD_CADO", 4}}}}}));
    ASSERT_EQ(reply.body["errorCount"], 0) << reply.body.dump();
    old["COD_CADO"] = 4;
    reply = client->apply("DtsPNmDrdoc", json::array({{{"op", "delete"}, {"old", old}}}));
    ASSERT_EQ(reply.body["errorCount"], 0) << reply.body.dump();
    EXPECT_EQ(countRows(where), 0u);
}

TEST_F(ApplyTest, NamesSurviveTheRoundTrip)
{
    const std::vector<std::string> names = {"Núñez", "“Chelo” Œ", "€", "Ñandú Peña", "Zoë Šarić"};
    json delta = json::array();
    for (std::size_t i = 0; i < names.size(); ++i)
        delta.push_back({{"op", "insert"},
                         {"new",
                          {{"COD_EMPR", 1},
                           {"COD_EMPL", 900000 + i},
                           {"NOM_EMPL", names[i]},
                           {"APE_EMPL", names[i]},
                           {"COD_INTE", "U"}}}});
    const Reply reply = client->apply("DtsPEmpleado", delta);
    ASSERT_EQ(reply.body["errorCount"], 0) << reply.body.dump();

    const Reply read = client->records(
        "DtsPEmpleado",
        "SELECT NOM_EMPL FROM BI_EMPLE WHERE COD_EMPL >= 900000 AND COD_EMPL < 900010 "
        "ORDER BY COD_EMPL");
    ASSERT_EQ(read.status, 200) << read.body.dump();
    ASSERT_EQ(read.body["rows"].size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(read.body["rows"][i][0], padRight(names[i], 25)) << names[i];
}

struct RefusedValue
{
    const char *what;
    json fields;
    const char *code;
};

class RefusedValueTest : public ApplyTest, public ::testing::WithParamInterface<RefusedValue>
{};

TEST_P(RefusedValueTest, RowIsRefusedAndNothingWritten)
{
    addContract(1, 52301877, "R-1");
    json fields = {
        {"COD_EMPR", 1}, {"COD_EMPL", 52301877.0}, {"NRO_CONT", "R-1"}, {"ACT_USUA", "DEMO"}};
    fields.update(GetParam().fields);
    const Reply reply =
        client->apply("DtsPNmDrdoc", json::array({{{"op", "insert"}, {"new", fields}}}));
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_EQ(reply.body["errorCount"], 1);
    EXPECT_EQ(reply.body["applied"], false);
    EXPECT_EQ(reply.body["errors"][0]["index"], 0);
    EXPECT_EQ(reply.body["errors"][0]["code"], GetParam().code);
    EXPECT_FALSE(reply.body["errors"][0]["message"].get<std::string>().empty());
    EXPECT_EQ(countRows("NM_DRDOC WHERE COD_EMPL = 52301877"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Values, RefusedValueTest,
    ::testing::Values(RefusedValue{"category above 16 bits", {{"COD_CADO", 40000}}, "value"},
                      RefusedValue{"category below 16 bits", {{"COD_CADO", -32769}}, "value"},
                      RefusedValue{"company above 16 bits", {{"COD_EMPR", 32768}}, "value"},
                      RefusedValue{"contract too long", {{"NRO_CONT", "1234567890123"}}, "value"},
                      RefusedValue{"user too long", {{"ACT_USUA", "NINECHARS"}}, "value"},
                      RefusedValue{"not a date", {{"ACT_HORA", "ayer"}}, "value"},
                      RefusedValue{"missing key", {{"NRO_CONT", nullptr}}, "required"},
                      RefusedValue{"unknown field", {{"NO_SUCH", 1}}, "unknown-field"},
                      RefusedValue{"text for a number", {{"COD_CADO", "tres"}}, "value"},
                      RefusedValue{"another user", {{"ACT_USUA", "OTRO"}}, "stamp"},
                      RefusedValue{"missing category", {{"COD_CADO", 99}}, "reference"},
                      RefusedValue{"company outside the user list", {{"COD_EMPR", 7}}, "company"}),
    [](const auto &info) {
        std::string name = info.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST_F(ApplyTest, SecondEditorOfTheSameRowIsToldAndNothingIsOverwritten)
{
    Client other = newClient();
    const json mine = relation(*client, demo::kFirstContract);
    const json theirs = relation(other, demo::kFirstContract);
    ASSERT_FALSE(mine.is_null());

    Reply first = client->apply(
        "DtsPNmDrdoc",
        json::array(
            {{{"op", "modify"}, {"old", mine}, {"new", {{"COD_CADO", 5}, {"ACT_ESTA", "M"}}}}}));
    ASSERT_EQ(first.body["errorCount"], 0) << first.body.dump();

    Reply second =
        other.apply("DtsPNmDrdoc",
                    json::array({{{"op", "modify"}, {"old", theirs}, {"new", {{"COD_CADO", 6}}}}}));
    ASSERT_EQ(second.status, 200) << second.body.dump();
    EXPECT_EQ(second.body["errorCount"], 1);
    EXPECT_EQ(second.body["errors"][0]["message"], kConflict);
    EXPECT_EQ(relation(*client, demo::kFirstContract)["COD_CADO"], 5);

    Reply deletion = other.apply("DtsPNmDrdoc", json::array({{{"op", "delete"}, {"old", theirs}}}));
    EXPECT_EQ(deletion.body["errors"][0]["message"], kConflict);
    EXPECT_FALSE(relation(*client, demo::kFirstContract).is_null());
}

// What another clerk did meanwhile to the row a change was read from, and what the change is told.
struct Meanwhile
{
    const char *name;
    const char *op;  // the late change: "modify" or "delete"
    bool deleted;    // the other clerk deleted the row, else changed it
    bool keyChanged; // the other clerk gave the row another key
    const char *code;
    const char *message;
};

class MeanwhileTest : public ApplyTest, public ::testing::WithParamInterface<Meanwhile>
{};

TEST_P(MeanwhileTest, TheLateChangeIsToldWhatHappenedAndChangesNothing)
{
    const Meanwhile &c = GetParam();
    Client other = newClient();
    const json mine = relation(*client, demo::kFirstContract);
    ASSERT_FALSE(mine.is_null());
    json change =
        c.deleted ? json{{"op", "delete"}, {"old", mine}}
        : c.keyChanged
            ? json{{"op", "modify"}, {"old", mine}, {"new", {{"NRO_CONT", demo::kSecondContract}}}}
            : json{{"op", "modify"}, {"old", mine}, {"new", {{"ACT_ESTA", "M"}}}};
    if (c.keyChanged) // the second contract is free for this relation
        other.apply(
            "DtsPNmDrdoc",
            json::array({{{"op", "delete"}, {"old", relation(other, demo::kSecondContract)}}}));
    const Reply done = other.apply("DtsPNmDrdoc", json::array({change}));
    ASSERT_EQ(done.body["errorCount"], 0) << done.body.dump();
    const std::size_t rows = countRows("NM_DRDOC");
    const json first = relation(*client, demo::kFirstContract);
    const json second = relation(*client, demo::kSecondContract);

    json late = {{"op", c.op}, {"old", mine}};
    if (std::string(c.op) == "modify")
        late["new"] = {{"COD_CADO", 6}};
    const Reply reply = client->apply("DtsPNmDrdoc", json::array({late}));
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    ASSERT_EQ(reply.body["errorCount"], 1) << reply.body.dump();
    EXPECT_EQ(reply.body["applied"], false);
    EXPECT_EQ(reply.body["errors"][0]["index"], 0);
    EXPECT_EQ(reply.body["errors"][0]["code"], c.code);
    EXPECT_EQ(reply.body["errors"][0]["message"], c.message);
    EXPECT_EQ(countRows("NM_DRDOC"), rows);
    EXPECT_EQ(relation(*client, demo::kFirstContract), first);
    EXPECT_EQ(relation(*client, demo::kSecondContract), second);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MeanwhileTest,
    ::testing::Values(
        Meanwhile{"modify_of_a_changed_row", "modify", false, false, "changed", kConflict},
        Meanwhile{"delete_of_a_changed_row", "delete", false, false, "changed", kConflict},
        Meanwhile{"modify_of_a_deleted_row", "modify", true, false, "deleted", kDeleted},
        Meanwhile{"delete_of_a_deleted_row", "delete", true, false, "deleted", kDeleted},
        Meanwhile{"modify_of_a_row_with_another_key", "modify", false, true, "deleted", kDeleted}),
    [](const auto &info) { return std::string(info.param.name); });

// A database of the previous schema gets the new message at init, and keeps every row it had,
// including a message whose text was changed there and one of its own.
TEST(ApplyMigration, InitAddsTheDeletedMessageAndKeepsTheRest)
{
    demoPassword();
    TestDatabase database;
    initDatabase(database.url(), true);
    std::size_t relations = 0;
    {
        std::unique_ptr<Connection> db = openConnection(database.url());
        db->executeScript("DELETE FROM GN_ERROR WHERE COD_ERRO = 6; "
                          "UPDATE GN_ERROR SET DES_ERRO = 'Texto propio.' WHERE COD_ERRO = 1; "
                          "INSERT INTO GN_ERROR (COD_ERRO, NOM_ERRO, DES_ERRO) "
                          "VALUES (90, 'Propio', 'Un mensaje del sitio.'); "
                          "UPDATE TV_PARAM SET VAL_PARA = '4' WHERE NOM_PARA = 'schema_version'");
        relations = db->query("SELECT 1 FROM NM_DRDOC").rows.size();
    }
    EXPECT_THROW(Service::open(database.url()), std::runtime_error) << "serve needs init first";
    initDatabase(database.url(), false);

    std::unique_ptr<Connection> db = openConnection(database.url());
    EXPECT_EQ(schemaVersion(*db), kSchemaVersion);
    EXPECT_EQ(db->query("SELECT 1 FROM NM_DRDOC").rows.size(), relations);
    const auto text = [&](int code) {
        const QueryResult found =
            db->query("SELECT DES_ERRO FROM GN_ERROR WHERE COD_ERRO = ?", {std::int64_t{code}});
        return found.rows.empty() ? std::string() : std::get<std::string>(found.rows[0][0]);
    };
    EXPECT_EQ(text(6), kDeleted);
    EXPECT_EQ(text(1), "Texto propio.");
    EXPECT_EQ(text(90), "Un mensaje del sitio.");
    EXPECT_EQ(db->query("SELECT 1 FROM GN_ERROR").rows.size(), 7u);

    // The clients read it through the error provider.
    auto service = Service::open(database.url());
    const Response login =
        service->handle({"/v1/login", "", {{"user", demo::kUser}, {"password", demoPassword()}}});
    ASSERT_EQ(login.status, 200) << login.body.dump();
    const Response errors =
        service->handle({"/v1/providers/DtsPError/records", login.body["token"], json::object()});
    ASSERT_EQ(errors.status, 200) << errors.body.dump();
    bool listed = false;
    for (const json &row : errors.body["rows"])
        listed = listed || (row[0] == 6 && row[2] == kDeleted);
    EXPECT_TRUE(listed) << errors.body.dump();
}

TEST_F(ApplyTest, OfManyConcurrentEditorsExactlyOneWins)
{
    constexpr int kEditors = 8;
    json categories = json::array();
    for (int i = 0; i < kEditors; ++i)
        categories.push_back(newCategory(1, 10 + i));
    ASSERT_EQ(client->apply("DtsPNmDcado", categories).body["errorCount"], 0);
    std::vector<Client> editors;
    std::vector<json> olds;
    for (int i = 0; i < kEditors; ++i) {
        editors.push_back(newClient());
        olds.push_back(relation(editors.back(), demo::kFirstContract));
    }
    std::vector<Reply> replies(kEditors);
    std::vector<std::thread> threads;
    for (int i = 0; i < kEditors; ++i)
        threads.emplace_back([&, i] {
            replies[i] = editors[i].apply(
                "DtsPNmDrdoc",
                json::array(
                    {{{"op", "modify"}, {"old", olds[i]}, {"new", {{"COD_CADO", 10 + i}}}}}));
        });
    for (std::thread &thread : threads)
        thread.join();
    int winner = -1;
    for (int i = 0; i < kEditors; ++i) {
        ASSERT_EQ(replies[i].status, 200) << replies[i].body.dump();
        if (replies[i].body["errorCount"] == 0) {
            EXPECT_EQ(winner, -1) << "two editors won";
            winner = i;
        } else {
            EXPECT_EQ(replies[i].body["errors"][0]["message"], kConflict);
        }
    }
    ASSERT_NE(winner, -1);
    EXPECT_EQ(relation(*client, demo::kFirstContract)["COD_CADO"], 10 + winner);
}

TEST_F(ApplyTest, UnchangedRowWithoutCategoryNeverConflicts)
{
    json old = relation(*client, demo::kSecondContract);
    ASSERT_TRUE(old["COD_CADO"].is_null());
    // The client may hand back fixed-length text without its padding.
    old["NRO_CONT"] = demo::kSecondContract;
    old["ACT_USUA"] = "DEMO";
    Reply reply = client->apply(
        "DtsPNmDrdoc",
        json::array({{{"op", "modify"}, {"old", old}, {"new", {{"COD_CADO", demo::kCategory}}}}}));
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_EQ(reply.body["errorCount"], 0) << reply.body.dump();
    EXPECT_EQ(relation(*client, demo::kSecondContract)["COD_CADO"], demo::kCategory);
}

TEST_F(ApplyTest, RepeatedApplyIdIsAnsweredFromTheFirstRun)
{
    const json old = relation(*client, demo::kSecondContract);
    const json delta = json::array({{{"op", "delete"}, {"old", old}}});
    const std::string id = uniqueId("repeat_");
    const Reply first = client->apply("DtsPNmDrdoc", delta, 0, id);
    ASSERT_EQ(first.body["errorCount"], 0) << first.body.dump();
    // Run again it would conflict, since the row is gone; the stored answer comes back.
    const Reply again = client->apply("DtsPNmDrdoc", delta, 0, id);
    EXPECT_EQ(again.body, first.body);
    const Reply other = client->apply("DtsPNmDrdoc", delta, 0, uniqueId("other_"));
    EXPECT_EQ(other.body["errors"][0]["message"], kDeleted);

    const json insert = json::array({newCategory(1, 77)});
    const std::string insertId = uniqueId("insert_");
    EXPECT_EQ(client->apply("DtsPNmDcado", insert, 0, insertId).body["errorCount"], 0);
    EXPECT_EQ(client->apply("DtsPNmDcado", insert, 0, insertId).body["errorCount"], 0);
    EXPECT_EQ(countRows("NM_DCADO WHERE COD_EMPR = 1 AND COD_CADO = 77"), 1u);
}

struct MaxErrorsCase
{
    int maxErrors;
    int badRows;
    bool applied;
};

class MaxErrorsTest : public ApplyTest, public ::testing::WithParamInterface<MaxErrorsCase>
{};

TEST_P(MaxErrorsTest, GoodRowsAreWrittenOnlyWithinTheLimit)
{
    const MaxErrorsCase &c = GetParam();
    json delta = json::array({newCategory(1, 60)});
    for (int i = 0; i < c.badRows; ++i)
        delta.push_back(newCategory(1, demo::kCategory)); // already there: duplicate key
    delta.push_back(newCategory(1, 61));
    const Reply reply = client->apply("DtsPNmDcado", delta, c.maxErrors);
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_EQ(reply.body["applied"], c.applied);
    const std::size_t written = countRows("NM_DCADO WHERE COD_EMPR = 1 AND COD_CADO IN (60, 61)");
    EXPECT_EQ(written, c.applied ? 2u : 0u);
    // Aborting stops at the error that exceeded the limit.
    const int reported = c.applied ? c.badRows : std::min(c.badRows, std::max(c.maxErrors, 0) + 1);
    EXPECT_EQ(reply.body["errorCount"], reported);
}

INSTANTIATE_TEST_SUITE_P(Limits, MaxErrorsTest,
                         ::testing::Values(MaxErrorsCase{0, 0, true}, MaxErrorsCase{0, 1, false},
                                           MaxErrorsCase{1, 1, true}, MaxErrorsCase{1, 2, false},
                                           MaxErrorsCase{2, 2, true}, MaxErrorsCase{-1, 3, true}),
                         [](const auto &info) {
                             const MaxErrorsCase &c = info.param;
                             return (c.maxErrors < 0 ? std::string("NoLimit")
                                                     : "AtMost" + std::to_string(c.maxErrors)) +
                                    "_" + std::to_string(c.badRows) + "Bad";
                         });

TEST_F(ApplyTest, WritesNeedTheCompanyButReadsDoNot)
{
    addUser(database->url(), "SOLO1", "U", "clave-de-prueba", {1});
    Client solo(server->port());
    ASSERT_EQ(solo.login("SOLO1", "clave-de-prueba").status, 200);

    const Reply refused = solo.apply("DtsPNmDcado", json::array({newCategory(2, 50)}), -1);
    ASSERT_EQ(refused.status, 200) << refused.body.dump();
    EXPECT_EQ(refused.body["errorCount"], 1);
    EXPECT_NE(refused.body["errors"][0]["message"].get<std::string>().find("empresa 2"),
              std::string::npos);
    EXPECT_EQ(countRows("NM_DCADO WHERE COD_EMPR = 2 AND COD_CADO = 50"), 0u);

    // Moving a row of company 1 into company 2 is a write into company 2.
    const Reply moved =
        solo.apply("DtsPNmDrdoc", json::array({{{"op", "modify"},
                                                {"old", relation(solo, demo::kFirstContract)},
                                                {"new", {{"COD_EMPR", 2}}}}}));
    EXPECT_EQ(moved.body["errorCount"], 1);

    EXPECT_EQ(solo.apply("DtsPNmDcado", json::array({newCategory(1, 50)})).body["errorCount"], 0);
    const Reply read = solo.records("DtsPNmDcado", "SELECT * FROM NM_DCADO WHERE COD_EMPR = 2");
    ASSERT_EQ(read.status, 200);
    EXPECT_FALSE(read.body["rows"].empty());
}

TEST_F(ApplyTest, ReadOnlyProvidersRefuseApply)
{
    for (const char *provider : {"DtsPTemporal", "DtsGnEmpre", "DtsPGnUempr", "DtsPError"}) {
        const Reply reply = client->apply(provider, json::array({newCategory(1, 62)}));
        EXPECT_EQ(reply.status, 403) << provider;
    }
}

TEST_F(ApplyTest, NotesAreKeptPerFormFieldAndKey)
{
    const json note = {{"COD_EMPR", 1},
                       {"FORMA", "FrmNmDrdoc"},
                       {"CAMPO", "COD_EMPL"},
                       {"LLAVE", "79845123"},
                       {"NOTA", "Revisar el contrato “C-000002”."},
                       {"ACT_USUA", "DEMO"}};
    ASSERT_EQ(client->apply("DtsPNotas", json::array({{{"op", "insert"}, {"new", note}}}))
                  .body["errorCount"],
              0);
    const json params =
        json::array({{{"name", "COD_EMPR"}, {"type", "smallint"}, {"value", 1}},
                     {{"name", "FORMA"}, {"type", "string"}, {"value", "FrmNmDrdoc"}},
                     {{"name", "CAMPO"}, {"type", "string"}, {"value", "COD_EMPL"}},
                     {{"name", "LLAVE"}, {"type", "string"}, {"value", "79845123"}}});
    const Reply read = client->records("DtsPNotas", "", params);
    ASSERT_EQ(read.status, 200) << read.body.dump();
    const json rows = rowObjects(read.body);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["NOTA"], note["NOTA"]);
    EXPECT_EQ(rows[0]["FORMA"], padRight("FrmNmDrdoc", 30));
}

TEST_F(ApplyTest, MalformedDeltasAreRefusedWhole)
{
    const std::vector<json> bodies = {
        json::object(),
        {{"applyId", ""}, {"delta", json::array()}},
        {{"applyId", std::string(200, 'x')}, {"delta", json::array()}},
        {{"applyId", "a"}, {"delta", json::object()}},
        {{"applyId", "a"}, {"maxErrors", "0"}, {"delta", json::array()}},
        {{"applyId", "a"}, {"delta", json::array({{{"op", "upsert"}, {"new", json::object()}}})}},
        {{"applyId", "a"}, {"delta", json::array({{{"op", "modify"}, {"new", json::object()}}})}},
        {{"applyId", "a"}, {"delta", json::array({42})}},
    };
    for (const json &body : bodies) {
        const Reply reply = client->post("/v1/providers/DtsPNmDcado/apply", body);
        EXPECT_EQ(reply.status, 400) << body.dump();
        EXPECT_TRUE(reply.body.contains("error")) << body.dump();
    }
}

} // namespace
} // namespace tarvel::appserver::test
