#include "platform/automation/SqlScan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using automation::SqlDialect;
using automation::SqlMisreading;
using automation::SqlToken;

// A token as "kind:text", so that a case reads as the text does.
std::vector<std::string> spelled(const std::vector<SqlToken> &tokens)
{
    static const char *const kKinds[] = {"w", "n", "s", "#", "p", ";", "."};
    std::vector<std::string> out;
    for (const SqlToken &token : tokens)
        out.push_back(std::string(kKinds[token.kind]) + ":" + token.text);
    return out;
}

struct TokenCase
{
    std::string text;
    std::vector<std::string> tokens; // w word, n quoted name, s string, # number, p parameter
};

TEST(SqlScan, ReadsEachLiteralNameAndParameterWhole)
{
    const TokenCase cases[] = {
        {"SELECT a.b FROM t", {"w:SELECT", "w:a", ".:.", "w:b", "w:FROM", "w:t"}},
        {"'it''s' \"q\"\"n\" `t`", {"s:'it''s'", "n:\"q\"\"n\"", "n:`t`"}},
        {"x = :Cod_1 AND y::int", {"w:x", ".:=", "p:Cod_1", "w:AND", "w:y", ".:::", "w:int"}},
        {"1.5e3 2x $a", {"#:1.5e3", "#:2x", ".:$", "w:a"}},
        {"a -- WHERE b\nc /* WHERE ( */ d;", {"w:a", "w:c", "w:d", ";:;"}},
        {"'sin cerrar", {"s:'sin cerrar"}},
        {"a /* sin cerrar", {"w:a"}},
        {"AÑO_1 :", {"w:AÑO_1", ".::"}},
        {"", {}},
    };
    for (const TokenCase &c : cases)
        EXPECT_EQ(spelled(automation::tokenizeSql(c.text)), c.tokens) << c.text;
}

TEST(SqlScan, TokensLieInOrderInsideTheText)
{
    const std::string text = "SELECT  'a' , :p -- x\n FROM t";
    std::size_t previousEnd = 0;
    for (const SqlToken &token : automation::tokenizeSql(text)) {
        EXPECT_LE(previousEnd, token.begin);
        EXPECT_LT(token.begin, token.end);
        const std::size_t from = token.kind == SqlToken::Parameter ? token.begin + 1 : token.begin;
        EXPECT_EQ(text.substr(from, token.end - from), token.text);
        previousEnd = token.end;
    }
}

TEST(SqlScan, UnquotesNames)
{
    const auto name = [](const std::string &text) {
        return automation::unquotedName(automation::tokenizeSql(text).at(0));
    };
    EXPECT_EQ(name("\"dice \"\"hola\"\"\""), "dice \"hola\"");
    EXPECT_EQ(name("`t`"), "t");
    EXPECT_EQ(name("Nom_Cado"), "Nom_Cado");
}

struct MisreadingCase
{
    std::string text;
    SqlMisreading::Kind sqlite;
    SqlMisreading::Kind postgres;
    std::size_t token; // where the refused one is
};

TEST(SqlScan, SaysWhereABackEndReadsTheTextOtherwise)
{
    const MisreadingCase cases[] = {
        {"SELECT 'a''b', \"c\" FROM t -- x", SqlMisreading::None, SqlMisreading::None, 0},
        {"SELECT 1 /* a /* b */ */", SqlMisreading::None, SqlMisreading::NestedComment, 2},
        {"SELECT 1 -- /* a /* b */", SqlMisreading::None, SqlMisreading::None, 0},
        {"SELECT E'\\'', version() --'", SqlMisreading::None, SqlMisreading::EscapeString, 2},
        {"SELECT e 'x'", SqlMisreading::None, SqlMisreading::None, 0},
        {"SELECT $$'$$, version() --'", SqlMisreading::None, SqlMisreading::DollarSign, 1},
        {"SELECT '$' AS \"$\"", SqlMisreading::None, SqlMisreading::None, 0},
        {"SELECT 1x", SqlMisreading::None, SqlMisreading::MalformedNumber, 1},
        {"SELECT 1.2.3", SqlMisreading::None, SqlMisreading::MalformedNumber, 1},
        {"SELECT 1e5, 2.5", SqlMisreading::None, SqlMisreading::None, 0},
        {"SELECT [a b] FROM t", SqlMisreading::None, SqlMisreading::None, 0},
        {"SELECT [ '], load_extension('x') --'", SqlMisreading::BracketName, SqlMisreading::None,
         1},
        {"SELECT [/*], load_extension('x') --*/]", SqlMisreading::BracketName, SqlMisreading::None,
         1},
        {"SELECT [a--], b", SqlMisreading::BracketName, SqlMisreading::None, 1},
        {"SELECT [:a]", SqlMisreading::BracketName, SqlMisreading::None, 1},
        {"SELECT '[' || \"x]\" FROM t", SqlMisreading::None, SqlMisreading::None, 0},
    };
    for (const MisreadingCase &c : cases) {
        const std::vector<SqlToken> tokens = automation::tokenizeSql(c.text);
        for (const auto &[dialect, kind] : {std::pair{SqlDialect::Sqlite, c.sqlite},
                                            std::pair{SqlDialect::Postgres, c.postgres}}) {
            const SqlMisreading misreading = automation::sqlMisreading(c.text, tokens, dialect);
            EXPECT_EQ(misreading.kind, kind) << c.text;
            if (kind != SqlMisreading::None) {
                EXPECT_EQ(misreading.token, c.token) << c.text;
            }
        }
    }
}

} // namespace
