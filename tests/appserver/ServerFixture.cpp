#include "ServerFixture.h"

#include "appserver/Sessions.h"

#include <libpq-fe.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace tarvel::appserver::test {

std::string pgAdminUrl()
{
    const char *file = std::getenv("TARVEL_TEST_PG_URL_FILE");
    if (!file || !*file)
        throw std::runtime_error("TARVEL_TEST_PG_URL_FILE is not set");
    std::ifstream in(file);
    std::string url;
    if (!std::getline(in, url) || url.empty())
        throw std::runtime_error(std::string("no PostgreSQL address in ") + file);
    return url;
}

namespace {

// Uses a connection of its own for the single statement, which thus runs outside a transaction
// block, as CREATE and DROP DATABASE require. Only PGRES_COMMAND_OK counts as success, so a
// statement that returns rows would throw.
void runAdmin(const std::string &url, const std::string &sql)
{
    PGconn *conn = PQconnectdb(url.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        // Copied before PQfinish, which frees the text; the result's message below is copied
        // before PQclear for the same reason.
        const std::string message = PQerrorMessage(conn);
        PQfinish(conn);
        throw std::runtime_error("cannot reach the test PostgreSQL: " + message);
    }
    PGresult *result = PQexec(conn, sql.c_str());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    const std::string message = PQresultErrorMessage(result);
    PQclear(result);
    PQfinish(conn);
    if (!ok)
        throw std::runtime_error(sql + ": " + message);
}

std::string withDatabase(const std::string &url, const std::string &name)
{
    // Replaces everything after the last slash, so ".../postgres" becomes ".../tarvel_test_...".
    const auto slash = url.rfind('/');
    return url.substr(0, slash + 1) + name;
}

} // namespace

Backend backend()
{
    const char *file = std::getenv("TARVEL_TEST_PG_URL_FILE");
    return file && *file ? Backend::Postgres : Backend::Sqlite;
}

std::string uniqueId(const std::string &prefix)
{
    // The pid separates test processes running side by side, the counter separates calls within
    // one, and the random tail separates runs that get the same pid. "scale_" may become
    // "scale_4711_3_" plus six random characters.
    static std::atomic<int> counter{0};
    return prefix + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_" +
           randomPassword().substr(0, 6);
}

TestDatabase::TestDatabase()
{
    if (backend() == Backend::Sqlite) {
        char pattern[] = "/tmp/tarvel-appserver-test-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        m_folder = pattern;
        m_url = "sqlite:" + m_folder + "/tarvel.db";
        return;
    }
    m_adminUrl = pgAdminUrl();
    std::string name = uniqueId("tarvel_test_");
    for (char &c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    m_name = name;
    runAdmin(m_adminUrl, "CREATE DATABASE " + m_name);
    m_url = withDatabase(m_adminUrl, m_name);
}

TestDatabase::~TestDatabase()
{
    try {
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder);
        if (!m_name.empty())
            runAdmin(m_adminUrl, "DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)");
    } catch (const std::exception &error) {
        ADD_FAILURE() << "cleaning up the test database: " << error.what();
    }
}

const std::string &demoPassword()
{
    // Runs once per process, on the first call. That call must come before a database is
    // initialised or a server is spawned, since the password travels through the environment.
    static const std::string password = [] {
        std::string value = randomPassword();
        setenv("TARVEL_DEMO_PASSWORD", value.c_str(), 1);
        return value;
    }();
    return password;
}

Client::Client(int port)
    : m_http("127.0.0.1", port)
{
    m_http.set_keep_alive(true);
    m_http.set_tcp_nodelay(true);
    m_http.set_read_timeout(30, 0);
}

Reply Client::postText(const std::string &path, const std::string &body)
{
    httplib::Headers headers;
    if (!token.empty())
        headers.emplace("Authorization", "Bearer " + token);
    auto result = m_http.Post(path.c_str(), headers, body, "application/json");
    if (!result)
        throw std::runtime_error("no answer from the server for " + path + ": " +
                                 httplib::to_string(result.error()));
    Reply reply{result->status, json::parse(result->body, nullptr, false)};
    // A streamed answer that failed after its first rows is that error (docs/protocol.md).
    if (reply.status == 200 && reply.body.is_object() && reply.body.contains("error") &&
        reply.body["error"].is_object()) {
        const json error = reply.body["error"];
        reply = {error.value("status", 500), {{"error", error.value("message", "")}}};
    }
    return reply;
}

Reply Client::post(const std::string &path, const json &body)
{
    return postText(path, body.dump());
}

Reply Client::login(const std::string &user, const std::string &password)
{
    Reply reply = post("/v1/login", {{"user", user}, {"password", password}});
    // A refused login leaves an earlier token in place, and later requests keep sending it.
    if (reply.status == 200)
        token = reply.body.value("token", "");
    return reply;
}

void Client::loginAsDemo()
{
    const Reply reply = login("DEMO", demoPassword());
    if (reply.status != 200)
        throw std::runtime_error("DEMO could not log in: " + reply.body.dump());
}

Reply Client::records(const std::string &provider, const std::string &commandText,
                      const json &params)
{
    return post("/v1/providers/" + provider + "/records",
                {{"commandText", commandText}, {"params", params}});
}

// An empty applyId is replaced by a new one on each call, so a test that repeats a request must
// pass the same id itself.
Reply Client::apply(const std::string &provider, const json &delta, int maxErrors,
                    const std::string &applyId)
{
    return post("/v1/providers/" + provider + "/apply",
                {{"applyId", applyId.empty() ? uniqueId("apply_") : applyId},
                 {"maxErrors", maxErrors},
                 {"delta", delta}});
}

Reply Client::call(const std::string &method, const json &args)
{
    return post("/v1/methods/" + method, {{"args", args}});
}

TestClock::TestClock()
    : m_ms(std::make_shared<std::atomic<std::int64_t>>(unixNow() * 1000))
{}

std::function<std::int64_t()> TestClock::function() const
{
    return [ms = m_ms] {
        return ms->load();
    };
}

void TestClock::advance(std::int64_t seconds)
{
    *m_ms += seconds * 1000;
}

int failUntilLocked(TestClock &clock, const std::function<Reply()> &failingLogin)
{
    int failures = 0;
    // The 200 attempts include those answered by a wait, which do not count as failures. An
    // unlocked 429 moves the clock by its retryAfter and the login is tried again.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const Reply reply = failingLogin();
        if (reply.status == 401) {
            ++failures;
            continue;
        }
        if (reply.status != 429) {
            ADD_FAILURE() << "unexpected answer to a failing login: " << reply.body.dump();
            return failures;
        }
        if (reply.body.value("locked", false))
            return failures;
        clock.advance(reply.body.value("retryAfter", 0));
    }
    ADD_FAILURE() << "no lock after " << failures << " failures";
    return failures;
}

void ServerTest::SetUp()
{
    demoPassword();
    database = std::make_unique<TestDatabase>();
    initDatabase(database->url(), true);
    service = Service::open(database->url());
    server = std::make_unique<HttpServer>(*service, serverOptions());
    server->start();
    client = std::make_unique<Client>(server->port());
    client->loginAsDemo();
}

void ServerTest::TearDown()
{
    client.reset();
    // The server is null when SetUp failed before creating it.
    if (server)
        server->stop();
    server.reset();
    service.reset();
    database.reset();
}

Client ServerTest::newClient(bool loggedIn)
{
    Client fresh(server->port());
    if (loggedIn)
        fresh.loginAsDemo();
    return fresh;
}

json ServerTest::relation(Client &reader, const std::string &contract)
{
    const Reply reply =
        reader.records("DtsPNmDrdoc", "SELECT * FROM NM_DRDOC WHERE COD_EMPR = 1 AND "
                                      "COD_EMPL = 79845123 AND NRO_CONT = '" +
                                          contract + "'");
    // EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(reply.status, 200) << reply.body.dump();
    const json rows = rowObjects(reply.body);
    // Several matching rows also give null, so a duplicate does not pass for the relation.
    return rows.size() == 1 ? rows[0] : json();
}

// The text goes straight after FROM, so it may carry its own WHERE clause.
std::size_t ServerTest::countRows(const std::string &tableAndWhere)
{
    const Reply reply = client->records("DtsPTemporal", "SELECT count(*) FROM " + tableAndWhere);
    EXPECT_EQ(reply.status, 200) << reply.body.dump();
    return reply.body["rows"][0][0].get<std::size_t>();
}

void ServerTest::addContract(int company, double employee, const std::string &number)
{
    const Reply reply =
        client->apply("DtsPNmContr", json::array({{{"op", "insert"},
                                                   {"new",
                                                    {{"COD_EMPR", company},
                                                     {"COD_EMPL", employee},
                                                     {"NRO_CONT", number},
                                                     {"FEC_INIC", "2024-01-15"}}}}}));
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    ASSERT_EQ(reply.body["errorCount"], 0) << reply.body.dump();
}

int fieldIndex(const json &packet, const std::string &name)
{
    const json &fields = packet.at("fields");
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].at("name") == name)
            return static_cast<int>(i);
    return -1;
}

// Pairs values with fields by position: fields A and B with row [1, 2] give {"A": 1, "B": 2}. With
// duplicate names the last value wins, a row shorter than the fields throws, and no rows give an
// empty array.
json rowObjects(const json &packet)
{
    json rows = json::array();
    const json &fields = packet.at("fields");
    for (const json &row : packet.at("rows")) {
        json object = json::object();
        for (std::size_t i = 0; i < fields.size(); ++i)
            object[fields[i].at("name").get<std::string>()] = row.at(i);
        rows.push_back(std::move(object));
    }
    return rows;
}

} // namespace tarvel::appserver::test
