// The HTTP transport against a server that ends a records answer with the in-band error after
// its first rows: the dataset gets the server's message, never a shorter table.
#include "appserver/JsonRowWriter.h"
#include "host/TarvelCtrl/SClientDataSet.h"
#include "host/TarvelCtrl/SDCOMConnection.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

using nlohmann::json;

// Answers the login and a records call whose rows stop at the in-band error.
class CutAnswerServer
{
public:
    CutAnswerServer()
    {
        m_server.Post("/v1/login", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(R"({"token":"t","userCode":"DEMO","userType":"A"})",
                            "application/json");
        });
        m_server.Post(
            R"(/v1/providers/\w+/records)", [](const httplib::Request &, httplib::Response &res) {
                tarvel::appserver::JsonRowWriter rows;
                rows.fields(json::array({{{"name", "COD_CADO"},
                                          {"type", "smallint"},
                                          {"width", 0},
                                          {"required", false},
                                          {"flags", json::array()}}}));
                for (std::int64_t i = 1; i <= 30; ++i)
                    rows.row({i});
                res.set_content(
                    rows.takeAnswerEndedBy(422, "La respuesta supera el límite de 30 filas."),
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
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

TEST(HttpTransport, AnAnswerEndedByTheInBandErrorIsAnError)
{
    CutAnswerServer server;
    SDCOMConnection connection;
    connection.SetServerParameter(server.address());
    connection.Login(QStringLiteral("DEMO"), QStringLiteral("x"));
    SClientDataSet ds;
    ds.SetRemoteServer(&connection);
    ds.SetProviderName(QStringLiteral("DtsPTemporal"));
    ds.SetCommandText(QStringLiteral("SELECT COD_CADO FROM NM_DCADO"));
    try {
        ds.Open();
        ADD_FAILURE() << "a cut answer opened with " << ds.RecordCount() << " rows";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("La respuesta supera el límite de 30 filas."));
    }
    EXPECT_FALSE(ds.Active());
}

} // namespace
