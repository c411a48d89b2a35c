#pragma once

#include "appserver/Catalogue.h"
#include "appserver/Database.h"

#include <string>
#include <string_view>
#include <vector>

namespace tarvel::appserver {

// A light lexer over a client's statement text. The databases enforce what may run; this
// gives early, uniform refusals and rewrites the named parameters.
struct SqlToken
{
    enum Kind { Word, QuotedName, String, Number, Parameter, Semicolon, Symbol } kind;
    std::size_t begin;
    std::size_t end;
    std::string text; // for Parameter: the name without ':'
};

std::vector<SqlToken> tokenizeSql(std::string_view text);

// Throws RequestError 403 unless the text is one SELECT (or WITH ... SELECT) without a
// writing keyword anywhere outside literals.
void checkClientStatement(std::string_view text);

struct NamedParam
{
    std::string name;
    TypedValue value;
};

struct BoundStatement
{
    std::string text; // with the back end's numbered placeholders
    std::vector<TypedValue> values;
};

// A text with each ":name" (case-insensitive) replaced by a numbered placeholder, and the
// names in the order of their numbers: each name once, spelled as it first appears.
struct ParameterPlan
{
    std::string text;
    std::vector<std::string> names;
};

ParameterPlan planParameters(std::string_view text, Dialect dialect);
// The plan's values from the parameters; a name that no parameter carries is a
// RequestError 400.
BoundStatement bindPlan(const ParameterPlan &plan, const std::vector<NamedParam> &params);
BoundStatement bindNamedParameters(std::string_view text, const std::vector<NamedParam> &params,
                                   Dialect dialect);

// The spelling the select list gives `name` (compared case-insensitively), or empty.
std::string selectListSpelling(std::string_view text, std::string_view name);

} // namespace tarvel::appserver
