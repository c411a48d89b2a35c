// The HTTP transport against a server that ends a records answer with the in-band error after
// its first rows, or whose connection breaks in the middle of a streamed answer: the dataset
// gets an error, never a shorter table.
#include "appserver/JsonRowWriter.h"
#include "host/TarvelCtrl/SClientDataSet.h"
#include "host/TarvelCtrl/SDCOMConnection.h"
#include "platform/data/Field.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using nlohmann::json;

json categoryFields()
{
    return json::array({{{"name", "COD_CADO"},
                         {"type", "smallint"},
                         {"width", 0},
                         {"required", false},
                         {"flags", json::array()}}});
}

// Answers the login and records calls: provider DtsPTemporal's rows stop at the in-band error;
// DtsPNmDcado's come in chunks and the connection breaks after the first 2,000 of 3,000 rows,
// unless `whole` is set; DtsPNotas's 3,000 rows of a number and a text have a boolean (a cell
// that only JSON carries) for the text of row 1,500.
class CutAnswerServer
{
public:
    std::atomic<bool> whole = false;

    CutAnswerServer()
    {
        m_server.Post("/v1/login", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(R"({"token":"t","userCode":"DEMO","userType":"A"})",
                            "application/json");
        });
        m_server.Post(R"(/v1/providers/DtsPNmDcado/records)",
                      [this](const httplib::Request &, httplib::Response &res) {
                          res.set_chunked_content_provider(
                              "application/json",
                              [this](size_t, httplib::DataSink &sink) { return streamRows(sink); });
                      });
        m_server.Post(R"(/v1/providers/DtsPNotas/records)",
                      [](const httplib::Request &, httplib::Response &res) {
                          res.set_chunked_content_provider(
                              "application/json",
                              [](size_t, httplib::DataSink &sink) { return streamNotes(sink); });
                      });
        m_server.Post(R"(/v1/providers/DtsPTemporal/records)",
                      [](const httplib::Request &, httplib::Response &res) {
                          tarvel::appserver::JsonRowWriter rows;
                          rows.fields(categoryFields());
                          for (std::int64_t i = 1; i <= 30; ++i)
                              rows.row({i});
                          res.set_content(rows.takeAnswerEndedBy(
                                              422, "La respuesta supera el límite de 30 filas."),
                                          "application/json");
                      });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    ~CutAnswerServer()
    {
        m_server.stop();
        m_thread.join();
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

private:
    // 3,000 rows in pieces of 100; broken after 2,000 of them unless whole.
    bool streamRows(httplib::DataSink &sink)
    {
        tarvel::appserver::JsonRowWriter rows;
        rows.fields(categoryFields());
        for (std::int64_t i = 1; i <= 3000; ++i) {
            rows.row({i % 100});
            if (i % 100 != 0)
                continue;
            const std::string piece = rows.takePending();
            sink.write(piece.data(), piece.size());
            if (i == 2000 && !whole) {
                // A moment first, so that a streamed open has returned with its first rows.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                return false; // the connection closes without the answer's end
            }
        }
        const std::string end = rows.takeAnswer();
        sink.write(end.data(), end.size());
        sink.done();
        return true;
    }

    static bool streamNotes(httplib::DataSink &sink)
    {
        json fields = categoryFields();
        fields.push_back({{"name", "NOTA"},
                          {"type", "memo"},
                          {"width", 0},
                          {"required", false},
                          {"flags", json::array()}});
        std::string piece = R"({"fields":)" + fields.dump() + R"(,"rows":[)";
        for (int i = 1; i <= 3000; ++i) {
            const json row = {i % 100, i == 1500 ? json(true) : json("nota " + std::to_string(i))};
            piece += (i > 1 ? "," : "") + row.dump();
            if (i % 100 == 0) {
                sink.write(piece.data(), piece.size());
                piece.clear();
            }
        }
        piece += "]}";
        sink.write(piece.data(), piece.size());
        sink.done();
        return true;
    }

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

// A connection to the server above, and a dataset on it.
class HttpTransport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        connection.SetServerParameter(server.address());
        connection.Login(QStringLiteral("DEMO"), QStringLiteral("x"));
        ds.SetRemoteServer(&connection);
        ds.SetCommandText(QStringLiteral("SELECT COD_CADO FROM NM_DCADO"));
    }

    // The action raises the lost connection of an answer broken in the middle, and the dataset
    // is closed afterwards.
    void expectBrokenAnswer(const std::function<int()> &rowsShown)
    {
        try {
            const int rows = rowsShown();
            ADD_FAILURE() << "a broken answer showed " << rows << " rows";
        } catch (const EConnectionLost &e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("se cortó la conexión")))
                << e.Message().toStdString();
        }
        EXPECT_FALSE(ds.Active());
        // Whole, the same answer opens with every row, on a new connection.
        server.whole = true;
        ds.Open();
        EXPECT_EQ(ds.RecordCount(), 3000);
    }

    CutAnswerServer server;
    SDCOMConnection connection;
    SClientDataSet ds;
};

TEST_F(HttpTransport, AnAnswerEndedByTheInBandErrorIsAnError)
{
    ds.SetProviderName(QStringLiteral("DtsPTemporal"));
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "whole");
        ds.SetStreamedOpen(streamed);
        try {
            ds.Open();
            ADD_FAILURE() << "a cut answer opened with " << ds.RecordCount() << " rows";
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("La respuesta supera el límite de 30 filas."));
        }
        EXPECT_FALSE(ds.Active());
    }
}

// A streamed open reads the rows on one thread and converts them on another; a cell that only
// the JSON form carries, long after the first records, still comes in its place.
TEST_F(HttpTransport, AStreamedOpenTakesACellOnlyJsonCarries)
{
    ds.SetProviderName(QStringLiteral("DtsPNotas"));
    QStringList read[2];
    for (const bool streamed : {false, true}) {
        ds.Close();
        ds.SetStreamedOpen(streamed);
        ds.Open();
        ASSERT_EQ(ds.RecordCount(), 3000);
        for (ds.First(); !ds.Eof(); ds.Next())
            read[streamed] << ds.Fields()[0]->AsString() + u'|' + ds.Fields()[1]->AsString();
    }
    EXPECT_EQ(read[1], read[0]);
    EXPECT_EQ(read[0].value(1499), QStringLiteral("0|true"));
}

TEST_F(HttpTransport, AConnectionBrokenInTheMiddleOfTheRowsIsAnError)
{
    ds.SetProviderName(QStringLiteral("DtsPNmDcado"));
    expectBrokenAnswer([this] {
        ds.Open();
        return ds.RecordCount();
    });
}

// A streamed open returns with its first records; the connection breaks later, while the rest
// arrives: whatever asks for every record gets the error, and the dataset closes.
TEST_F(HttpTransport, AConnectionBrokenBehindAStreamedOpenIsAnError)
{
    ds.SetProviderName(QStringLiteral("DtsPNmDcado"));
    ds.SetStreamedOpen(true);
    ds.Open();
    EXPECT_GE(ds.LoadedRecordCount(), SClientDataSet::kFirstStreamRows);
    expectBrokenAnswer([this] { return ds.RecordCount(); });
}

} // namespace
