#include "appserver/FunctionCheck.h"

#include "appserver/Errors.h"
#include "appserver/SubqueryBound.h"
#include "appserver/Value.h"
#include "appserver/ValueShapes.h"

#include <algorithm>
#include <unordered_set>

namespace tarvel::appserver {

namespace {

// SQLite's authorizer checks the same list; LIKE with or without ESCAPE calls "like". The others
// can hand out memory addresses (fts3_tokenizer), change the connection or build values of any
// size.
const std::vector<std::string_view> kSqliteFunctions = {
    "count", "min",      "max",    "sum",    "avg",    "upper",  "lower",     "trim", "rtrim",
    "ltrim", "coalesce", "ifnull", "nullif", "length", "substr", "substring", "like"};

// SQLite's list in PostgreSQL's spelling, with what comparisons, numbers and dates need. Left
// out: whatever builds a value of any size (repeat, lpad, concat, format, string_agg,
// array_agg, to_char's pattern, ...), returns a set (generate_series, unnest), or acts beyond
// the statement (locks, signals, settings, notifications).
const std::vector<std::string_view> kPostgresFunctions = {"count",
                                                          "min",
                                                          "max",
                                                          "sum",
                                                          "avg",
                                                          "upper",
                                                          "lower",
                                                          "trim",
                                                          "btrim",
                                                          "rtrim",
                                                          "ltrim",
                                                          "coalesce",
                                                          "nullif",
                                                          "greatest",
                                                          "least",
                                                          "length",
                                                          "char_length",
                                                          "character_length",
                                                          "substr",
                                                          "substring",
                                                          "position",
                                                          "like",
                                                          "abs",
                                                          "round",
                                                          "trunc",
                                                          "floor",
                                                          "ceil",
                                                          "ceiling",
                                                          "mod",
                                                          "extract",
                                                          "date_part",
                                                          "date_trunc",
                                                          "current_timestamp",
                                                          "current_time",
                                                          "localtimestamp",
                                                          "localtime"};

// Before "(" these are syntax, not a function's name. LIKE and OVERLAPS are not among them:
// PostgreSQL has functions of those names.
const std::vector<std::string_view> kSyntaxWords = {
    "ALL",    "AND",          "ANY",       "AS",         "ASYMMETRIC", "BETWEEN", "BOTH",
    "BY",     "CASE",         "CAST",      "DISTINCT",   "ELSE",       "ESCAPE",  "EXCEPT",
    "EXISTS", "FILTER",       "FIRST",     "FOR",        "FROM",       "GROUP",   "HAVING",
    "ILIKE",  "IN",           "INTERSECT", "IS",         "JOIN",       "LATERAL", "LEADING",
    "LIMIT",  "MATERIALIZED", "NEXT",      "NOT",        "OFFSET",     "ON",      "ONLY",
    "OR",     "OVER",         "PLACING",   "REPEATABLE", "ROW",        "SELECT",  "SETS",
    "SOME",   "SYMMETRIC",    "THEN",      "TO",         "TRAILING",   "UNION",   "USING",
    "VALUES", "VARIADIC",     "WHEN",      "WHERE",      "ZONE"};

// The words of a type's name that come before its modifier: CHARACTER VARYING(12).
constexpr std::string_view kTypeWords[] = {"CHARACTER", "CHAR", "VARYING", "NATIONAL",
                                           "NCHAR",     "BIT",  "DOUBLE"};

// PostgreSQL's value functions without parentheses that tell its roles and where the data lives.
constexpr std::string_view kServerValueWords[] = {
    "CURRENT_USER",   "SESSION_USER", "CURRENT_ROLE", "CURRENT_CATALOG",
    "CURRENT_SCHEMA", "USER",         "SYSTEM_USER"};

template <typename List> bool inList(const List &list, std::string_view name)
{
    return std::any_of(std::begin(list), std::end(list),
                       [&](std::string_view listed) { return equalsIgnoreCase(listed, name); });
}

bool startsWith(std::string_view name, std::string_view prefix)
{
    return name.size() >= prefix.size() && equalsIgnoreCase(name.substr(0, prefix.size()), prefix);
}

// The catalogues and statistics of both engines.
bool isCatalogueName(std::string_view name)
{
    return startsWith(name, "pg_") || startsWith(name, "sqlite_") || startsWith(name, "pragma_") ||
           equalsIgnoreCase(name, "information_schema");
}

bool isCatalogueTableOrColumn(std::string_view name)
{
    return findTable(name) || std::any_of(catalogue().begin(), catalogue().end(),
                                          [&](const TableDef &t) { return t.column(name); });
}

[[noreturn]] void refuse(const std::string &why)
{
    throw RequestError(403, "Sentencia rechazada: " + why);
}

[[noreturn]] void refuseFunction(const std::string &name)
{
    refuse("no se permite la función " + name);
}

[[noreturn]] void refuseSyntax(const std::string &what)
{
    refuse(what + " no está permitido en una consulta.");
}

// The tokens must be what PostgreSQL or SQLite reads: an escape string, a dollar quote, a nested
// comment or a bracketed name could hide a call inside what the tokens take for a literal, a name
// or a comment.
void checkLexing(std::string_view text, const std::vector<SqlToken> &tokens, Dialect dialect)
{
    const automation::SqlMisreading misreading =
        automation::sqlMisreading(text, tokens,
                                  dialect == Dialect::Postgres ? automation::SqlDialect::Postgres
                                                               : automation::SqlDialect::Sqlite);
    switch (misreading.kind) {
    case automation::SqlMisreading::None:
        return;
    case automation::SqlMisreading::NestedComment:
        refuseSyntax("Un comentario dentro de otro");
    case automation::SqlMisreading::EscapeString:
        refuseSyntax("Una cadena con escapes (E'…')");
    case automation::SqlMisreading::DollarSign:
        refuseSyntax("El carácter $ fuera de una cadena");
    case automation::SqlMisreading::MalformedNumber:
        throw RequestError(400, "Sentencia no válida: el número " + tokens[misreading.token].text +
                                    " está mal escrito.");
    case automation::SqlMisreading::BracketName:
        refuseSyntax("Un nombre entre corchetes con comillas, comentarios o dos puntos");
    }
}

class NameCheck
{
public:
    NameCheck(const std::vector<SqlToken> &tokens, Dialect dialect,
              const std::vector<std::size_t> &afterParentheses,
              const std::vector<std::size_t> &commonTableTokens)
        : m_tokens(tokens)
        , m_dialect(dialect)
        , m_afterParentheses(afterParentheses)
        , m_commonTableTokens(commonTableTokens.begin(), commonTableTokens.end())
    {}

    void run() const
    {
        for (std::size_t at = 0; at < m_tokens.size(); ++at)
            if (isName(m_tokens[at]))
                checkName(at);
    }

private:
    bool postgres() const { return m_dialect == Dialect::Postgres; }

    bool followedByParenthesis(std::size_t at) const
    {
        return at + 1 < m_tokens.size() && isSymbol(m_tokens[at + 1], "(");
    }

    bool qualified(std::size_t at) const { return at > 0 && isSymbol(m_tokens[at - 1], "."); }

    void checkName(std::size_t at) const
    {
        const SqlToken &token = m_tokens[at];
        const std::string name = unquotedName(token);
        if (isCatalogueName(name))
            refuse(kUnknownOrHiddenName);
        if (token.kind == SqlToken::Word)
            checkWord(at);
        if (followedByParenthesis(at)) {
            if (qualified(at))
                refuseFunction((at >= 2 ? unquotedName(m_tokens[at - 2]) : std::string()) + "." +
                               name);
            if (isCall(at) && !isClientFunction(name, m_dialect))
                refuseFunction(name);
        } else if (postgres() && qualified(at) && !isCatalogueTableOrColumn(name)) {
            // PostgreSQL reads x.f as f(x) when x has no column f: (x).current_setting, t.count.
            refuse(kUnknownOrHiddenName);
        }
    }

    void checkWord(std::size_t at) const
    {
        const SqlToken &token = m_tokens[at];
        if (isWord(token, "OPERATOR"))
            refuseSyntax("OPERATOR");
        if (!postgres())
            return;
        // A recursive expression can double a value up to 1 GB in the database's memory.
        if (isWord(token, "RECURSIVE"))
            refuseSyntax("WITH RECURSIVE");
        if (isWord(token, "ARRAY") && followedByParenthesis(at))
            refuseSyntax("ARRAY(…)");
        if (inList(kServerValueWords, token.text))
            refuseFunction(token.text);
    }

    // m_tokens[at] is a name and "(" follows it: a call, or the parenthesis of a keyword, a
    // type's modifier, or a column list.
    bool isCall(std::size_t at) const
    {
        const SqlToken &name = m_tokens[at];
        if (name.kind == SqlToken::Word && inList(kSyntaxWords, name.text))
            return false;
        if (m_commonTableTokens.count(at))
            return false; // WITH c(a, b) AS (...)
        const std::size_t closed = m_afterParentheses[at + 1];
        if (postgres() && closed < m_tokens.size() && m_tokens[closed].kind == SqlToken::String)
            return false; // a typed literal: varchar(3) 'abc'
        if (at == 0)
            return true;
        std::size_t before = at - 1;
        while (before > 0 && m_tokens[before].kind == SqlToken::Word &&
               inList(kTypeWords, m_tokens[before].text))
            --before;
        if (isSymbol(m_tokens[before], "::") || isWord(m_tokens[before], "AS"))
            return false; // x::numeric(10, 2), CAST(x AS CHARACTER VARYING(12)), t AS a(x, y)
        const SqlToken &previous = m_tokens[at - 1];
        // An alias with its column list: FROM NM_DCADO d(a, b), FROM (SELECT ...) s(a).
        return !(isSymbol(previous, ")") || previous.kind == SqlToken::QuotedName ||
                 (previous.kind == SqlToken::Word && findTable(previous.text)));
    }

    const std::vector<SqlToken> &m_tokens;
    Dialect m_dialect;
    const std::vector<std::size_t> &m_afterParentheses;
    std::unordered_set<std::size_t> m_commonTableTokens;
};

} // namespace

const std::vector<std::string_view> &clientFunctions(Dialect dialect)
{
    return dialect == Dialect::Postgres ? kPostgresFunctions : kSqliteFunctions;
}

bool isClientFunction(std::string_view name, Dialect dialect)
{
    return inList(clientFunctions(dialect), name);
}

const std::vector<std::string_view> &syntaxWordsBeforeParenthesis()
{
    return kSyntaxWords;
}

void checkClientNames(std::string_view text, const std::vector<SqlToken> &tokens, Dialect dialect)
{
    checkLexing(text, tokens, dialect);
    const std::vector<std::size_t> afterParentheses = parenthesisEnds(tokens);
    const std::vector<std::size_t> commonTables = commonTableNameTokens(tokens, afterParentheses);
    NameCheck(tokens, dialect, afterParentheses, commonTables).run();
    if (dialect == Dialect::Postgres)
        checkPostgresValueShapes(tokens, afterParentheses);
    checkSubqueryExpansion(tokens, commonTables);
}

} // namespace tarvel::appserver
