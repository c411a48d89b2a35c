// The server's text helpers: statement checks, parameter binding, comma text, dates, padding,
// client addresses.
#include "CaseName.h"

#include "appserver/ClientAddress.h"
#include "appserver/Errors.h"
#include "appserver/FunctionCheck.h"
#include "appserver/JsonRowWriter.h"
#include "appserver/MemoryBudget.h"
#include "appserver/Providers.h"
#include "appserver/SqlText.h"
#include "appserver/SubqueryBound.h"
#include "appserver/Value.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>

namespace tarvel::appserver {
namespace {

using namespace std::string_view_literals;

// Calls the server's text helpers directly, with no server or database behind them, and compares
// each result with an exact expected value. Most tests walk a small table of inputs and outputs.
// The statement check gets one generated test per table row. Refusals take two shapes: a
// RequestError with a status for statements and parameters, and an empty optional for dates and
// base64. The two tests about cost run their helper through resultWithin, so a hang becomes a
// failure after 5 s instead of stalling the run.
struct StatementCase
{
    // A view with its own length, because two cases hold a NUL byte. Through a plain C string the
    // check would see only "SELECT 1" and the rest of the text would go untested.
    std::string_view text;
    int status; // 0: accepted
};

class StatementCheckTest : public ::testing::TestWithParam<StatementCase>
{};

TEST_P(StatementCheckTest, AcceptsOnlyOneSelect)
{
    const StatementCase &c = GetParam();
    if (c.status == 0) {
        EXPECT_NO_THROW(checkClientStatement(c.text, Dialect::Postgres)) << c.text;
        return;
    }
    try {
        checkClientStatement(c.text, Dialect::Postgres);
        ADD_FAILURE() << "accepted: " << c.text;
    } catch (const RequestError &error) {
        EXPECT_EQ(error.status(), c.status) << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StatementCheckTest,
    ::testing::Values(StatementCase{"SELECT * FROM NM_DRDOC\r\n", 0}, StatementCase{"select 1;", 0},
                      StatementCase{"(SELECT 1) UNION (SELECT 2)", 0},
                      StatementCase{"SELECT ';DELETE' FROM NM_DCADO", 0},
                      StatementCase{"SELECT 1 -- ; DROP TABLE x\n", 0},
                      StatementCase{"SELECT \"UPDATE\" FROM t", 0},
                      StatementCase{"WITH a AS (SELECT 1) SELECT * FROM a", 0},
                      StatementCase{"", 400}, StatementCase{" ; ", 400},
                      StatementCase{"SELECT 1; SELECT 2", 403},
                      StatementCase{"DELETE FROM NM_DRDOC", 403},
                      StatementCase{"WITH d AS (DELETE FROM t RETURNING *) SELECT 1", 403},
                      StatementCase{"SELECT 1 FROM t FOR UPDATE", 403},
                      StatementCase{"PRAGMA table_info(GN_USUAR)", 403},
                      StatementCase{"SET ROLE postgres", 403},
                      StatementCase{"SELECT /* ; */ 1 ; ATTACH 'x' AS y", 403},
                      StatementCase{"SELECT 1\0; DELETE FROM t"sv, 400},
                      StatementCase{"SELECT 1 FROM t\0 WHERE 1 = 0"sv, 400}),
    [](const auto &info) { return test::caseName(info.param.text); });

// What a text may call and name, by back end: status 0 is accepted; `reason` is a part of the
// refusal's message.
struct NameCase
{
    std::string_view text;
    int sqlite;
    int postgres;
    std::string_view reason = {};
};

class ClientNamesTest : public ::testing::TestWithParam<NameCase>
{};

TEST_P(ClientNamesTest, CallsOnlyListedFunctionsAndNamesNoCatalogue)
{
    const NameCase &c = GetParam();
    for (const auto &[dialect, status] :
         {std::pair{Dialect::Sqlite, c.sqlite}, std::pair{Dialect::Postgres, c.postgres}}) {
        SCOPED_TRACE(dialect == Dialect::Sqlite ? "sqlite" : "postgresql");
        try {
            checkClientStatement(c.text, dialect);
            EXPECT_EQ(status, 0) << "accepted: " << c.text;
        } catch (const RequestError &error) {
            EXPECT_EQ(error.status(), status) << c.text << ": " << error.what();
            EXPECT_NE(std::string_view(error.what()).find(c.reason), std::string_view::npos)
                << error.what();
        }
    }
}

constexpr std::string_view kHidden = "no existe o que no se puede usar";

INSTANTIATE_TEST_SUITE_P(
    Texts, ClientNamesTest,
    ::testing::Values(
        // The module's own texts and the QBE's criteria.
        NameCase{"select cod_empl, nro_cont from nm_contr where cod_empr = :pcodempr", 0, 0},
        NameCase{"SELECT * FROM BI_EMPLE WHERE RTRIM(UPPER(NOM_EMPL)) LIKE 'JOS!%%' ESCAPE '!' "
                 "AND (APE_EMPL IS NULL OR RTRIM(APE_EMPL) = '') AND (ACT_HORA >= "
                 "'2024-01-15T00:00:00.000' AND ACT_HORA < '2024-01-16T00:00:00.000')",
                 0, 0},
        // Keywords that take parentheses, type modifiers, column lists.
        NameCase{"SELECT CAST(COD_CADO AS VARCHAR(12)), CAST(VAL_CADO AS NUMERIC(10, 2)), "
                 "CAST(NOM_CADO AS CHARACTER VARYING(20)), count(*) FILTER (WHERE COD_CADO IN "
                 "(1, 2)), sum(COD_CADO) OVER (PARTITION BY COD_EMPR) FROM NM_DCADO d WHERE "
                 "EXISTS (SELECT 1) AND COD_CADO = ANY (SELECT 1) AND NOT (COD_CADO < ALL "
                 "(VALUES (1)))",
                 0, 0},
        NameCase{"WITH c(a, b) AS (SELECT COD_EMPR, COD_CADO FROM NM_DCADO) SELECT x.a FROM "
                 "(SELECT a FROM c) AS x(a) JOIN NM_DCADO USING (COD_EMPR) NATURAL JOIN "
                 "NM_DCADO n(e, f)",
                 0, 403, kHidden}, // PostgreSQL: x.a is no column of the module's tables
        NameCase{"SELECT COD_CADO::varchar(12), VAL_CADO::numeric(10,2), NOM_CADO::character "
                 "varying(3), varchar(3) 'abc', EXTRACT(YEAR FROM ACT_HORA), date_trunc('day', "
                 "ACT_HORA), position('a' IN NOM_CADO), substring(NOM_CADO FROM 1 FOR 3), "
                 "trim(BOTH ' ' FROM NOM_CADO), abs(-1), round(2.5), trunc(2.5), floor(1.5), "
                 "ceil(1.5), greatest(1, 2), NM_DCADO.COD_CADO FROM NM_DCADO",
                 403, 0, "la función varchar"}, // SQLite: no typed literal, no date_trunc
        NameCase{"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 9) "
                 "SELECT i FROM n",
                 0, 403, "WITH RECURSIVE"},
        // Functions off the list, however spelt.
        NameCase{"SELECT repeat('x', 1000000000)", 403, 403, "la función repeat"},
        NameCase{"SELECT REPEAT('x', 10)", 403, 403, "la función REPEAT"},
        NameCase{"SELECT \"repeat\"('x', 10)", 403, 403, "la función repeat"},
        NameCase{"SELECT \"exists\"('x')", 403, 403, "la función exists"},
        NameCase{"SELECT public.upper('x')", 403, 403, "la función public.upper"},
        NameCase{"SELECT \"pg_catalog\".\"upper\"('x')", 403, 403, kHidden},
        NameCase{"SELECT pg_catalog.version()", 403, 403, kHidden},
        NameCase{"SELECT version(), inet_server_addr()", 403, 403, "la función version"},
        NameCase{"SELECT textcat(NOM_CADO, NOM_CADO), int4pl(1, 2) FROM NM_DCADO", 403, 403,
                 "la función textcat"},
        NameCase{"SELECT lpad('x', 99), rpad('x', 99), concat('x'), format('%s', 1)", 403, 403,
                 "la función lpad"},
        NameCase{"SELECT string_agg(NOM_CADO, ',') FROM NM_DCADO", 403, 403,
                 "la función string_agg"},
        NameCase{"SELECT count(*) FROM generate_series(1, 10) g(i)", 403, 403,
                 "la función generate_series"},
        NameCase{"SELECT to_char(ACT_HORA, 'DD') FROM NM_DRDOC", 403, 403, "la función to_char"},
        NameCase{"SELECT xmlelement(name x, 'y')", 403, 403, "la función xmlelement"},
        NameCase{"SELECT ARRAY(SELECT NOM_CADO FROM NM_DCADO)", 403, 403, "ARRAY"},
        NameCase{"SELECT 1 OPERATOR(pg_catalog.||) 'x'", 403, 403, "OPERATOR"},
        NameCase{"SELECT current_user, session_user", 0, 403, "la función current_user"},
        NameCase{"SELECT COD_CADO FROM NM_DCADO TABLESAMPLE bernoulli(50)", 403, 403,
                 "la función bernoulli"},
        // PostgreSQL calls f(x) for x.f.
        NameCase{"SELECT ('work_mem'::text).current_setting", 0, 403, kHidden},
        NameCase{"SELECT t.array_agg FROM NM_DCADO t", 0, 403, kHidden},
        // Catalogues and statistics, as hidden tables.
        NameCase{"SELECT count(pg_try_advisory_lock(i)) FROM NM_DCADO", 403, 403, kHidden},
        NameCase{"SELECT pg_cancel_backend(pid) FROM pg_stat_activity", 403, 403, kHidden},
        NameCase{"SELECT * FROM PG_SETTINGS", 403, 403, kHidden},
        NameCase{"SELECT * FROM \"pg_catalog\".\"pg_roles\"", 403, 403, kHidden},
        NameCase{"SELECT table_name FROM information_schema.tables", 403, 403, kHidden},
        NameCase{"SELECT name FROM SQLITE_MASTER", 403, 403, kHidden},
        NameCase{"SELECT * FROM pragma_table_info('GN_USUAR')", 403, 403, kHidden},
        NameCase{"SELECT sqlite_version()", 403, 403, kHidden},
        // Spellings that PostgreSQL lexes otherwise than the tokens say.
        NameCase{"SELECT E'\\'', version() --'", 0, 403, "E'"},
        NameCase{"SELECT $a$ ' $a$, version() --'", 0, 403, "$"},
        NameCase{"SELECT 1 /* /* */ ' */, version() --'", 0, 403, "comentario"},
        NameCase{"SELECT 1.version()", 0, 400, "1.version"},
        // PostgreSQL: a LIKE pattern is a literal or a parameter standing alone, of at most
        // kMaxPatternBytes (SQLite's LIKE checks its pattern as it runs).
        NameCase{"SELECT 1 FROM NM_DCADO WHERE NOM_CADO LIKE :p OR NOM_CADO NOT ILIKE 'a%' OR "
                 "NOM_CADO SIMILAR TO 'b%' OR NOM_CADO LIKE 'c' = true",
                 0, 0},
        NameCase{"SELECT 1 FROM NM_DCADO WHERE NOM_CADO LIKE NOM_CADO", 0, 403, "patrón"},
        NameCase{"SELECT 1 FROM NM_DCADO WHERE NOM_CADO NOT LIKE upper(NOM_CADO)", 0, 403,
                 "patrón"},
        NameCase{"SELECT 1 FROM NM_DCADO WHERE NOM_CADO LIKE ('a%')", 0, 403, "patrón"},
        NameCase{"SELECT like(NOM_CADO, 'a%') FROM NM_DCADO", 0, 403, "patrón"},
        NameCase{"SELECT 1 FROM NM_DCADO WHERE NOM_CADO LIKE 'a' + NOM_CADO", 0, 403, "patrón"},
        NameCase{"SELECT 1 FROM NM_DCADO WHERE NOM_CADO LIKE :p::text", 0, 403, "patrón"},
        NameCase{"SELECT 1 FROM NM_DCADO WHERE NOM_CADO ILIKE ANY (SELECT NOM_CADO FROM "
                 "NM_DCADO)",
                 0, 403, "patrón"},
        NameCase{"SELECT 1 FROM NM_DCADO WHERE NOM_CADO SIMILAR TO NOM_CADO", 0, 403, "patrón"},
        NameCase{"SELECT 1 FROM NM_DCADO WHERE NOM_CADO LIKE 'a'\n'%'", 0, 403, "patrón"},
        // PostgreSQL: what position() looks for is bounded as a pattern (SQLite has none).
        NameCase{"SELECT position('a' IN NOM_CADO), POSITION(:p IN NOM_CADO) FROM NM_DCADO", 403, 0,
                 "position"},
        NameCase{"SELECT position(NOM_CADO IN NOM_CADO) FROM NM_DCADO", 403, 403, "position"},
        NameCase{"SELECT position(NOM_CADO, 'a') FROM NM_DCADO", 403, 403, "position"},
        NameCase{"SELECT 1 FROM NM_DCADO WHERE NOM_CADO ~~ NOM_CADO", 0, 403, "operador ~~"},
        NameCase{"SELECT 1 FROM NM_DCADO WHERE NOM_CADO !~ 'a'", 0, 403, "operador !~"},
        // PostgreSQL: no ||, and no type modifier past 1024 or not a plain number.
        NameCase{"SELECT NOM_CADO || NOM_CADO FROM NM_DCADO", 0, 403, "||"},
        NameCase{"SELECT NOM_CADO||'x' FROM NM_DCADO", 0, 403, "||"},
        NameCase{"SELECT COD_CADO | 2, CAST('x' AS CHAR(1024)), 'x'::varchar(40), CAST(1.5 AS "
                 "NUMERIC(12, 2)), CAST('x' AS BIT VARYING(8)) FROM NM_DCADO",
                 0, 0},
        NameCase{"SELECT CAST('x' AS CHAR(10485760))", 0, 403, "más de 1024"},
        NameCase{"SELECT 'x'::character varying(1025)", 0, 403, "más de 1024"},
        NameCase{"SELECT CAST('x' AS CHAR((0002000)))", 0, 403, "más de 1024"},
        NameCase{"SELECT CAST('x' AS \"bpchar\"('5000'))", 0, 403, "un número"},
        NameCase{"SELECT CAST(B'1' AS BIT(99999999999999999999))", 0, 403, "más de 1024"}),
    [](const auto &info) { return test::caseName(info.param.text); });

// `depth` subqueries of FROM, each naming the one inside `fanOut` times in its select list:
// the planners' pull-up makes fanOut^depth copies of the innermost column.
std::string nestedSubqueries(int depth, int fanOut, std::string_view before = "",
                             std::string_view after = "")
{
    std::string names = "a";
    for (int i = 1; i < fanOut; ++i)
        names += " + +a"; // three tokens a name, as a concatenation has
    std::string text = "SELECT NOM_CADO AS a FROM NM_DCADO";
    for (int i = 0; i < depth; ++i)
        text = "SELECT " + std::string(before) + names + std::string(after) + " AS a FROM (" +
               text + ") s";
    return text;
}

// The same as common table expressions, each named once by the next.
std::string commonTableChain(int depth, int fanOut)
{
    std::string names = "a";
    for (int i = 1; i < fanOut; ++i)
        names += " + +a"; // three tokens a name, as a concatenation has
    std::string text = "WITH c0 AS (SELECT NOM_CADO AS a FROM NM_DCADO)";
    for (int i = 1; i < depth; ++i)
        text += ", c" + std::to_string(i) + " AS (SELECT " + names + " AS a FROM c" +
                std::to_string(i - 1) + ")";
    return text + " SELECT " + names + " AS a FROM c" + std::to_string(depth - 1);
}

// Each level's derived table named by a LATERAL one beside it, which the level above names.
std::string lateralChain(int depth)
{
    std::string text = "SELECT NOM_CADO AS a FROM NM_DCADO";
    for (int i = 0; i < depth; ++i)
        text = "SELECT z.b + z.b AS a FROM (" + text + ") s, LATERAL (SELECT s.a + s.a AS b) z";
    return text;
}

// Inside a subquery of the select list, a derived table that names the level's own.
std::string correlatedChain(int depth)
{
    std::string text = "SELECT NOM_CADO AS a FROM NM_DCADO";
    for (int i = 0; i < depth; ++i)
        text =
            "SELECT (SELECT q.b + q.b FROM (SELECT s.a + s.a AS b) q) AS a FROM (" + text + ") s";
    return text;
}

double extraNodes(const std::string &text)
{
    const std::vector<SqlToken> tokens = tokenizeSql(text);
    return pulledUpExtraNodes(tokens, commonTableNameTokens(tokens, parenthesisEnds(tokens)));
}

// The bound is never below the copies the pull-up really makes, whatever way the text names
// the level inside: in the select list, in a subquery of it, through a common table
// expression, a LATERAL neighbour or a derived table inside a subquery.
TEST(SubqueryExpansionTest, BoundsTheCopiesOfEveryShape)
{
    struct Case
    {
        std::string what;
        std::string text;
        double copies; // of the innermost column, at the least
    };
    std::vector<Case> cases;
    for (const int depth : {1, 4, 9}) {
        for (const int fanOut : {1, 2, 3, 5}) {
            const double copies = std::pow(fanOut, depth);
            const std::string shape = std::to_string(depth) + "x" + std::to_string(fanOut);
            cases.push_back({"nested " + shape, nestedSubqueries(depth, fanOut), copies});
            cases.push_back({"select-list subquery " + shape,
                             nestedSubqueries(depth, fanOut, "(SELECT ", ")"), copies});
            cases.push_back({"chain " + shape, commonTableChain(depth + 1, fanOut), copies});
        }
        cases.push_back(
            {"lateral " + std::to_string(depth), lateralChain(depth), std::pow(4, depth)});
        cases.push_back(
            {"correlated " + std::to_string(depth), correlatedChain(depth), std::pow(4, depth)});
    }
    for (const Case &c : cases)
        EXPECT_GE(extraNodes(c.text), c.copies - 1) << c.what << ": " << c.text;
    EXPECT_EQ(extraNodes("SELECT * FROM NM_DRDOC WHERE COD_CADO IN (SELECT 3)"), 0.0);
}

// What each back end is sent and what is refused before it: status 0 is accepted.
TEST(SubqueryExpansionTest, RefusesTextsWhoseExpansionIsTooLarge)
{
    struct Case
    {
        std::string what;
        std::string text;
        int status;
    };
    std::string siblings = "WITH ";
    std::string joins = " SELECT * FROM c0";
    for (int i = 0; i < 12; ++i) {
        const std::string name = "c" + std::to_string(i);
        siblings += (i ? ", " : "") + name +
                    " AS (SELECT COD_EMPR, COD_CADO, NOM_CADO, count(*) AS n FROM NM_DCADO WHERE "
                    "COD_CADO > 1 GROUP BY COD_EMPR, COD_CADO, NOM_CADO)";
        if (i)
            joins += " JOIN " + name + " USING (COD_EMPR)";
    }
    std::string filters = "SELECT * FROM NM_DRDOC WHERE COD_CADO = 3";
    for (int i = 0; i < 40; ++i)
        filters += " AND COD_EMPL IN (SELECT COD_EMPL FROM NM_CONTR WHERE COD_EMPR = " +
                   std::to_string(i) + " AND NRO_CONT = NM_DRDOC.NRO_CONT)";
    const Case cases[] = {
        {"the launch filter", "SELECT * FROM NM_DRDOC WHERE COD_CADO = 3", 0},
        {"the lookup's text",
         "SELECT COD_CADO\r\nFROM NM_DCADO\r\nWHERE COD_EMPR = :PCODEMPR AND\r\n"
         "               COD_CADO = :PCODCADO",
         0},
        {"3 levels", nestedSubqueries(3, 2), 0},
        {"7 levels", nestedSubqueries(7, 2), 0},
        {"8 levels", nestedSubqueries(8, 2), 403},
        {"27 levels", nestedSubqueries(27, 2), 403},
        {"3 levels, 8 names each", nestedSubqueries(3, 8), 0},
        {"4 levels, 8 names each", nestedSubqueries(4, 8), 403},
        {"a chain of 6", commonTableChain(6, 2), 0},
        {"a chain of 7", commonTableChain(7, 2), 403},
        {"a chain of 30", commonTableChain(30, 2), 403},
        {"12 common tables side by side", siblings + joins, 0},
        {"40 subqueries of WHERE", filters, 0},
        {"27 levels in the select list", nestedSubqueries(27, 2, "(SELECT ", ")"), 403},
        {"unclosed", nestedSubqueries(27, 2).substr(0, 700), 403},
    };
    for (const Case &c : cases) {
        for (const Dialect dialect : {Dialect::Sqlite, Dialect::Postgres}) {
            SCOPED_TRACE(c.what + (dialect == Dialect::Sqlite ? " (sqlite)" : " (postgresql)"));
            try {
                checkClientStatement(c.text, dialect);
                EXPECT_EQ(c.status, 0) << "accepted";
            } catch (const RequestError &error) {
                EXPECT_EQ(error.status(), c.status) << error.what();
                EXPECT_STREQ(error.what(),
                             "Sentencia rechazada: la consulta anida demasiadas subconsultas.");
            }
        }
    }
}

TEST(BindNamedParametersTest, NumbersEachNameOnceAndSkipsLiteralsAndCasts)
{
    // The letter case differs from the statement's on purpose: names match whatever their case.
    const std::vector<NamedParam> params = {{"pcodempr", {std::int64_t{1}, FieldType::SmallInt}},
                                            {"PCODEMPL", {79845123.0, FieldType::Float}}};
    // PostgreSQL can refer to $1 twice, so three placeholders need two values. The quoted
    // ':pcodempr' and the cast x::text stay as they are.
    const BoundStatement pg = bindNamedParameters(
        "select ':pcodempr', x::text from t where a = :PCODEMPR and b = :pcodempl or c = :pCodEmpr",
        params, Dialect::Postgres);
    EXPECT_EQ(pg.text, "select ':pcodempr', x::text from t where a = $1 and b = $2 or c = $1");
    ASSERT_EQ(pg.values.size(), 2u);
    EXPECT_EQ(std::get<std::int64_t>(pg.values[0].value), 1);
    EXPECT_EQ(std::get<double>(pg.values[1].value), 79845123.0);

    // SQLite's placeholders are plain and bound in order: a repeated name at each place.
    const BoundStatement lite = bindNamedParameters(
        "x = :pcodempl and y = :PCODEMPR or z = :PCODEMPL", params, Dialect::Sqlite);
    EXPECT_EQ(lite.text, "x = ? and y = ? or z = ?");
    // Three values from two parameters: PCODEMPL is bound first and third, so its value is sent
    // twice.
    ASSERT_EQ(lite.values.size(), 3u);
    EXPECT_EQ(std::get<double>(lite.values[0].value), 79845123.0);
    EXPECT_EQ(std::get<std::int64_t>(lite.values[1].value), 1);
    EXPECT_EQ(std::get<double>(lite.values[2].value), 79845123.0);
    // A name without a value is refused, not bound as null.
    EXPECT_THROW(bindNamedParameters("x = :missing", params, Dialect::Sqlite), RequestError);
}

// Planning needs the text alone and binding adds the values, so the two steps together must give
// what bindNamedParameters gives in one.
TEST(BindNamedParametersTest, PlanBindsLikeTheWholeBinding)
{
    const ParameterPlan plan =
        planParameters("select :B, :a from t where x = :b or y = ':c'", Dialect::Postgres);
    EXPECT_EQ(plan.text, "select $1, $2 from t where x = $1 or y = ':c'");
    // Names stand in order of first appearance and in the spelling of that first use: ":B" gives
    // "B", and the later ":b" adds nothing. Position i in this list is placeholder $i+1.
    EXPECT_EQ(plan.names, (std::vector<std::string>{"B", "a"}));
    // Given in the opposite order and the other letter case, so values matched by position would
    // come out swapped.
    const std::vector<NamedParam> params = {{"A", {std::int64_t{7}, {}}},
                                            {"b", {std::string("x"), {}}}};
    const BoundStatement bound = bindPlan(plan, params);
    EXPECT_EQ(bound.text, plan.text);
    ASSERT_EQ(bound.values.size(), 2u);
    EXPECT_EQ(std::get<std::string>(bound.values[0].value), "x");
    EXPECT_EQ(std::get<std::int64_t>(bound.values[1].value), 7);
    try {
        // Only "b" is passed. The message names the missing one as the statement spells it, "a",
        // not "A" as in the parameter list.
        bindPlan(plan, {params[1]});
        ADD_FAILURE() << "a missing parameter was accepted";
    } catch (const RequestError &error) {
        EXPECT_EQ(error.status(), 400);
        EXPECT_STREQ(error.what(), "Falta el valor del parámetro a.");
    }
}

// `depth` nested BETWEENs (or IN lists of names) over one column: PostgreSQL's parser copies
// each level's left operand, doubling the tree at every level.
std::string nestedCopies(int depth, std::string_view shape)
{
    std::string text = "COD_CADO";
    for (int i = 0; i < depth; ++i)
        text = "(" + text + ")" + std::string(shape);
    return "SELECT count(*) FROM NM_DCADO WHERE " + text;
}

TEST(ParserCopyTest, BoundsNestedBetweenAndInOnBothEngines)
{
    struct Case
    {
        std::string what;
        std::string text;
        double factor;
        int status;
    };
    std::string ranges = "SELECT * FROM NM_DRDOC WHERE COD_EMPR IN (1, 2, -3, :p) AND COD_CADO "
                         "IN (SELECT COD_CADO FROM NM_DCADO)";
    for (int i = 0; i < 6; ++i)
        ranges += " AND COD_EMPL BETWEEN " + std::to_string(i) + " AND 99";
    const Case cases[] = {
        {"literals and a subquery",
         "SELECT 1 FROM NM_DCADO WHERE COD_CADO IN (1, 2) AND "
         "COD_EMPR IN (SELECT 1)",
         1, 0},
        {"six ranges side by side", ranges, 64, 0},
        {"9 nested BETWEENs", nestedCopies(9, " BETWEEN false AND true"), 512, 0},
        {"12 nested BETWEENs", nestedCopies(12, " BETWEEN false AND true"), 4096, 403},
        {"16 nested BETWEENs", nestedCopies(16, " BETWEEN false AND true"), 65536, 403},
        {"7 nested SYMMETRIC", nestedCopies(7, " NOT BETWEEN SYMMETRIC false AND true"), 16384,
         403},
        {"IN lists of names", nestedCopies(8, " IN (COD_EMPR = 1, COD_CADO > 2, true)"), 6561, 403},
        {"IN lists of literals", nestedCopies(30, " IN (true, false)"), 1, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(parserCopyFactor(tokenizeSql(c.text)), c.factor) << c.what;
        for (const Dialect dialect : {Dialect::Sqlite, Dialect::Postgres}) {
            SCOPED_TRACE(c.what + (dialect == Dialect::Sqlite ? " (sqlite)" : " (postgresql)"));
            try {
                checkClientStatement(c.text, dialect);
                EXPECT_EQ(c.status, 0) << "accepted";
            } catch (const RequestError &error) {
                EXPECT_EQ(error.status(), c.status) << error.what();
                EXPECT_STREQ(error.what(), "Sentencia rechazada: la consulta copia demasiadas "
                                           "veces sus expresiones (BETWEEN, IN).");
            }
        }
    }
}

// PostgreSQL's parse tree costs its memory per token: past kMaxClientTokens a text is
// refused before the database sees it; SQLite's heap bound covers its own.
TEST(ClientTextTest, PostgresTakesAtMostTheTokenCap)
{
    std::string atTheCap = "SELECT 1"; // two tokens, and two for each term
    for (std::size_t i = 0; i < (kMaxClientTokens - 2) / 2; ++i)
        atTheCap += "+1";
    ASSERT_EQ(tokenizeSql(atTheCap).size(), kMaxClientTokens);
    EXPECT_NO_THROW(checkClientStatement(atTheCap, Dialect::Postgres));
    const std::string past = atTheCap + "+1";
    EXPECT_NO_THROW(checkClientStatement(past, Dialect::Sqlite));
    try {
        checkClientStatement(past, Dialect::Postgres);
        ADD_FAILURE() << "accepted";
    } catch (const RequestError &error) {
        EXPECT_EQ(error.status(), 413);
        EXPECT_NE(std::string_view(error.what()).find("262.144"), std::string_view::npos)
            << error.what();
    }
}

// A parameter that is a LIKE pattern is bound only up to kMaxPatternBytes, on both engines;
// a long value elsewhere is the value cap's.
TEST(BindNamedParametersTest, PatternParametersAreBoundedWhereTheyAreBound)
{
    const std::string text = "SELECT :v FROM NM_DCADO WHERE NOM_CADO LIKE :p OR "
                             "position(:q IN NOM_CADO) > 0 OR NOM_CADO = :p";
    const std::string longest(kMaxPatternBytes, 'a');
    const std::string past = longest + "%";
    const std::string like = "SELECT 1 FROM NM_DCADO WHERE NOM_CADO LIKE '";
    EXPECT_NO_THROW(checkClientStatement(like + longest + "' ESCAPE '!'", Dialect::Postgres));
    EXPECT_NO_THROW(
        checkClientStatement(like + "it''s" + longest.substr(4) + "'", Dialect::Postgres));
    try {
        checkClientStatement(like + past + "'", Dialect::Postgres);
        ADD_FAILURE() << "a literal pattern of " << past.size() << " bytes was accepted";
    } catch (const RequestError &error) {
        EXPECT_EQ(error.status(), 422);
    }
    for (const Dialect dialect : {Dialect::Sqlite, Dialect::Postgres}) {
        const ParameterPlan plan = planParameters(text, dialect);
        EXPECT_EQ(plan.patterns, (std::vector<bool>{false, true, true}));
        Bytes blob;
        blob.data.assign(kMaxPatternBytes + 1, 'a');
        EXPECT_THROW(
            bindPlan(plan,
                     {{"v", {std::string("x"), {}}}, {"p", {blob, {}}}, {"q", {longest, {}}}}),
            RequestError);
        EXPECT_NO_THROW(
            bindPlan(plan, {{"v", {past, {}}}, {"p", {longest, {}}}, {"q", {longest, {}}}}));
        for (const char *pattern : {"p", "q"}) {
            std::vector<NamedParam> params = {
                {"v", {std::string("x"), {}}}, {"p", {longest, {}}}, {"q", {longest, {}}}};
            params[pattern[0] == 'p' ? 1 : 2].value.value = past;
            try {
                bindPlan(plan, params);
                ADD_FAILURE() << "a pattern of " << past.size() << " bytes was bound";
            } catch (const RequestError &error) {
                EXPECT_EQ(error.status(), 422);
                EXPECT_NE(std::string_view(error.what()).find("512 bytes"), std::string_view::npos)
                    << error.what();
            }
        }
    }
}

// The rows written as text, against the exact text expected of each kind of value: numbers
// as the shortest text that reads back, NaN as null, text escaped as JSON with malformed
// UTF-8 replaced, bytes as base64.
TEST(JsonRowWriterTest, WritesEachValueAsTheProtocolSpellsIt)
{
    using nlohmann::json;
    struct Case
    {
        std::vector<Value> row;
        std::string text;
    };
    // The lowest 64-bit integer is written as a subtraction because its digits alone do not fit a
    // signed literal. A double keeps a ".0" when it is whole, and the exponent form starts at
    // 1e15: 999999999999999.0 is still plain. The two malformed bytes \xff\xfe become two
    // replacement characters, one each. Bytes 0, 1, 2 give "AAEC" and the left-over 255 gives
    // "/w==".
    const Case cases[] = {
        {{std::int64_t{0}, std::int64_t{-9223372036854775807 - 1}, std::int64_t{32767}},
         R"([0,-9223372036854775808,32767])"},
        {{79845123.0, 0.1, -5.25e-3, 1e300, std::nan(""), 2.0},
         R"([79845123.0,0.1,-0.00525,1e+300,null,2.0])"},
        {{-0.0, 0.0, -12345.0, 999999999999999.0, -999999999999999.0, 1e15, 4503599627370496.0},
         R"([-0.0,0.0,-12345.0,999999999999999.0,-999999999999999.0,1e+15,4.503599627370496e+15])"},
        {{std::string("plain"), std::string("quote \" and \\ back"), std::string("tab\tnl\n\x01")},
         R"(["plain","quote \" and \\ back","tab\tnl\n\u0001"])"},
        {{std::string("Núñez Œ €"), std::string("bad \xff\xfe utf-8"), std::string()},
         "[\"Núñez Œ €\",\"bad \xEF\xBF\xBD\xEF\xBF\xBD utf-8\",\"\"]"},
        {{Bytes{{0, 1, 2, 255}}, std::monostate{}, Bytes{}}, R"(["AAEC/w==",null,""])"},
    };
    const json fields = json::array({{{"name", "A"}, {"type", "string"}, {"width", 3}}});
    const std::string fieldsText = R"({"fields":[{"name":"A","type":"string","width":3}],)";
    // The expected rows of one writer that takes every case in turn. It covers the commas between
    // rows, which the one-row writers cannot show.
    std::string allRows;
    JsonRowWriter all;
    all.fields(fields);
    for (const Case &c : cases) {
        JsonRowWriter one;
        one.fields(fields);
        one.row(c.row);
        EXPECT_EQ(one.takeAnswer(), fieldsText + R"("rows":[)" + c.text + "]}") << c.text;
        all.row(c.row);
        allRows += (allRows.empty() ? "" : ",") + c.text;
    }
    EXPECT_EQ(all.takeAnswer(), fieldsText + R"("rows":[)" + allRows + "]}");

    // With no rows the array is still there, empty, so a reader finds "rows" in either case.
    JsonRowWriter empty;
    empty.fields(fields);
    EXPECT_EQ(empty.takeAnswer(), fieldsText + R"("rows":[]})");
}

// The writer's own escaping and UTF-8 check against nlohmann's dump, byte for byte, over the
// forms a back end's text may take: every ill-formed sequence becomes one U+FFFD per maximal
// subpart, as dump replaces it.
TEST(JsonRowWriterTest, WritesTextAsDumpWithReplacementDoes)
{
    using nlohmann::json;
    const std::string texts[] = {
        "",
        "\x7f del, \x1f unit, \b\f\r",
        "a\"b\\c/d",
        "\xC3\xB1 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", // ñ € 😀 U+10FFFF
        "\xC0\xAF \xC1\xBF \xE0\x80\xAF \xF0\x80\x80\xAF",         // overlong forms
        "\xED\xA0\x80 \xED\xBF\xBF",                               // surrogates
        "\xF4\x90\x80\x80 \xF5\x80 \xF8\x88\x80\x80\x80 \xFF",     // above U+10FFFF
        "\x80 \xBF\xBF \xC3 \xE2\x82 \xF0\x9F\x98 x",              // lone and cut sequences
        "\xE2\x82\xC3\xB1\xF0\x9F\x98\"",                          // cut, then more
        "end cut \xF0\x9F",
    };
    for (const std::string &text : texts) {
        JsonRowWriter writer;
        writer.fields(json::array());
        writer.row({text});
        const std::string dumped = json(text).dump(-1, ' ', false, json::error_handler_t::replace);
        EXPECT_EQ(writer.takeAnswer(), R"({"fields":[],"rows":[[)" + dumped + "]]}")
            << testing::PrintToString(text);
    }
}

// The writer's own layout of numbers against nlohmann's dump, over both sides of every switch
// between the plain and the exponent forms, and digits that need all seventeen.
TEST(JsonRowWriterTest, WritesNumbersAsDumpDoes)
{
    using nlohmann::json;
    const double numbers[] = {
        0.1,
        -0.5,
        1.0 / 3,
        -2.0 / 3,
        1234.5,
        0.001,
        0.0001,
        0.00001,
        1.5e-5,
        -9.99e-5,
        123456789012345.6,
        999999999999999.9,
        1e15 + 0.5,
        1e16,
        12345678901234567890.0,
        1e21,
        1.5e300,
        -1.7976931348623157e308,
        5e-324,
        2.2250738585072014e-308,
        0.30000000000000004,
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
    };
    for (const double number : numbers) {
        JsonRowWriter writer;
        writer.fields(json::array());
        writer.row({number});
        EXPECT_EQ(writer.takeAnswer(), R"({"fields":[],"rows":[[)" + json(number).dump() + "]]}")
            << number;
    }
    // Where dump's Grisu2 spells a number with more digits than it needs, the writer's shortest
    // digits still read back as the same double.
    JsonRowWriter many;
    many.fields(json::array());
    std::vector<Value> row(20000, Value{0.0});
    for (std::size_t i = 0; i < row.size(); ++i)
        std::get<double>(row[i]) = 3.14159 * double(i + 1) / 7;
    many.row(row);
    const json read = json::parse(many.takeAnswer())["rows"][0];
    ASSERT_EQ(read.size(), row.size());
    for (std::size_t i = 0; i < row.size(); ++i)
        ASSERT_EQ(read[i].get<double>(), std::get<double>(row[i])) << i;
}

TEST(CommonTableNamesTest, NamesEveryExpressionOfEveryWithClause)
{
    EXPECT_EQ(commonTableNames("WITH x AS (SELECT 1 AS a) SELECT count(*) FROM x"),
              (std::vector<std::string>{"x"}));
    // Covers a column list, both MATERIALIZED forms and a WITH nested in a subquery, whose name
    // comes last because it appears last. In the quoted name the doubled quote stands for one,
    // which gives Dos".
    EXPECT_EQ(commonTableNames("with recursive n(i) as (select 1 union all select i + 1 from n),\n"
                               "\"Dos\"\"\" AS MATERIALIZED (select (1)), t as not materialized "
                               "(select 2) select * from n, t where exists "
                               "(with inner_one as (select 3) select 1 from inner_one)"),
              (std::vector<std::string>{"n", "Dos\"", "t", "inner_one"}));
    // Neither a WITH inside a literal nor a name that merely begins with those letters opens a
    // clause.
    EXPECT_TRUE(commonTableNames("SELECT 'WITH x AS (SELECT 1)' FROM NM_DCADO").empty());
    EXPECT_TRUE(commonTableNames("SELECT * FROM with_table").empty());
}

// Runs `work` on a thread of its own: its result, or nothing when it has not ended within
// `limit` (a deadline for a hang; the thread is left to run out).
template <class Work>
std::optional<std::invoke_result_t<Work>> resultWithin(std::chrono::seconds limit, Work work)
{
    using Result = std::invoke_result_t<Work>;
    // Shared with the thread, which may outlive this call after a timeout. A promise on this stack
    // would be gone when the thread sets its value.
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> future = promise->get_future();
    // Detached because joining would wait for the very hang being tested. For the same reason
    // `work` must own its data, so callers capture by copy.
    std::thread([promise, work = std::move(work)] { promise->set_value(work()); }).detach();
    if (future.wait_for(limit) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

// Each WITH used to scan to the end of the text for its closing parenthesis: 512 KB of
// "with x (" took 6 s of a worker, a 16 MiB body hours.
TEST(CommonTableNamesTest, UnclosedParenthesesCostOnePass)
{
    // 100,000 times 8 bytes, plus the opening 9, make 800,009 bytes in which no parenthesis ever
    // closes.
    constexpr std::size_t kRepeats = 100000;
    std::string text = "select 1 ";
    for (std::size_t i = 0; i < kRepeats; ++i)
        text += "with x (";
    const auto count =
        resultWithin(std::chrono::seconds(5), [text] { return commonTableNames(text).size(); });
    ASSERT_TRUE(count) << "the names of " << text.size() << " bytes took longer than 5 s";
    // An expression counts even though its parenthesis never closes, and the same name is listed
    // again at each place.
    EXPECT_EQ(*count, kRepeats);
}

// An answer stopped after its first rows ends with the in-band error object.
TEST(JsonRowWriterTest, EndsACutAnswerWithTheInBandError)
{
    using nlohmann::json;
    JsonRowWriter writer;
    writer.fields(json::array({{{"name", "A"}, {"type", "integer"}}}));
    writer.row({std::int64_t{1}});
    writer.row({std::int64_t{2}});
    // Ending the answer closes the rows and adds the error to the same object, so the text still
    // parses. The quotes in the message check that it is escaped.
    const json answer = json::parse(writer.takeAnswerEndedBy(422, "Límite \"superado\"."));
    EXPECT_EQ(answer["rows"], json::parse("[[1],[2]]"));
    EXPECT_EQ(answer["error"], json({{"status", 422}, {"message", "Límite \"superado\"."}}));

    // Cut before any fields or rows were written, the answer must still be a complete object.
    JsonRowWriter early;
    EXPECT_EQ(json::parse(early.takeAnswerEndedBy(408, "x"))["error"]["status"], 408);
}

// The map goes from the upper-case name to the spelling in the text. An alias counts by its own
// name, and names after the outer FROM are left out.
TEST(SelectListSpellingTest, FindsTheClientsSpellingInTheSelectListOnly)
{
    const char *text = "select a.cod_empl, NOM_EMPL as Nombre, (SELECT max(x) FROM y) from z "
                       "where COD_INTE = 1";
    const auto spellings = selectListSpellings(text);
    EXPECT_EQ(spellings.at("COD_EMPL"), "cod_empl");
    EXPECT_EQ(spellings.at("NOMBRE"), "Nombre");
    EXPECT_EQ(spellings.count("COD_INTE"), 0u);
    EXPECT_EQ(spellings.at("X"), "x") << "a subquery's FROM ends nothing";
    EXPECT_TRUE(selectListSpellings("SELECT * FROM NM_DRDOC").empty());
}

// The select list used to be read again for every column: 2,000 columns of a 1 MB text took
// minutes of a worker.
TEST(SelectListSpellingTest, ManyColumnsReadTheTextOnce)
{
    constexpr int kColumns = 2000;
    QueryResult result;
    std::string text = "select ";
    for (int i = 0; i < kColumns; ++i) {
        // The columns are upper case as C0 and so on, the text has c0, so each field's name has to
        // be looked up in the text.
        result.columns.push_back({"C" + std::to_string(i), "", "", FieldType::Integer});
        text += (i ? ", c" : "c") + std::to_string(i);
    }
    text += " from NM_DRDOC where 1 in (1";
    // The list adds 500,000 bytes behind the select list. A full scan for each of 2,000 columns
    // would read about 1 GB.
    for (int i = 0; i < 250000; ++i)
        text += ",1";
    text += ")";
    const auto packet =
        resultWithin(std::chrono::seconds(5), [result, text] { return dataPacket(result, text); });
    ASSERT_TRUE(packet) << "the fields of " << kColumns << " columns took longer than 5 s";
    // The last column is checked for the text's spelling, c1999, so a fast answer that skipped the
    // lookup would fail.
    EXPECT_EQ(packet->at("fields").at(kColumns - 1).at("name"), "c" + std::to_string(kColumns - 1));
}

TEST(DateTimeTest, NormalisesToTheWireForm)
{
    // A null expectation means the text is refused. Missing parts become zeros and the fraction
    // gets three digits, so .6 turns into .600. 29 February passes in 2024 and not in 2023, hour
    // 24 is out of range, and a dot must have digits after it.
    const std::pair<const char *, const char *> cases[] = {
        {"2024-02-29", "2024-02-29T00:00:00.000"},
        {"2024-01-02T03:04", "2024-01-02T03:04:00.000"},
        {"2024-01-02 03:04:05.6", "2024-01-02T03:04:05.600"},
        {"2024-01-02T03:04:05.123456", "2024-01-02T03:04:05.123"},
        {"2023-02-29", nullptr},
        {"2024-13-01", nullptr},
        {"2024-01-02T24:00:00", nullptr},
        {"02/01/2024", nullptr},
        {"2024-01-02T03:04:05.", nullptr},
    };
    for (const auto &[text, expected] : cases) {
        const auto normal = normaliseDateTime(text);
        if (expected)
            EXPECT_EQ(normal.value_or("none"), expected) << text;
        else
            EXPECT_FALSE(normal.has_value()) << text;
    }
}

TEST(PaddingTest, CountsCharactersNotBytes)
{
    // "Núñez" has 5 characters in 7 bytes, so it needs 3 spaces. Counting bytes would add just 1.
    EXPECT_EQ(padRight("Núñez", 8), "Núñez   ");
    // The text is 9 characters in 14 bytes. Measured in bytes it would already look wider than 12
    // and get no padding.
    EXPECT_EQ(utf8Length(padRight("“Chelo” Œ", 12)), 12u);
    // Text wider than the field is returned whole, never cut.
    EXPECT_EQ(padRight("toolong", 3), "toolong");
    EXPECT_EQ(trimRight("ab  "), "ab");
    EXPECT_EQ(trimRight("   "), "");
}

TEST(Base64Test, RoundTripsAndRefusesGarbage)
{
    // Includes zero and bytes above 0x7f, which a conversion through text or signed characters
    // could spoil.
    const std::vector<std::uint8_t> data = {0, 1, 2, 0xff, 0x80, 'A'};
    EXPECT_EQ(fromBase64(toBase64(data)).value(), data);
    EXPECT_FALSE(fromBase64("no base64!").has_value());
}

TEST(ClientAddressTest, ForwardedAddressOnlyFromATrustedPeer)
{
    // Blanks are trimmed, the empty entry after the last comma is dropped, and an IPv4 address in
    // its ::ffff: form is reduced to plain IPv4. Peers are compared in that same form.
    const std::vector<std::string> proxies = addressList(" 10.0.0.5 , ::ffff:10.0.0.6,");
    ASSERT_EQ(proxies, (std::vector<std::string>{"10.0.0.5", "10.0.0.6"}));
    struct Case
    {
        const char *peer;
        const char *forwardedFor;
        const char *expected;
    };
    // The header counts only when the peer is in the proxy list, and then its last address is
    // taken, since earlier ones may come from the client itself. An empty entry at the end is
    // passed over. Text that is no address, or an empty header, falls back to the peer.
    const Case cases[] = {
        {"10.0.0.5", "192.168.1.20", "192.168.1.20"},
        {"::ffff:10.0.0.6", "192.168.1.20", "192.168.1.20"},
        {"10.0.0.5", "1.2.3.4, 192.168.1.20", "192.168.1.20"},
        {"10.0.0.5", " 2001:db8::7 ", "2001:db8::7"},
        {"10.0.0.5", "", "10.0.0.5"},
        {"10.0.0.5", "nobody; drop", "10.0.0.5"},
        {"10.0.0.5", "1.2.3.4, ", "1.2.3.4"},
        {"10.0.0.9", "192.168.1.20", "10.0.0.9"},
        {"::ffff:127.0.0.1", "", "127.0.0.1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(clientAddress(c.peer, c.forwardedFor, proxies), c.expected)
            << c.peer << " / " << c.forwardedFor;
    // With no proxies listed, every header is ignored.
    EXPECT_EQ(clientAddress("10.0.0.5", "192.168.1.20", {}), "10.0.0.5");
}

TEST(ClientAddressTest, ConnectionsCountPerIpv4AddressAndIpv6Network)
{
    const std::vector<std::string> proxies = {"10.0.0.5", "2001:db8::5"};
    const std::pair<const char *, const char *> cases[] = {
        {"192.168.1.20", "192.168.1.20"},
        {"::ffff:192.168.1.20", "192.168.1.20"},
        {"2001:db8:1:2:aa:bb:cc:dd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"fe80::1%eth0", "fe80::/64"},
        {"::1", "::/64"},
        {"10.0.0.5", ""},
        {"::ffff:10.0.0.5", ""},
        {"2001:db8::5", ""},
    };
    for (const auto &[peer, group] : cases)
        EXPECT_EQ(connectionGroup(peer, proxies), group) << peer;
}

} // namespace
} // namespace tarvel::appserver
