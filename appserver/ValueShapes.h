#pragma once

#include "TarvelAppServiceExport.h"

#include "appserver/SqlText.h"

#include <cstddef>
#include <vector>

namespace tarvel::appserver {

// PostgreSQL 15 grows or stalls on shapes that no setting bounds: a LIKE looks at the
// statement timeout only between two calls (a 1 MB text against a 50 KB pattern ran 35 s),
// `||` keeps every value of its chain and builds up to 1 GB, and a type modifier pads a value
// to its length (CAST('x' AS CHAR(10485760)) is 10 MB).

// The longest length or precision a type modifier may give: the schema's widest column holds
// 40 characters.
constexpr long long kMaxTypeModifier = 1024;

// Whether tokens[at] is the right operand of LIKE, ILIKE or SIMILAR TO (NOT LIKE too), or
// what POSITION(x IN y) looks for.
TARVEL_APPSERVICE_EXPORT bool isPatternOperand(const std::vector<SqlToken> &tokens, std::size_t at);

// On PostgreSQL, throws RequestError 403 when a pattern of LIKE, ILIKE or SIMILAR TO, or what
// POSITION(x IN y) looks for, is no string literal nor parameter standing alone (position's
// call spelling is refused), for `||`, for the pattern operators (~, ~~,
// ...), and for a type modifier past kMaxTypeModifier or not a plain number; 422 for a
// pattern literal past kMaxPatternBytes.
TARVEL_APPSERVICE_EXPORT void
checkPostgresValueShapes(const std::vector<SqlToken> &tokens,
                         const std::vector<std::size_t> &afterParentheses);

} // namespace tarvel::appserver
