#pragma once

#include "appserver/HttpServer.h"
#include "appserver/Service.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace tarvel::appserver::test {

using nlohmann::json;

enum class Backend { Sqlite, Postgres };

// PostgreSQL when CTest names the file with its address (TARVEL_TEST_PG_URL_FILE, written by
// the fixture script), SQLite otherwise.
Backend backend();
// The test cluster's administrator address (postgres), from that file.
std::string pgAdminUrl();

// A fresh, empty database: a file in a temporary folder, or a database of its own on the
// test cluster. Removed again by the destructor.
class TestDatabase
{
public:
    TestDatabase();
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;
    const std::string &url() const { return m_url; }

private:
    std::string m_url;
    std::string m_folder;
    std::string m_adminUrl;
    std::string m_name;
};

// The DEMO user's password for this test run (random, handed over via TARVEL_DEMO_PASSWORD).
const std::string &demoPassword();
std::string uniqueId(const std::string &prefix);

struct Reply
{
    int status = 0;
    json body;
};

// A protocol client as the module's client side speaks it.
class Client
{
public:
    explicit Client(int port);
    Reply post(const std::string &path, const json &body);
    Reply postText(const std::string &path, const std::string &body);
    Reply login(const std::string &user, const std::string &password);
    void loginAsDemo();
    Reply records(const std::string &provider, const std::string &commandText,
                  const json &params = json::array());
    Reply apply(const std::string &provider, const json &delta, int maxErrors = 0,
                const std::string &applyId = {});
    Reply call(const std::string &method, const json &args);

    std::string token;

private:
    httplib::Client m_http;
};

// The clock that a server's login counts read, moved on by the test instead of waiting.
class TestClock
{
public:
    TestClock();
    std::function<std::int64_t()> function() const;
    void advance(std::int64_t seconds);

private:
    std::shared_ptr<std::atomic<std::int64_t>> m_ms;
};

// Sends failing logins until the answer is a lock, moving the clock past each wait; returns
// the failures (401 answers) it took. Fails the test when no lock comes.
int failUntilLocked(TestClock &clock, const std::function<Reply()> &failingLogin);

// The real server on a fresh demo database, over HTTP on loopback.
class ServerTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // The options the test's server starts with.
    virtual HttpServerOptions serverOptions() const { return {}; }
    Client newClient(bool loggedIn = true);
    // The relation of the known employee's contract as `reader` reads it; null when missing.
    json relation(Client &reader, const std::string &contract);
    std::size_t countRows(const std::string &tableAndWhere);
    // A contract for a relation that a test writes (relations name existing contracts).
    void addContract(int company, double employee, const std::string &number);

    std::unique_ptr<TestDatabase> database;
    std::unique_ptr<Service> service;
    std::unique_ptr<HttpServer> server;
    std::unique_ptr<Client> client; // logged in as DEMO
};

// Index of a field of a records answer by name (exact), -1 when missing.
int fieldIndex(const json &packet, const std::string &name);
// The rows of a records answer as objects keyed by field name.
json rowObjects(const json &packet);

} // namespace tarvel::appserver::test
