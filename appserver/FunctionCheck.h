#pragma once

#include "TarvelAppServiceExport.h"

#include "appserver/Catalogue.h"
#include "appserver/SqlText.h"

#include <string_view>
#include <vector>

namespace tarvel::appserver {

// The functions a client's text may call on the dialect's back end, in lower case: none of
// them builds a value longer than its arguments, returns a set, or acts beyond the statement.
TARVEL_APPSERVICE_EXPORT const std::vector<std::string_view> &clientFunctions(Dialect dialect);
TARVEL_APPSERVICE_EXPORT bool isClientFunction(std::string_view name, Dialect dialect); // any case

// The words that, right before "(", make it no call (IN, EXISTS, OVER, CAST, ...): none of
// them may name a function of PostgreSQL's catalogue.
TARVEL_APPSERVICE_EXPORT const std::vector<std::string_view> &syntaxWordsBeforeParenthesis();

// What a client's text may call and name, checked on its tokens before a back end sees it,
// however the names are spelt (quoted, qualified, in any case). Throws RequestError 403 for a
// call of a function not on the dialect's list, a qualified call, a catalogue or statistics
// name (pg_*, information_schema, sqlite_*, pragma_*: the answer of a hidden table), OPERATOR;
// on PostgreSQL also for WITH RECURSIVE, ARRAY(...), a qualified name that is no table or
// column of the module ((x).f calls f), the value functions that tell the server's roles, and
// the spellings that PostgreSQL would lex otherwise than these tokens say (E'...' strings,
// dollar quotes, nested comments); on both, 403 for subqueries whose pull-up could copy
// their expressions past a bound (checkSubqueryExpansion); 400 for a malformed number.
TARVEL_APPSERVICE_EXPORT void
checkClientNames(std::string_view text, const std::vector<SqlToken> &tokens, Dialect dialect);

} // namespace tarvel::appserver
