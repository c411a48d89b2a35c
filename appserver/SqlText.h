#pragma once

#include "TarvelAppServiceExport.h"

#include "appserver/Catalogue.h"
#include "appserver/Database.h"
#include "platform/automation/SqlScan.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarvel::appserver {

// The client's statement read by the shared scanner (platform/automation/SqlScan.h). The
// databases enforce what may run; the checks give early, uniform refusals and the plan rewrites
// the named parameters.
using automation::isName;
using automation::isSymbol;
using automation::isWord;
using automation::SqlToken;
using automation::tokenizeSql;
using automation::unquotedName;

// Throws RequestError 403 unless the text is one SELECT (or WITH ... SELECT) without a
// writing keyword anywhere outside literals that calls and names only what a client may on
// the dialect's back end (checkClientNames); 400 for a text with a NUL character; on
// PostgreSQL 413 for more than kMaxClientTokens tokens.
TARVEL_APPSERVICE_EXPORT void checkClientStatement(std::string_view text, Dialect dialect);

// For each "(" token, the index after the ")" that closes it (the end when none does).
TARVEL_APPSERVICE_EXPORT std::vector<std::size_t>
parenthesisEnds(const std::vector<SqlToken> &tokens);
// The indices of the tokens that name a common table expression in the text's WITH clauses.
TARVEL_APPSERVICE_EXPORT std::vector<std::size_t>
commonTableNameTokens(const std::vector<SqlToken> &tokens,
                      const std::vector<std::size_t> &afterParentheses);

// The names that the text's WITH clauses give their common table expressions.
TARVEL_APPSERVICE_EXPORT std::vector<std::string> commonTableNames(std::string_view text);

// SQLite's own bound on placeholders (PostgreSQL's is higher): more places (SQLite) or distinct
// names (PostgreSQL) than this are a RequestError 400 before a back end sees the text.
constexpr std::size_t kMaxParameters = 32766;

// The most tokens a client's text may have on PostgreSQL (413 past it): its parse tree costs
// some 300 bytes of a backend per token (a balanced sum of 930 KB took 280 MB, one of 15 MB
// ran out of 2 GB), and no setting bounds it. A text of kMaxParameters parameters fits.
constexpr std::size_t kMaxClientTokens = std::size_t{1} << 18;

struct TARVEL_APPSERVICE_EXPORT NamedParam
{
    std::string name;
    TypedValue value;
};

struct TARVEL_APPSERVICE_EXPORT BoundStatement
{
    std::string text; // with the back end's numbered placeholders
    std::vector<TypedValue> values;
};

// A text with each ":name" (case-insensitive) replaced by a placeholder, and the names: each
// once, spelled as it first appears. PostgreSQL's placeholders are numbered by name; SQLite's
// are plain '?', bound in order, and `places` holds the name of each.
struct TARVEL_APPSERVICE_EXPORT ParameterPlan
{
    std::string text;
    std::vector<std::string> names;
    bool byPlace = false;
    std::vector<std::size_t> places; // with byPlace: index into names per placeholder
    std::vector<bool> patterns;      // per name: the pattern of a LIKE somewhere
};

TARVEL_APPSERVICE_EXPORT ParameterPlan planParameters(std::string_view text, Dialect dialect);
// The plan's values from the parameters; a name that no parameter carries is a
// RequestError 400, a LIKE pattern's value past kMaxPatternBytes a RequestError 422.
TARVEL_APPSERVICE_EXPORT BoundStatement bindPlan(const ParameterPlan &plan,
                                                 const std::vector<NamedParam> &params);
TARVEL_APPSERVICE_EXPORT BoundStatement bindNamedParameters(std::string_view text,
                                                            const std::vector<NamedParam> &params,
                                                            Dialect dialect);

// The spelling the select list gives each of its names, by the name in upper case (the first
// spelling where one name is spelled twice). Read once per answer, however many columns.
TARVEL_APPSERVICE_EXPORT std::unordered_map<std::string, std::string>
selectListSpellings(std::string_view text);

} // namespace tarvel::appserver
