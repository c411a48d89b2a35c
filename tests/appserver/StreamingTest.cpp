// Records answers too large to hold are sent while the database reads them (chunked transfer):
// the same answer as a whole read, and an error after the first rows ends the stream with the
// in-band error object instead of a short answer.
#include "RawHttp.h"
#include "ServerFixture.h"

#include "appserver/Database.h"
#include "appserver/HttpRoutes.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace tarvel::appserver::test {
namespace {

// Tens of thousands of rows of table columns, which go out as they are read (computed columns
// wait for their type), well past one piece of a streamed answer.
const char *const kPairs = "SELECT a.NRO_CONT, b.COD_EMPL, a.ACT_HORA FROM NM_DRDOC a, NM_DRDOC b";
// Computed columns: their rows go out once the last is read.
const char *const kComputed = "SELECT a.COD_EMPL + 1 AS i, 'año ' AS a, lower(b.NRO_CONT) AS t "
                              "FROM NM_DRDOC a, NM_DRDOC b";

class StreamingTest : public ServerTest
{
protected:
    void restartServer(HttpServerOptions options)
    {
        server->stop();
        server = std::make_unique<HttpServer>(*service, std::move(options));
        server->start();
    }

    // The answer as the wire carries it, without the protocol's reading of an in-band error.
    httplib::Result rawRecords(httplib::Client &http, const std::string &commandText)
    {
        const json body = {{"commandText", commandText}, {"params", json::array()}};
        return http.Post("/v1/providers/DtsPTemporal/records",
                         {{"Authorization", "Bearer " + client->token}}, body.dump(),
                         "application/json");
    }

    json inProcess(const std::string &commandText)
    {
        const Response response =
            service->handle({"/v1/providers/DtsPTemporal/records",
                             client->token,
                             {{"commandText", commandText}, {"params", json::array()}}});
        EXPECT_EQ(response.status, 200) << response.body.dump().substr(0, 300);
        return response.body;
    }
};

// The database's open connections: PostgreSQL's sessions on it but the one asking (kept, since
// a closed session leaves the list a little later; a server connection may hold two), or this
// process's descriptors of the SQLite file.
class OpenConnections
{
public:
    explicit OpenConnections(const std::string &dbUrl)
    {
        constexpr const char *sqlitePrefix = "sqlite:";
        if (dbUrl.rfind(sqlitePrefix, 0) == 0)
            m_file = std::filesystem::canonical(dbUrl.substr(std::string(sqlitePrefix).size()));
        else
            m_asking = openConnection(dbUrl);
    }

    std::size_t count()
    {
        if (m_asking) {
            const QueryResult sessions = m_asking->query(
                "SELECT count(*) - 1 FROM pg_stat_activity WHERE datname = current_database()");
            return std::size_t(std::get<std::int64_t>(sessions.rows.at(0).at(0)));
        }
        std::size_t count = 0;
        for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code gone; // the iterator's own descriptor, or one closed meanwhile
            count += std::filesystem::read_symlink(entry.path(), gone) == m_file;
        }
        return count;
    }

private:
    std::filesystem::path m_file;
    std::unique_ptr<Connection> m_asking;
};

// A reading thread that ends gives its connection back: the next thread takes it instead of
// opening one more (the first is kept running, so that the second cannot be taken for it).
TEST_F(StreamingTest, AFinishedThreadsConnectionServesTheNextThread)
{
    const Request records{"/v1/providers/DtsPTemporal/records",
                          client->token,
                          {{"commandText", "SELECT COD_CADO FROM NM_DCADO"}}};
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    bool finish = false;
    OpenConnections connections(database->url());
    const std::size_t before = connections.count();
    std::size_t withFirst = 0;
    std::thread first([&] {
        EXPECT_EQ(service->handle(records).status, 200);
        withFirst = connections.count();
        service->releaseThread();
        std::unique_lock lock(mutex);
        released = true;
        changed.notify_all();
        changed.wait(lock, [&] { return finish; });
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return released; });
    }
    std::size_t withSecond = 0;
    std::thread second([&] {
        EXPECT_EQ(service->handle(records).status, 200);
        withSecond = connections.count();
        service->releaseThread();
    });
    second.join();
    {
        std::lock_guard lock(mutex);
        finish = true;
    }
    changed.notify_all();
    first.join();
    EXPECT_GT(withFirst, before);
    EXPECT_EQ(withSecond, withFirst);
}

TEST_F(StreamingTest, LargeAnswerIsChunkedAndEqualsAWholeRead)
{
    httplib::Client http("127.0.0.1", server->port());
    http.set_keep_alive(true);
    for (const char *text : {kPairs, kComputed, kPairs}) { // one kept-alive connection
        const json whole = inProcess(text);
        ASSERT_GT(whole["rows"].size(), 10000u);
        const auto answer = rawRecords(http, text);
        ASSERT_TRUE(answer) << httplib::to_string(answer.error());
        ASSERT_EQ(answer->status, 200);
        EXPECT_EQ(answer->get_header_value("Transfer-Encoding"), "chunked");
        EXPECT_FALSE(answer->has_header("Content-Length"));
        const json streamed = json::parse(answer->body, nullptr, false);
        EXPECT_EQ(streamed, whole);
    }
}

// A window's open of a thousand rows, past one piece of a stream, still goes out whole.
TEST_F(StreamingTest, AnswerOfUpTo256KiBIsSentWhole)
{
    httplib::Client http("127.0.0.1", server->port());
    http.set_keep_alive(true);
    const std::string thousands = std::string(kPairs) + " LIMIT 2000";
    for (const std::string &text : {std::string("SELECT COD_CADO FROM NM_DCADO"), thousands}) {
        SCOPED_TRACE(text);
        const auto answer = rawRecords(http, text);
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 200);
        EXPECT_TRUE(answer->has_header("Content-Length"));
        EXPECT_FALSE(answer->has_header("Transfer-Encoding"));
        EXPECT_EQ(json::parse(answer->body, nullptr, false), inProcess(text));
        if (text == thousands) {
            EXPECT_GT(answer->body.size(), kStreamedPieceBytes);
        }
    }
}

TEST_F(StreamingTest, ErrorAfterTheFirstRowsEndsTheStreamWithTheInBandError)
{
    RequestLimits limits;
    limits.maxRows = 20000; // reached long after the first piece went out
    service->setLimits(limits);
    httplib::Client http("127.0.0.1", server->port());
    const auto answer = rawRecords(http, kPairs);
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, 200); // sent before the limit was reached
    EXPECT_EQ(answer->get_header_value("Transfer-Encoding"), "chunked");
    const json cut = json::parse(answer->body, nullptr, false);
    ASSERT_TRUE(cut.is_object()) << answer->body.substr(answer->body.size() - 300);
    EXPECT_GT(cut["rows"].size(), 0u);
    EXPECT_LE(cut["rows"].size(), 20000u);
    ASSERT_TRUE(cut.contains("error"));
    EXPECT_EQ(cut["error"]["status"], 422);
    EXPECT_NE(cut["error"]["message"].get<std::string>().find("20.000 filas"), std::string::npos)
        << cut["error"].dump();
    // The protocol's client reads it as that error; the server goes on serving.
    const Reply reply = client->records("DtsPTemporal", kPairs);
    EXPECT_EQ(reply.status, 422);
    EXPECT_EQ(client->records("DtsPError", "").status, 200);
}

// A client that asks for a large answer and reads none of it holds the worker only until the
// records call's time is up: then its connection closes and the worker serves the others.
TEST_F(StreamingTest, AClientThatDoesNotReadIsCutOffWhenTheCallsTimeIsUp)
{
    RequestLimits limits;
    limits.maxTime = std::chrono::seconds(1);
    service->setLimits(limits);
    HttpServerOptions options;
    options.threads = 1;
    restartServer(options);
    Client other = newClient(); // logged in before the one worker is taken

    // Far more than the sockets hold: the worker waits for the client to read.
    const std::string body =
        json{{"commandText", std::string(kPairs) + ", GN_EMPRE c, GN_EMPRE d"}}.dump();
    RawConnection stalled(server->port());
    ASSERT_TRUE(stalled.send("POST /v1/providers/DtsPTemporal/records HTTP/1.1\r\n"
                             "Host: 127.0.0.1\r\nAuthorization: Bearer " +
                             client->token +
                             "\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body));
    ASSERT_TRUE(stalled.headWithin(std::chrono::seconds(30))) << "its answer has begun";

    // The write timeout is 60 s: a close within 10 s is the call's time. A call asked meanwhile
    // would wait in the queue, and that wait counts in its own second.
    EXPECT_TRUE(stalled.closedWithin(std::chrono::seconds(10)));
    EXPECT_EQ(other.records("DtsPError", "").status, 200) << "the one worker serves again";
}

// HTTP/1.0 has no chunks, so a large answer is written whole; read late by its client, what the
// socket does not take at once waits on the I/O side, not on the worker, and all of it arrives.
TEST_F(StreamingTest, WholeAnswerReadLateArrivesWholeWithoutHoldingTheWorker)
{
    HttpServerOptions options;
    options.threads = 1;
    restartServer(options);
    Client other = newClient(); // logged in before the one worker is taken

    const std::string text = std::string(kPairs) + ", GN_EMPRE c";
    const json whole = inProcess(text);
    const std::string body = json{{"commandText", text}}.dump();
    RawConnection late(server->port());
    ASSERT_TRUE(late.send("POST /v1/providers/DtsPTemporal/records HTTP/1.0\r\n"
                          "Host: 127.0.0.1\r\nAuthorization: Bearer " +
                          client->token + "\r\nContent-Type: application/json\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body));
    // Written whole: the head comes once the worker has made all of it.
    ASSERT_TRUE(late.headWithin(std::chrono::seconds(30))) << "its answer is written";

    EXPECT_EQ(other.records("DtsPError", "").status, 200);
    const RawAnswer answer = late.readAnswer(std::chrono::seconds(30));
    ASSERT_EQ(answer.status, 200);
    EXPECT_GT(answer.body.size(), std::size_t{8} << 20) << "more than the sockets hold";
    EXPECT_EQ(json::parse(answer.body, nullptr, false), whole);
}

} // namespace
} // namespace tarvel::appserver::test
