// Login, the late-bound method and what the HTTP front does with bad requests.
#include "ServerFixture.h"

#include "appserver/CommaText.h"
#include "appserver/DemoData.h"
#include "appserver/Schema.h"

namespace tarvel::appserver::test {
namespace {

using ProtocolTest = ServerTest;

TEST_F(ProtocolTest, LoginAnswersTokenUserAndType)
{
    Client fresh = newClient(false);
    const Reply reply = fresh.login("DEMO", demoPassword());
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_EQ(reply.body["userCode"], demo::kUser);
    EXPECT_EQ(reply.body["userType"], demo::kUserType);
    EXPECT_EQ(reply.body["token"].get<std::string>().size(), 64u);
    EXPECT_NE(reply.body["token"], client->token);
    EXPECT_EQ(fresh.records("DtsPError", "").status, 200);
}

TEST_F(ProtocolTest, RefusedLoginsLookAlike)
{
    const std::pair<std::string, std::string> attempts[] = {{"DEMO", demoPassword() + "x"},
                                                            {"DEMO", ""},
                                                            {"NADIE", demoPassword()},
                                                            {"DEMOLONGERTHAN8", demoPassword()}};
    for (const auto &[user, password] : attempts) {
        Client fresh = newClient(false);
        const Reply reply = fresh.login(user, password);
        EXPECT_EQ(reply.status, 401) << user;
        EXPECT_EQ(reply.body, json({{"error", "Usuario o contraseña no válidos."}})) << user;
    }
}

TEST_F(ProtocolTest, LoginAlsoWorksAsAMethod)
{
    Client fresh = newClient(false);
    const Reply reply = fresh.call("Login", json::array({"DEMO", demoPassword()}));
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_EQ(reply.body["result"]["userCode"], "DEMO");
    EXPECT_EQ(reply.body["args"], json::array({"DEMO", nullptr}));
}

json programListArgs(const std::string &programs)
{
    const std::string login = "DEMO " + demoPassword() + " 1A";
    return json::array({json::array({programs}), login, "A", "DEMO", nullptr});
}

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
    const std::vector<std::string> items = parseCommaText(args[4][0].get<std::string>());
    EXPECT_EQ(items, (std::vector<std::string>{pathOf("ZNmContr"), pathOf("ZBiEmple"),
                                               pathOf("ZNmDcado")}));
    EXPECT_NE(pathOf("ZNmDcado").find(' '), std::string::npos) << "a path with a blank";
    EXPECT_EQ(args[2], demo::kUserType);
    EXPECT_EQ(args[3], demo::kUser);
    EXPECT_TRUE(args[1].is_null()) << "the login text carries the password";
    EXPECT_EQ(reply.body.dump().find(demoPassword()), std::string::npos);
}

TEST_F(ProtocolTest, BuscarPathProgramaArregloKeepsUnknownAndEmptyLists)
{
    Reply reply =
        client->call("BuscarPathProgramaArreglo", programListArgs("\"ZNoExiste\",\"ZBiEmple\""));
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_EQ(parseCommaText(reply.body["args"][4][0].get<std::string>()),
              (std::vector<std::string>{"", pathOf("ZBiEmple")}));
    reply = client->call("BuscarPathProgramaArreglo", programListArgs(""));
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_EQ(reply.body["args"][4], json::array({""}));
}

TEST_F(ProtocolTest, MethodMistakes)
{
    EXPECT_EQ(client->call("NoSuchMethod", json::array()).status, 404);
    EXPECT_EQ(client->call("BuscarPathProgramaArreglo", json::array({1, 2})).status, 400);
    EXPECT_EQ(client->call("BuscarPathProgramaArreglo", json::array({1, 2, 3, 4, 5})).status, 400);
    EXPECT_EQ(client->post("/v1/methods/BuscarPathProgramaArreglo", json::object()).status, 400);
}

TEST_F(ProtocolTest, MalformedBodiesGetAClientError)
{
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
        EXPECT_GE(reply.status, 400) << path << " " << body.substr(0, 40);
        EXPECT_LT(reply.status, 500) << path << " " << body.substr(0, 40);
        EXPECT_TRUE(reply.body.is_object() && reply.body.contains("error")) << body.substr(0, 40);
    }
    EXPECT_EQ(client->records("DtsPError", "").status, 200) << "the server is still serving";
}

TEST_F(ProtocolTest, OversizedBodyIsRefused)
{
    const std::string huge = "{\"commandText\": \"" + std::string(17 * 1024 * 1024, ' ') + "\"}";
    const Reply reply = client->postText("/v1/providers/DtsPTemporal/records", huge);
    EXPECT_EQ(reply.status, 413);
    EXPECT_EQ(client->records("DtsPError", "").status, 200);
}

TEST_F(ProtocolTest, UnknownPathsAndVerbs)
{
    EXPECT_EQ(client->post("/v1/nothing", json::object()).status, 404);
    EXPECT_EQ(client->post("/v2/login", json::object()).status, 404);
    httplib::Client raw("127.0.0.1", server->port());
    const auto got = raw.Get("/v1/login");
    ASSERT_TRUE(got);
    EXPECT_GE(got->status, 400);
    EXPECT_EQ(raw.Get("/v1/health")->status, 200);
}

TEST_F(ProtocolTest, SameServiceAnswersInProcess)
{
    Response login =
        service->handle({"/v1/login", "", {{"user", "DEMO"}, {"password", demoPassword()}}});
    ASSERT_EQ(login.status, 200) << login.body.dump();
    const std::string token = login.body["token"];
    Response records = service->handle({"/v1/providers/DtsPGnUempr/records",
                                        token,
                                        {{"commandText", ""}, {"params", json::array()}}});
    EXPECT_EQ(records.status, 200);
    EXPECT_EQ(records.body["rows"].size(), std::size(demo::kCompanies));
    EXPECT_EQ(service->handle({"/v1/providers/DtsPError/records", "", json::object()}).status, 401);
    EXPECT_EQ(service->handle({"/v1/login", "", json::array()}).status, 400);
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
    const Request count{"/v1/providers/DtsPTemporal/records",
                        token,
                        {{"commandText", "SELECT count(*) FROM BI_EMPLE"}}};
    const json before = first->handle(count).body;
    first.reset();

    initDatabase(database.url(), true);
    auto second = Service::open(database.url());
    EXPECT_EQ(second->handle(count).body, before) << "same rows, same session";
}

TEST(InitDatabaseTest, ServiceRefusesAnEmptyDatabase)
{
    TestDatabase database;
    EXPECT_THROW(Service::open(database.url()), std::runtime_error);
    EXPECT_THROW(Service::open("mysql://nowhere"), std::runtime_error);
}

} // namespace
} // namespace tarvel::appserver::test
