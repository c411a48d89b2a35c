// Records answers too large to hold are sent while the database reads them (chunked transfer):
// the same answer as a whole read, and an error after the first rows ends the stream with the
// in-band error object instead of a short answer.
#include "RawHttp.h"
#include "ServerFixture.h"

#include <chrono>
#include <thread>

namespace tarvel::appserver::test {
namespace {

// Tens of thousands of rows of table columns, which go out as they are read (computed columns
// wait for their type), well past one piece of a streamed answer.
const char *const kPairs = "SELECT a.NRO_CONT, b.COD_EMPL, a.ACT_HORA FROM NM_DRDOC a, NM_DRDOC b";
// Computed columns: their rows go out once the last is read.
const char *const kComputed = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                              "SELECT i + 1 FROM n WHERE i < 50000) "
                              "SELECT i, 'año ' || i AS t FROM n";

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

TEST_F(StreamingTest, SmallAnswerIsSentWhole)
{
    httplib::Client http("127.0.0.1", server->port());
    const auto answer = rawRecords(http, "SELECT COD_CADO FROM NM_DCADO");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200);
    EXPECT_TRUE(answer->has_header("Content-Length"));
    EXPECT_FALSE(answer->has_header("Transfer-Encoding"));
}

TEST_F(StreamingTest, ErrorAfterTheFirstRowsEndsTheStreamWithTheInBandError)
{
    RequestLimits limits;
    limits.maxRows = 5000; // reached long after the first piece went out
    service->setLimits(limits);
    httplib::Client http("127.0.0.1", server->port());
    const auto answer = rawRecords(http, kPairs);
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, 200); // sent before the limit was reached
    EXPECT_EQ(answer->get_header_value("Transfer-Encoding"), "chunked");
    const json cut = json::parse(answer->body, nullptr, false);
    ASSERT_TRUE(cut.is_object()) << answer->body.substr(answer->body.size() - 300);
    EXPECT_GT(cut["rows"].size(), 0u);
    EXPECT_LE(cut["rows"].size(), 5000u);
    ASSERT_TRUE(cut.contains("error"));
    EXPECT_EQ(cut["error"]["status"], 422);
    EXPECT_NE(cut["error"]["message"].get<std::string>().find("5.000 filas"), std::string::npos)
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
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // its answer has begun

    // The client library's 5 s read timeout is the deadline; the write timeout is 60 s.
    EXPECT_EQ(other.records("DtsPError", "").status, 200);
    EXPECT_TRUE(stalled.closedWithin(std::chrono::seconds(10)));
}

} // namespace
} // namespace tarvel::appserver::test
