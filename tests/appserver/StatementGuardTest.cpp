// A client's command text runs only as one read-only SELECT over the module's tables.
#include "ServerFixture.h"

#include "appserver/DemoData.h"

namespace tarvel::appserver::test {
namespace {

struct RefusedStatement
{
    const char *what;
    const char *provider;
    const char *text;
};

class StatementGuardTest : public ServerTest, public ::testing::WithParamInterface<RefusedStatement>
{
protected:
    // What each refused text might have touched, read the legitimate way.
    json snapshot()
    {
        json state;
        for (const char *text : {"SELECT count(*) FROM NM_DCADO", "SELECT count(*) FROM NM_DRDOC",
                                 "SELECT count(*) FROM BI_EMPLE"}) {
            const Reply reply = client->records("DtsPTemporal", text);
            EXPECT_EQ(reply.status, 200) << reply.body.dump();
            state.push_back(reply.body["rows"]);
        }
        return state;
    }
};

TEST_P(StatementGuardTest, IsRefusedAndChangesNothing)
{
    const RefusedStatement &c = GetParam();
    const json before = snapshot();
    const Reply reply = client->records(c.provider, c.text);
    EXPECT_GE(reply.status, 400) << reply.body.dump();
    EXPECT_LT(reply.status, 500) << reply.body.dump();
    ASSERT_TRUE(reply.body.contains("error")) << reply.body.dump();
    EXPECT_FALSE(reply.body.contains("rows"));
    EXPECT_EQ(reply.body.dump().find("argon2"), std::string::npos);
    EXPECT_EQ(snapshot(), before);
    // The session survived whatever the text tried.
    EXPECT_EQ(client->records("DtsPError", "").status, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Refused, StatementGuardTest,
    ::testing::Values(
        RefusedStatement{"write", "DtsPTemporal", "DELETE FROM NM_DCADO"},
        RefusedStatement{"update", "DtsPTemporal", "UPDATE NM_DRDOC SET COD_CADO = 1"},
        RefusedStatement{"two_statements", "DtsPTemporal",
                         "SELECT * FROM NM_DCADO; DELETE FROM NM_DCADO"},
        RefusedStatement{"two_selects", "DtsPTemporal", "SELECT 1 FROM NM_DCADO;SELECT 2"},
        RefusedStatement{"write_inside_with", "DtsPTemporal",
                         "WITH d AS (DELETE FROM NM_DCADO RETURNING *) SELECT * FROM d"},
        RefusedStatement{"users_table", "DtsPTemporal", "SELECT * FROM GN_USUAR"},
        RefusedStatement{"users_in_subquery", "DtsPTemporal",
                         "SELECT * FROM NM_DCADO WHERE COD_EMPR IN "
                         "(SELECT length(HAS_CLAV) FROM gn_usuar)"},
        RefusedStatement{"sessions_table", "DtsPTemporal", "select * from gn_sesion"},
        RefusedStatement{"apply_answers", "DtsPTemporal", "SELECT * FROM TV_APLIC"},
        RefusedStatement{"server_parameters", "DtsPTemporal", "SELECT * FROM TV_PARAM"},
        RefusedStatement{"system_catalogue", "DtsPTemporal", "SELECT * FROM sqlite_master"},
        RefusedStatement{"relation_provider_write", "DtsPNmDrdoc", "DELETE FROM NM_DRDOC"},
        RefusedStatement{"relation_provider_users", "DtsPNmDrdoc",
                         "SELECT * FROM NM_DRDOC, GN_USUAR"},
        RefusedStatement{"transaction_control", "DtsPNmDcado", "BEGIN"},
        RefusedStatement{"select_into", "DtsPTemporal", "SELECT * INTO copia FROM NM_DCADO"}),
    [](const auto &info) { return std::string(info.param.what); });

// On PostgreSQL a function can run a query text of its own; the reader role still decides.
TEST_F(ServerTest, DynamicQueryFunctionsCannotReachTheUsers)
{
    const Reply reply = client->records(
        "DtsPTemporal", "SELECT query_to_xml('select * from gn_usuar', true, false, '')");
    EXPECT_GE(reply.status, 400) << reply.body.dump();
    EXPECT_EQ(reply.body.dump().find("argon2"), std::string::npos);
}

TEST_F(ServerTest, ReadOnlyCommonTableExpressionsAreAllowed)
{
    const Reply reply = client->records(
        "DtsPTemporal", "WITH c AS (SELECT COD_CADO FROM NM_DCADO WHERE COD_EMPR = 1)\r\n"
                        "SELECT count(*) FROM c;\r\n");
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_GT(reply.body["rows"][0][0].get<int>(), 0);
}

TEST_F(ServerTest, CallsWithoutAValidSessionAreRefused)
{
    Client stranger = newClient(false);
    EXPECT_EQ(stranger.records("DtsPError", "").status, 401);
    stranger.token = std::string(64, 'a');
    const Reply forged = stranger.records("DtsPError", "");
    EXPECT_EQ(forged.status, 401);
    EXPECT_TRUE(forged.body.contains("error"));
    stranger.token = "not-even-hex";
    EXPECT_EQ(stranger.apply("DtsPNmDcado", json::array()).status, 401);
    EXPECT_EQ(stranger.call("BuscarPathProgramaArreglo", json::array()).status, 401);
}

} // namespace
} // namespace tarvel::appserver::test
