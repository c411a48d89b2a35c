#pragma once

#include "TarvelAppServiceExport.h"

#include "appserver/SqlText.h"

#include <cstddef>
#include <vector>

namespace tarvel::appserver {

// Both planners pull a subquery of FROM (and a common table expression named once) up into the
// query around it, putting a copy of its select-list expression at each reference to its
// column: `SELECT a || a AS a FROM (SELECT a || a AS a FROM (...) s) s` doubles at every level,
// 27 levels took 20 GB of one PostgreSQL backend, and 4^11 copies 1.2 GB of SQLite in the
// server's own process. No setting of either bounds it.
//
// An upper bound, on the tokens alone, of the expression nodes the pull-up adds to the text's
// own: each derived scope (a subquery in FROM or JOIN, a common table expression's body) costs
// its tokens plus its children's cost times the names at its own level (a subquery elsewhere,
// in WHERE or the select list, counts at the level around it). A child that may name its
// siblings (LATERAL, inside a subquery of WHERE or of the select list) multiplies by every
// such sibling's names too; a common table expression's body costs again wherever its name is
// used. One pass over the tokens.
TARVEL_APPSERVICE_EXPORT double
pulledUpExtraNodes(const std::vector<SqlToken> &tokens,
                   const std::vector<std::size_t> &commonTableNameTokens);

// Measured on PostgreSQL 15 (jit off): 2-9 KB of a backend per copied leaf, about 3 KB per
// node counted here in the costliest shape (one level naming a long expression many times),
// so some 200 MB at most; a flat text of 900 KB takes 130 MB already. Honest texts stay far
// below: 7 levels that double, a chain of 6 common tables, any number side by side.
constexpr double kMaxPulledUpExtraNodes = 1 << 16;

// PostgreSQL's parser copies the left operand of `x BETWEEN a AND b` once (SYMMETRIC: three
// times, and its bounds once) and of `x IN (y, z)` once per item when an item is not a
// literal: nested, they double the tree at every level (16 levels of BETWEEN over one column,
// 423 bytes of text, took 220 MB of a backend). An upper bound of the tree's growth: the
// product over the text of 2 per BETWEEN, 4 per SYMMETRIC one, and the number of items per
// IN list with an item that is no literal nor parameter.
TARVEL_APPSERVICE_EXPORT double parserCopyFactor(const std::vector<SqlToken> &tokens);

// Throws RequestError 403 when pulledUpExtraNodes passes kMaxPulledUpExtraNodes, or when the
// text's nodes and those the pull-up adds, times parserCopyFactor, pass the text's own tokens
// by more than kMaxPulledUpExtraNodes.
TARVEL_APPSERVICE_EXPORT void
checkSubqueryExpansion(const std::vector<SqlToken> &tokens,
                       const std::vector<std::size_t> &commonTableNameTokens);

} // namespace tarvel::appserver
