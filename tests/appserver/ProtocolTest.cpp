// Login, the late-bound method and what the HTTP front does with bad requests.
#include "ServerFixture.h"

#include "appserver/Database.h"
#include "appserver/DemoData.h"
#include "appserver/Schema.h"
#include "appserver/Sessions.h"
#include "platform/automation/CommaText.h"

#include <chrono>

namespace tarvel::appserver::test {
namespace {

using ProtocolTest = ServerTest;

// A login made through a second client while the fixture's own client already holds a session, so
// the answer can be compared with an existing token.
TEST_F(ProtocolTest, LoginAnswersTokenUserAndType)
{
    Client fresh = newClient(false);
    const Reply reply = fresh.login("DEMO", demoPassword());
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_EQ(reply.body["userCode"], demo::kUser);
    EXPECT_EQ(reply.body["userType"], demo::kUserType);
    EXPECT_EQ(reply.body["token"].get<std::string>().size(), 64u);
    // The same user may hold several sessions at once: a new login must issue a token of its own
    // instead of handing back the one in use.
    EXPECT_NE(reply.body["token"], client->token);
    // No token is passed here, so a 200 shows that the client carries the new one itself and that
    // the server accepts it at once.
    EXPECT_EQ(fresh.records("DtsPError", "").status, 200);
}

TEST_F(ProtocolTest, RefusedLoginsLookAlike)
{
    // Wrong password, empty password, unknown user, and a user code of 15 characters with a
    // password that is right for DEMO.
    const std::pair<std::string, std::string> attempts[] = {{"DEMO", demoPassword() + "x"},
                                                            {"DEMO", ""},
                                                            {"NADIE", demoPassword()},
                                                            {"DEMOLONGERTHAN8", demoPassword()}};
    for (const auto &[user, password] : attempts) {
        Client fresh = newClient(false);
        const Reply reply = fresh.login(user, password);
        EXPECT_EQ(reply.status, 401) << user;
        // The whole body is compared, so an added detail that tells an unknown user from a wrong
        // password would fail the test.
        EXPECT_EQ(reply.body, json({{"error", "Usuario o contraseña no válidos."}})) << user;
    }
}

TEST_F(ProtocolTest, LoginAlsoWorksAsAMethod)
{
    Client fresh = newClient(false);
    const Reply reply = fresh.call("Login", json::array({"DEMO", demoPassword()}));
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_EQ(reply.body["result"]["userCode"], "DEMO");
    // The arguments come back in their places, but the password's slot is null, so the answer does
    // not echo it.
    EXPECT_EQ(reply.body["args"], json::array({"DEMO", nullptr}));
}

// Builds the five positional arguments: the comma text wrapped in an array of one, a login text
// that contains the password, the values the test expects back at positions 2 and 3, and null for
// the result at position 4.
json programListArgs(const std::string &programs)
{
    const std::string login = "DEMO " + demoPassword() + " 1A";
    return json::array({json::array({programs}), login, "A", "DEMO", nullptr});
}

// Linear search that answers an empty string for an unknown code. The server's answer for an
// unknown program is also empty, so a misspelled code used on both sides of a comparison would
// match without proving anything.
std::string pathOf(const char *code)
{
    for (const ProgramRow &program : knownPrograms())
        if (std::string(program.code) == code)
            return program.path;
    return {};
}

TEST_F(ProtocolTest, BuscarPathProgramaArregloAnswersOneItemPerProgram)
{
    const Reply reply = client->call("BuscarPathProgramaArreglo",
                                     programListArgs("\"ZNmContr\",\"ZBiEmple\",\"ZNmDcado\""));
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    const json &args = reply.body["args"];
    ASSERT_EQ(args.size(), 5u);
    ASSERT_TRUE(args[4].is_array());
    ASSERT_EQ(args[4].size(), 1u);
    // The result is one string holding the whole list, not one array element per program. Three
    // codes go in and three paths must come out in the order of the request.
    const std::vector<std::string> items = automation::readCommaText(args[4][0].get<std::string>());
    EXPECT_EQ(items, (std::vector<std::string>{pathOf("ZNmContr"), pathOf("ZBiEmple"),
                                               pathOf("ZNmDcado")}));
    // Checks the test data itself: without a blank in one path, the comparison above would not
    // show that such an item survives as one item of the comma text.
    EXPECT_NE(pathOf("ZNmDcado").find(' '), std::string::npos) << "a path with a blank";
    EXPECT_EQ(args[2], demo::kUserType);
    EXPECT_EQ(args[3], demo::kUser);
    EXPECT_TRUE(args[1].is_null()) << "the login text carries the password";
    // Searches the complete dumped answer, since the password could also turn up outside the
    // argument that was cleared.
    EXPECT_EQ(reply.body.dump().find(demoPassword()), std::string::npos);
}

TEST_F(ProtocolTest, BuscarPathProgramaArregloKeepsUnknownAndEmptyLists)
{
    Reply reply =
        client->call("BuscarPathProgramaArreglo", programListArgs("\"ZNoExiste\",\"ZBiEmple\""));
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    // An unknown code keeps its position as an empty item. Dropping it would shift later paths:
    // here the path of ZBiEmple would move from index 1 to index 0.
    EXPECT_EQ(automation::readCommaText(reply.body["args"][4][0].get<std::string>()),
              (std::vector<std::string>{"", pathOf("ZBiEmple")}));
    reply = client->call("BuscarPathProgramaArreglo", programListArgs(""));
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    // An empty list still answers an array holding one string, so a caller can read element 0
    // without a special case.
    EXPECT_EQ(reply.body["args"][4], json::array({""}));
}

TEST_F(ProtocolTest, MethodMistakes)
{
    EXPECT_EQ(client->call("NoSuchMethod", json::array()).status, 404);
    // Two arguments where the method takes five. The next call has the right count but numbers in
    // place of the list and the texts, so the count check and the type check are covered
    // separately.
    EXPECT_EQ(client->call("BuscarPathProgramaArreglo", json::array({1, 2})).status, 400);
    EXPECT_EQ(client->call("BuscarPathProgramaArreglo", json::array({1, 2, 3, 4, 5})).status, 400);
    // Sent with post instead of call, because the body here is an empty object with no arguments
    // in it.
    EXPECT_EQ(client->post("/v1/methods/BuscarPathProgramaArreglo", json::object()).status, 400);
}

TEST_F(ProtocolTest, MalformedBodiesGetAClientError)
{
    // The bodies go from broken JSON, through valid JSON of the wrong shape, to wrong types inside
    // the right shape. The 100000 open brackets would exhaust the stack of a parser that recurses
    // without a limit, and the bytes FF FE can never occur in UTF-8.
    const std::pair<const char *, std::string> bodies[] = {
        {"/v1/login", "{"},
        {"/v1/login", ""},
        {"/v1/login", "[1,2]"},
        {"/v1/login", R"({"user": 1, "password": "x"})"},
        {"/v1/providers/DtsPError/records", "null"},
        {"/v1/providers/DtsPError/records", "\"text\""},
        {"/v1/providers/DtsPTemporal/records", R"({"commandText": 42})"},
        {"/v1/providers/DtsPTemporal/records", R"({"commandText": "SELECT 1", "params": {}})"},
        {"/v1/providers/DtsPTemporal/records",
         R"({"commandText": "SELECT :a", "params": [{"name": "a", "type": "nonsense"}]})"},
        {"/v1/providers/DtsPError/records", std::string(100000, '[')},
        {"/v1/providers/DtsPError/records", "{\"commandText\": \"\xff\xfe\"}"},
    };
    for (const auto &[path, body] : bodies) {
        const Reply reply = client->postText(path, body);
        // Any status from 400 to 499 passes; what matters is that bad input is not reported as a
        // server failure. The body is cut to 40 characters to keep the message readable.
        EXPECT_GE(reply.status, 400) << path << " " << body.substr(0, 40);
        EXPECT_LT(reply.status, 500) << path << " " << body.substr(0, 40);
        EXPECT_TRUE(reply.body.is_object() && reply.body.contains("error")) << body.substr(0, 40);
    }
    EXPECT_EQ(client->records("DtsPError", "").status, 200) << "the server is still serving";
}

TEST_F(ProtocolTest, OversizedBodyIsRefused)
{
    // The text is well-formed JSON around 17 * 1024 * 1024 = 17825792 blanks, so its size is what
    // sets it apart from a readable request.
    const std::string huge = "{\"commandText\": \"" + std::string(17 * 1024 * 1024, ' ') + "\"}";
    const Reply reply = client->postText("/v1/providers/DtsPTemporal/records", huge);
    EXPECT_EQ(reply.status, 413);
    // A small request afterwards shows that the refusal did not leave this client or the server
    // unusable.
    EXPECT_EQ(client->records("DtsPError", "").status, 200);
}

TEST_F(ProtocolTest, UnknownPathsAndVerbs)
{
    EXPECT_EQ(client->post("/v1/nothing", json::object()).status, 404);
    EXPECT_EQ(client->post("/v2/login", json::object()).status, 404);
    // A plain httplib client is used for the GET requests, which also go out without a token.
    httplib::Client raw("127.0.0.1", server->port());
    const auto got = raw.Get("/v1/login");
    // httplib answers an empty result when the transport fails, so this must hold before the
    // status is read.
    ASSERT_TRUE(got);
    EXPECT_GE(got->status, 400);
    EXPECT_EQ(raw.Get("/v1/health")->status, 200);
}

TEST_F(ProtocolTest, SameServiceAnswersInProcess)
{
    // Calls the service directly with path, token and body. The nested braces of string and value
    // pairs become a JSON object, whereas the last call of this test passes an array on purpose.
    Response login =
        service->handle({"/v1/login", "", {{"user", "DEMO"}, {"password", demoPassword()}}});
    ASSERT_EQ(login.status, 200) << login.body.dump();
    const std::string token = login.body["token"];
    Response records = service->handle({"/v1/providers/DtsPGnUempr/records",
                                        token,
                                        {{"commandText", ""}, {"params", json::array()}}});
    EXPECT_EQ(records.status, 200);
    EXPECT_EQ(records.body["rows"].size(), std::size(demo::kCompanies));
    // The empty token stands for a caller without a session; a missing session is 401, while a
    // login body of the wrong shape is 400.
    EXPECT_EQ(service->handle({"/v1/providers/DtsPError/records", "", json::object()}).status, 401);
    EXPECT_EQ(service->handle({"/v1/login", "", json::array()}).status, 400);
}

// Records over HTTP are written row by row; the text must be the dumped document that the same
// call answers in-process, byte for byte, and an error the same error.
TEST_F(ProtocolTest, RecordsOverHttpAreTheDocumentsText)
{
    struct Case
    {
        const char *provider;
        json body;
    };
    const json company = {{"name", "PSM_COD_EMPR"}, {"type", "smallint"}, {"value", 1}};
    // The cases mix providers with their own query, statements with parameters, computed columns
    // with a null, and two statements that must be refused, so both the row path and the error
    // path are compared.
    const Case cases[] = {
        {"DtsPNmDrdoc", {{"commandText", ""}}},
        {"DtsGnEmpre", {{"params", json::array({company})}}},
        {"DtsPGnUempr", json::object()},
        {"DtsPTemporal",
         {{"commandText", "SELECT count(*) AS N, max(NOM_EMPR) AS M, 1.5 AS F, NULL AS Z "
                          "FROM GN_EMPRE"}}},
        {"DtsPEmpleado",
         {{"commandText", "select cod_empl, nom_empl, ape_empl\r\nfrom bi_emple\r\n"
                          "where cod_empr = :pcodempr and cod_empl = :pcodempl\r\n"},
          {"params", json::array({{{"name", "pcodempr"}, {"type", "smallint"}, {"value", 1}},
                                  {{"name", "pcodempl"},
                                   {"type", "float"},
                                   {"value", demo::kEmployeeWithContracts}}})}}},
        {"DtsPTemporal", {{"commandText", "DELETE FROM BI_EMPLE"}}},
        {"DtsPTemporal", {{"commandText", "SELECT * FROM GN_USUAR"}}},
    };
    // The plain client gives access to the unparsed body; comparing parsed JSON would hide
    // differences in key order, spacing and number format.
    httplib::Client raw("127.0.0.1", server->port());
    const httplib::Headers headers = {{"Authorization", "Bearer " + client->token}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.provider) + " " + c.body.dump());
        const std::string path = std::string("/v1/providers/") + c.provider + "/records";
        const Response document = service->handle({path, client->token, c.body});
        const auto answer = raw.Post(path.c_str(), headers, c.body.dump(), "application/json");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, document.status);
        // These dump arguments mean no indentation and no ASCII escaping, with invalid UTF-8
        // replaced instead of throwing. The streamed text must follow the same settings.
        EXPECT_EQ(answer->body, document.body.dump(-1, ' ', false, json::error_handler_t::replace));
        // Searching backwards from position 0 is a starts-with test. "SELECT count(*)" does not
        // match "SELECT *", so only the last two cases must fail. Without this check, a server
        // that refused every case alike would pass.
        if (c.body.value("commandText", "").rfind("SELECT *", 0) == 0 ||
            c.body.value("commandText", "").rfind("DELETE", 0) == 0)
            EXPECT_NE(document.status, 200);
        else
            EXPECT_FALSE(document.body["rows"].empty());
    }
}

// A session is trusted for a moment after the database confirmed it, never longer: a removed
// session is refused once that moment has passed on the store's clock.
TEST(SessionStoreTest, RemovedSessionIsRefusedOnceTheRecheckIsDue)
{
    demoPassword(); // the demo user's password, before the demo data is written
    TestDatabase database;
    initDatabase(database.url(), true);
    const std::unique_ptr<Connection> db = openConnection(database.url());
    // The store reads this variable through the lambda's reference, so adding to it moves the
    // store's clock without sleeping. It is declared before the store because it has to outlive
    // it.
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    const SessionStore store(loadOrCreateSessionKey(*db), [&now] { return now; });
    const std::optional<LoginAnswer> login = store.login(*db, "DEMO", demoPassword());
    ASSERT_TRUE(login);
    ASSERT_TRUE(store.check(*db, login->token));

    // Removes the session row behind the store's back, so only the store's memory of the earlier
    // check can still vouch for the token.
    db->execute("DELETE FROM GN_SESION");
    now += SessionStore::kRecheckAfter - std::chrono::milliseconds(1);
    const std::optional<SessionUser> trusted = store.check(*db, login->token);
    ASSERT_TRUE(trusted) << "trusted until the recheck is due";
    EXPECT_EQ(trusted->code, "DEMO");
    // The clock now stands exactly kRecheckAfter past the first check, so the limit itself already
    // counts as due. It also shows that the successful check one millisecond earlier did not
    // extend the trust.
    now += std::chrono::milliseconds(1);
    EXPECT_FALSE(store.check(*db, login->token)) << "asked again and refused";
    now += std::chrono::hours(1);
    EXPECT_FALSE(store.check(*db, login->token)) << "refused for good";
}

TEST(InitDatabaseTest, SecondInitKeepsDataAndUsers)
{
    demoPassword();
    TestDatabase database;
    initDatabase(database.url(), true);
    auto first = Service::open(database.url());
    Response login =
        first->handle({"/v1/login", "", {{"user", "DEMO"}, {"password", demoPassword()}}});
    ASSERT_EQ(login.status, 200);
    const std::string token = login.body["token"];
    // Kept as one object so that both services get the identical request, including the token
    // issued by the first.
    const Request count{"/v1/providers/DtsPTemporal/records",
                        token,
                        {{"commandText", "SELECT count(*) FROM BI_EMPLE"}}};
    const json before = first->handle(count).body;
    // The first service is gone before the second init, so the second one can recognise the token
    // only through what the database kept.
    first.reset();

    initDatabase(database.url(), true);
    auto second = Service::open(database.url());
    // A doubled set of demo rows would change the count, and a lost session would give an error
    // body; either makes the two documents differ.
    EXPECT_EQ(second->handle(count).body, before) << "same rows, same session";
}

TEST(InitDatabaseTest, ServiceRefusesAnEmptyDatabase)
{
    TestDatabase database;
    // The test database exists but initDatabase was not called, so opening must throw instead of
    // creating the tables on its own.
    EXPECT_THROW(Service::open(database.url()), std::runtime_error);
    EXPECT_THROW(Service::open("mysql://nowhere"), std::runtime_error);
}

} // namespace
} // namespace tarvel::appserver::test
