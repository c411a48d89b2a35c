// A client's command text runs only as one read-only SELECT over the module's tables.
#include "ServerFixture.h"

#include "appserver/MemoryBudget.h"

#include "appserver/Database.h"
#include "appserver/DemoData.h"
#include "appserver/Errors.h"
#include "appserver/FunctionCheck.h"
#include "appserver/MemoryBudget.h"
#include "appserver/Schema.h"
#include "appserver/SqlText.h"

#include <algorithm>
#include <cctype>
#include <iterator>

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

// A hostile text's answer on each back end, refused before the database runs anything: the
// status (200: served) and a part of the message.
struct HostileText
{
    const char *what;
    const char *text;
    int sqlite;
    int postgres;
    const char *reason;
    const char *sqliteReason = nullptr; // when it differs
};

constexpr const char *kHidden = "no existe o que no se puede usar";

// The status an engine answers, and the reason a refusal names (its SQLite wording when it has
// one of its own).
void expectAnswer(const Reply &reply, Backend engine, int sqlite, int postgres, const char *reason,
                  const char *sqliteReason)
{
    const int status = engine == Backend::Sqlite ? sqlite : postgres;
    EXPECT_EQ(reply.status, status) << reply.body.dump().substr(0, 300);
    if (status == 200)
        return;
    const char *expected = engine == Backend::Sqlite && sqliteReason ? sqliteReason : reason;
    EXPECT_NE(reply.body.value("error", "").find(expected), std::string::npos)
        << reply.body.dump().substr(0, 300);
}

class HostileTextTest : public ServerTest, public ::testing::WithParamInterface<HostileText>
{};

TEST_P(HostileTextTest, IsAnsweredByItsRule)
{
    const HostileText &c = GetParam();
    expectAnswer(client->records("DtsPTemporal", c.text), backend(), c.sqlite, c.postgres, c.reason,
                 c.sqliteReason);
    // The session and the database are there for the next call.
    EXPECT_EQ(client->records("DtsPError", "").status, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Refused, HostileTextTest,
    ::testing::Values(
        HostileText{"advisory_locks",
                    "SELECT count(pg_try_advisory_lock(i)) FROM generate_series(1, 300000) AS g(i)",
                    403, 403, kHidden},
        HostileText{"cancel_every_backend", "SELECT pg_cancel_backend(pid) FROM pg_stat_activity",
                    403, 403, kHidden},
        HostileText{"settings", "SELECT name, setting FROM pg_settings", 403, 403, kHidden},
        HostileText{"table_statistics", "SELECT relname, n_live_tup FROM PG_STAT_USER_TABLES", 403,
                    403, kHidden},
        HostileText{"quoted_catalogue", "SELECT * FROM \"pg_catalog\".\"pg_authid\"", 403, 403,
                    kHidden},
        HostileText{"information_schema", "SELECT table_name FROM information_schema.tables", 403,
                    403, kHidden},
        HostileText{"sqlite_catalogue", "SELECT sql FROM sqlite_schema", 403, 403, kHidden},
        HostileText{"pragma_function", "SELECT name FROM pragma_table_info('GN_USUAR')", 403, 403,
                    kHidden},
        HostileText{"notify", "SELECT pg_notify('canal', 'x')", 403, 403, kHidden},
        HostileText{"server_version", "SELECT version()", 403, 403, "la función version"},
        HostileText{"server_address", "SELECT inet_server_addr()", 403, 403,
                    "la función inet_server_addr"},
        HostileText{"huge_value", "SELECT repeat('x', 1000000000)", 403, 403, "la función repeat"},
        HostileText{"quoted_upper_case", "SELECT \"repeat\"('x', 9), REPEAT('x', 9)", 403, 403,
                    "la función repeat"},
        HostileText{"qualified", "SELECT \"pg_catalog\".\"repeat\"('x', 9)", 403, 403, kHidden},
        HostileText{"operator_function", "SELECT textcat(NOM_CADO, NOM_CADO) FROM NM_DCADO", 403,
                    403, "la función textcat"},
        HostileText{"operator_syntax", "SELECT 1 OPERATOR(pg_catalog.+) 1", 403, 403, "OPERATOR"},
        HostileText{"array_of_a_query", "SELECT ARRAY(SELECT NOM_CADO FROM NM_DCADO)", 403, 403,
                    "ARRAY"},
        HostileText{"set_returning", "SELECT count(*) FROM generate_series(1, 10)", 403, 403,
                    "la función generate_series"},
        HostileText{"setting_as_attribute", "SELECT (NOM_CADO).current_setting FROM NM_DCADO", 400,
                    403, kHidden, "syntax error"},
        HostileText{"aggregate_as_attribute", "SELECT d.array_agg FROM NM_DCADO d", 403, 403,
                    kHidden},
        HostileText{"recursion", // SQLite's value-length limit bounds it
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 9) "
                    "SELECT count(*) FROM n",
                    200, 403, "WITH RECURSIVE"},
        HostileText{"escape_string", "SELECT E'\\'', version() --'", 403, 403, ""},
        // SQLite reads [ up to ] as one name: a quote or a comment in it must not hide a call.
        HostileText{"bracket_name_quote", "SELECT [ '], fts3_tokenizer('simple') --'", 403, 400,
                    "syntax error", "corchetes"},
        HostileText{"bracket_name_comment", "SELECT [/*], load_extension('x') --*/]", 403, 400,
                    "syntax error", "corchetes"},
        // PostgreSQL 15 matches a LIKE without a look at its time limit.
        HostileText{"column_as_pattern",
                    "SELECT count(*) FROM NM_DCADO WHERE NOM_CADO LIKE NOM_CADO", 200, 403,
                    "el patrón de LIKE"},
        HostileText{"concatenation", "SELECT NOM_CADO || NOM_CADO AS n FROM NM_DCADO", 200, 403,
                    "el operador ||"},
        HostileText{"padded_type", "SELECT CAST('x' AS CHAR(10485760)) AS c", 200, 403,
                    "más de 1024"}),
    [](const auto &info) { return std::string(info.param.what); });

// Each level names the one inside twice: the planners' pull-up doubles the expression at
// every level. 27 levels took 20 GB of a PostgreSQL backend before the check refused them.
std::string doublingSubqueries(int depth)
{
    std::string text = "SELECT COD_CADO AS a FROM NM_DCADO";
    for (int i = 0; i < depth; ++i)
        text = "SELECT a + a AS a FROM (" + text + ") s";
    return text;
}

TEST_F(ServerTest, SubqueriesThatDoubleAtEveryLevelAreRefusedBeforeTheDatabase)
{
    const std::string deep = doublingSubqueries(27);
    // Never sent unless the check refuses it: a database that ran it would take the machine's
    // memory.
    ASSERT_THROW(checkClientStatement(deep, Dialect::Postgres), RequestError);
    ASSERT_THROW(checkClientStatement(deep, Dialect::Sqlite), RequestError);
    const Reply refused = client->records("DtsPTemporal", deep);
    EXPECT_EQ(refused.status, 403) << refused.body.dump();
    EXPECT_EQ(refused.body.value("error", ""),
              "Sentencia rechazada: la consulta anida demasiadas subconsultas.");
    EXPECT_FALSE(refused.body.contains("rows"));

    const Reply served = client->records("DtsPTemporal", doublingSubqueries(3));
    ASSERT_EQ(served.status, 200) << served.body.dump();
    ASSERT_FALSE(served.body["rows"].empty());
    const Reply codes = client->records("DtsPTemporal", "SELECT COD_CADO FROM NM_DCADO");
    ASSERT_EQ(codes.status, 200) << codes.body.dump();
    EXPECT_EQ(served.body["rows"][0][0], 8 * codes.body["rows"][0][0].get<double>());
}

// Texts that would grow a PostgreSQL backend or hold it past the time limit are refused
// before it sees them (403 for the shape, 422 for a pattern too long, 413 for a text of too
// many tokens); SQLite's own bounds answer the same texts. The next text is served.
TEST_F(ServerTest, GrowingTextsAreRefusedBeforeTheDatabase)
{
    std::string between = "COD_CADO BETWEEN 1 AND 2";
    for (int i = 1; i < 16; ++i)
        between = "(" + between + ") BETWEEN false AND true";
    std::string columns = "SELECT upper(NOM_CADO) AS c0";
    for (int i = 1; i < 1600; ++i)
        columns += ", upper(NOM_CADO) AS c" + std::to_string(i);
    std::string terms = "(1+1)";
    while (terms.size() < 600'000)
        terms = "(" + terms + "+" + terms + ")";
    const std::string pattern = "'%" + std::string(49'990, 'a') + "b%'";
    struct Case
    {
        std::string what;
        std::string text;
        json params;
        int sqlite;
        int postgres;
        const char *reason;
        const char *sqliteReason = nullptr; // when it differs
    };
    const json longPattern = {
        {{"name", "p"}, {"type", "string"}, {"value", std::string(kMaxPatternBytes + 1, 'a')}}};
    const json patternAtTheCap = {
        {{"name", "p"}, {"type", "string"}, {"value", std::string(kMaxPatternBytes, '%')}}};
    const Case cases[] = {
        {"16 nested BETWEENs", "SELECT count(*) AS n FROM NM_DCADO WHERE " + between, json::array(),
         403, 403, "copia demasiadas veces"},
        {"a 1 MB text against a 50 KB pattern",
         "SELECT '" + std::string(1'000'000, 'a') + "' LIKE " + pattern + " AS m", json::array(),
         422, 422, "512 bytes"},
        {"50 KB searched for in 1 MB",
         "SELECT position(" + pattern + " IN '" + std::string(1'000'000, 'a') + "') AS m",
         json::array(), 403, 422, "512 bytes", "la función position"},
        {"a pattern parameter past the cap",
         "SELECT count(*) AS n FROM NM_DCADO WHERE NOM_CADO LIKE :p", longPattern, 422, 422,
         "512 bytes"},
        {"a pattern parameter at the cap",
         "SELECT count(*) AS n FROM NM_DCADO WHERE NOM_CADO LIKE :p", patternAtTheCap, 200, 200,
         ""},
        {"1,600 upper-cased columns", columns + " FROM NM_DCADO", json::array(), 200, 422, "MiB"},
        {"a sum of 600 KB", "SELECT " + terms + " AS n", json::array(), 200, 413, "262.144"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        expectAnswer(client->records("DtsPTemporal", c.text, c.params), backend(), c.sqlite,
                     c.postgres, c.reason, c.sqliteReason);
        EXPECT_EQ(service->memoryBudget().used(), 0u) << "every reservation is handed back";
        const Reply normal = client->records("DtsPTemporal", "SELECT COD_CADO FROM NM_DCADO");
        ASSERT_EQ(normal.status, 200) << normal.body.dump().substr(0, 300);
        EXPECT_FALSE(normal.body["rows"].empty());
    }
}

// The module's own texts and the QBE's criteria, as host/TarvelCtrl/QbeCriteria.cpp writes them.
TEST_F(ServerTest, TheModulesOwnTextsAreServed)
{
    const json company = json::array(
        {{{"name", "pcodempr"}, {"type", "smallint"}, {"value", 1}},
         {{"name", "pcodempl"}, {"type", "float"}, {"value", demo::kEmployeeWithContracts}}});
    std::vector<std::string> texts = {
        "SELECT * FROM NM_DRDOC",
        "select cod_empl, nro_cont\r\nfrom nm_contr\r\nwhere cod_empr = :pcodempr and\r\n"
        "           cod_empl = :pcodempl",
        "select cod_empl, nom_empl, ape_empl, cod_inte\r\nfrom bi_emple\r\nwhere cod_empr = "
        ":pcodempr and\r\n           cod_empl = :pcodempl",
        "SELECT * FROM BI_EMPLE WHERE COD_EMPR = :pcodempr AND COD_EMPL = :pcodempl AND "
        "RTRIM(UPPER(NOM_EMPL)) LIKE 'JOS%' ESCAPE '!' AND RTRIM(APE_EMPL) LIKE '%!%%' ESCAPE '!' "
        "OR (NOM_EMPL IS NULL OR RTRIM(NOM_EMPL) = '') OR COD_EMPL = :pcodempl",
        "SELECT * FROM NM_DRDOC WHERE COD_EMPR = :pcodempr AND COD_EMPL = :pcodempl AND "
        "(ACT_HORA IS NULL OR (ACT_HORA >= '1990-01-01T00:00:00.000' AND ACT_HORA < "
        "'2099-01-02T00:00:00.000')) AND NOT (ACT_HORA >= '2000-01-01T00:00:00.000' AND "
        "ACT_HORA < '2000-01-02T00:00:00.000')"};
    if (backend() == Backend::Postgres)
        texts.push_back(
            "SELECT COD_EMPL::varchar(12), CAST(NRO_CONT AS CHARACTER VARYING(12)), "
            "EXTRACT(YEAR FROM ACT_HORA), date_trunc('day', ACT_HORA), date_part('month', "
            "ACT_HORA), position('C' IN NRO_CONT), substring(NRO_CONT FROM 1 FOR 3), trim(BOTH "
            "' ' FROM NRO_CONT), abs(-COD_EMPL), round(CAST(COD_EMPL AS NUMERIC(12, 2)) / 7, 2), "
            "trunc(1.5), "
            "floor(1.5), ceil(1.5), greatest(1, COD_EMPR), count(*) FILTER (WHERE COD_EMPR IN "
            "(1)) OVER (PARTITION BY COD_EMPR) FROM NM_DRDOC WHERE COD_EMPR = :pcodempr AND "
            "COD_EMPL = :pcodempl AND EXISTS (SELECT 1 FROM NM_CONTR c WHERE c.COD_EMPL = "
            "NM_DRDOC.COD_EMPL) AND COD_EMPR = ANY (SELECT COD_EMPR FROM GN_EMPRE)");
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        const Reply reply = client->records("DtsPTemporal", text, company);
        ASSERT_EQ(reply.status, 200) << reply.body.dump().substr(0, 300);
        EXPECT_FALSE(reply.body["rows"].empty());
    }
}

// A statement that the database refuses is answered by the class of its SQLSTATE.
TEST_F(ServerTest, RefusedStatementsAreAnsweredByTheirClass)
{
    const Reply syntax = client->records("DtsPTemporal", "SELECT COD_CADO FROM NM_DCADO WHERE");
    EXPECT_EQ(syntax.status, 400) << syntax.body.dump();
    EXPECT_EQ(syntax.body.value("error", "").rfind("Sentencia no válida: ", 0), 0u);
    if (backend() != Backend::Postgres)
        return; // SQLite divides by zero into null and has no stack depth of its own
    const Reply zero = client->records("DtsPTemporal", "SELECT COD_CADO / 0 FROM NM_DCADO");
    EXPECT_EQ(zero.status, 400) << zero.body.dump();
    EXPECT_EQ(zero.body.value("error", ""), "Sentencia no válida: division by zero");
    const Reply range =
        client->records("DtsPTemporal", "SELECT 2147483647 + COD_CADO FROM NM_DCADO");
    EXPECT_EQ(range.status, 400) << range.body.dump();
    std::string deep = "SELECT 1";
    for (int i = 0; i < 100000; ++i)
        deep += "+1";
    const Reply stack = client->records("DtsPTemporal", deep);
    EXPECT_EQ(stack.status, 422) << stack.body.dump();
    EXPECT_EQ(stack.body.value("error", ""),
              "La consulta supera un límite de la base de datos: stack depth limit exceeded");
    EXPECT_EQ(client->records("DtsPError", "").status, 200);
}

// A NUL inside a value is shown in the refusal's message, which goes on after it.
TEST_F(ServerTest, ANulInAValueDoesNotCutTheMessage)
{
    const json note = {{"COD_EMPR", 1},       {"FORMA", "FrmNmDrdoc"},
                       {"CAMPO", "COD_EMPL"}, {"LLAVE", "79845123"},
                       {"NOTA", "x"},         {"ACT_USUA", std::string("DE\0MO", 5)}};
    const Reply reply =
        client->apply("DtsPNotas", json::array({{{"op", "insert"}, {"new", note}}}));
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    ASSERT_EQ(reply.body["errorCount"], 1) << reply.body.dump();
    const std::string message = reply.body["errors"][0]["message"];
    EXPECT_NE(message.find("(DE\u2400MO)"), std::string::npos) << message;
    EXPECT_NE(message.find("no es el de la sesión"), std::string::npos) << message;
}

TEST(StorageAnswerTest, DatabaseErrorsByTheirSqlStateClass)
{
    const std::pair<const char *, DbErrorKind> cases[] = {
        {"22012", DbErrorKind::Syntax},       {"22P02", DbErrorKind::Syntax},
        {"42601", DbErrorKind::Syntax},       {"42883", DbErrorKind::Syntax},
        {"42P01", DbErrorKind::UnknownName},  {"42501", DbErrorKind::Permission},
        {"54001", DbErrorKind::ProgramLimit}, {"54000", DbErrorKind::ProgramLimit},
        {"53200", DbErrorKind::Resources},    {"53300", DbErrorKind::Resources},
        {"53100", DbErrorKind::DiskFull},     {"XX000", DbErrorKind::Other},
        {"57014", DbErrorKind::Timeout},      {"08006", DbErrorKind::Connection},
        {"23505", DbErrorKind::Duplicate},    {"22003", DbErrorKind::Check}};
    for (const auto &[state, kind] : cases)
        EXPECT_EQ(kindOfSqlState(state), kind) << state;
    const auto exhausted = storageAnswer(DbErrorKind::Resources);
    ASSERT_TRUE(exhausted);
    EXPECT_EQ(exhausted->status, 503);
    EXPECT_STREQ(exhausted->fault, "exhausted");
    EXPECT_FALSE(storageAnswer(DbErrorKind::ProgramLimit));
    EXPECT_EQ(RequestError(400, std::string("a\0b", 3)).what(), std::string("a\u2400b"));
}

// What init sets on the reader role, again on a database whose role lost it; and that no word
// the check takes for syntax before "(" names a function of PostgreSQL's.
TEST_F(ServerTest, InitLimitsTheReaderRole)
{
    if (backend() != Backend::Postgres)
        GTEST_SKIP() << "PostgreSQL's reader role";
    const auto owner = openConnection(database->url());
    const std::string role = storedParameter(*owner, kReaderRoleParameter).value_or("");
    ASSERT_FALSE(role.empty());
    const auto settings = [&] {
        std::vector<std::string> found;
        for (const auto &row :
             owner
                 ->query("SELECT unnest(s.setconfig) FROM pg_db_role_setting s JOIN pg_roles r "
                         "ON r.oid = s.setrole WHERE r.rolname = ? AND s.setdatabase = 0 "
                         "ORDER BY 1",
                         {role})
                 .rows)
            found.push_back(std::get<std::string>(row.front()));
        return found;
    };
    const std::vector<std::string> expected = {"idle_in_transaction_session_timeout=60s", "jit=off",
                                               "lock_timeout=5s", "statement_timeout=60s",
                                               "work_mem=4MB"};
    EXPECT_EQ(settings(), expected);
    owner->executeScript("ALTER ROLE \"" + role + "\" RESET ALL");
    ASSERT_TRUE(settings().empty());
    initDatabase(database->url(), false);
    EXPECT_EQ(settings(), expected);

    std::string words;
    for (const std::string_view word : syntaxWordsBeforeParenthesis()) {
        words += words.empty() ? "" : ",";
        std::transform(word.begin(), word.end(), std::back_inserter(words),
                       [](char c) { return static_cast<char>(std::tolower(c)); });
    }
    const QueryResult named = owner->query(
        "SELECT DISTINCT proname FROM pg_proc WHERE proname = ANY (string_to_array(?, ','))",
        {words});
    EXPECT_TRUE(named.rows.empty()) << std::get<std::string>(named.rows.front().front());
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
