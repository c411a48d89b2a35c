#include "appserver/SubqueryBound.h"

#include "appserver/Errors.h"
#include "appserver/Value.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tarvel::appserver {

namespace {

using namespace std::string_view_literals;

// Far beyond any bound: keeps every product finite (no infinity times zero).
constexpr double kCap = 1e30;

double capped(double value)
{
    return std::min(value, kCap);
}

// Words that neither engine reads as a column's name. Any other word may be one (SQLite takes
// BY, FIRST, LEFT, ... for names; PostgreSQL YEAR, ESCAPE, ...), and so counts.
constexpr std::string_view kNoColumnWords[] = {
    "SELECT", "FROM",   "WHERE", "AND",       "OR",     "NOT",   "AS",       "ON",   "IN",
    "IS",     "NULL",   "CASE",  "WHEN",      "THEN",   "ELSE",  "DISTINCT", "ALL",  "JOIN",
    "USING",  "HAVING", "LIMIT", "INTERSECT", "EXCEPT", "UNION", "GROUP",    "ORDER"};

// After these a "(" opens a derived scope: FROM (...), JOIN (...), LATERAL (...), c AS (...),
// c AS MATERIALIZED (...).
constexpr std::string_view kBeforeDerivedScope[] = {"FROM", "JOIN", "LATERAL", "AS",
                                                    "MATERIALIZED"};

// These end a FROM clause at their level of parentheses.
constexpr std::string_view kAfterFromClause[] = {
    "WHERE", "GROUP", "HAVING", "WINDOW",    "ORDER", "LIMIT",    "OFFSET",
    "FETCH", "UNION", "EXCEPT", "INTERSECT", "FOR",   "RETURNING"};

template <typename List> bool inList(const List &list, std::string_view word)
{
    return std::any_of(std::begin(list), std::end(list),
                       [&](std::string_view listed) { return equalsIgnoreCase(listed, word); });
}

template <typename List> bool isWordIn(const SqlToken &token, const List &list)
{
    return token.kind == SqlToken::Word && inList(list, token.text);
}

// A derived scope (or the whole text) with what its children have added up to.
struct Scope
{
    std::size_t parent;
    bool open = false;                // may name its siblings' columns
    std::string commonTableName = {}; // of the body it is, in upper case
    double tokens = 0;
    double names = 0;
    double childrenSize = 0;
    double largestChild = 0;
    double productBelow = 1; // of (1 + names) over every scope under this one
    double openProduct = 1;  // the same over the open children's subtrees
    bool openChild = false;
};

// What a closed scope adds where it is used: its size, and the product of (1 + names) over it
// and the scopes under it.
struct Cost
{
    double size = 0;
    double product = 1;
};

struct Frame
{
    std::size_t scope;
    bool nested; // a parenthesis of an expression or a subquery of WHERE, not the scope's own
    bool inFrom = false;
};

constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);

class ExpansionBound
{
public:
    ExpansionBound(const std::vector<SqlToken> &tokens, const std::vector<std::size_t> &cteNames)
        : m_tokens(tokens)
        , m_definitions(cteNames)
    {
        m_scopes.push_back({kNoParent});
        m_frames.push_back({0, false});
    }

    double extraNodes()
    {
        for (std::size_t at = 0; at < m_tokens.size(); ++at)
            read(at);
        while (m_frames.size() > 1)
            closeParenthesis(); // an unclosed one: the database refuses the text anyway
        return size(m_scopes.front()) - static_cast<double>(m_tokens.size());
    }

private:
    void read(std::size_t at)
    {
        const SqlToken &token = m_tokens[at];
        m_scopes[m_frames.back().scope].tokens += 1;
        if (isSymbol(token, "(")) {
            openParenthesis(at);
        } else if (isSymbol(token, ")")) {
            if (m_frames.size() > 1)
                closeParenthesis();
        } else if (isSymbol(token, "*")) {
            m_scopes[m_frames.back().scope].names += 1; // t.* names every column once
        } else if (isName(token)) {
            readName(at);
        }
    }

    void openParenthesis(std::size_t at)
    {
        const Frame &frame = m_frames.back();
        const SqlToken *previous = at > 0 ? &m_tokens[at - 1] : nullptr;
        const bool derived = previous && (isWordIn(*previous, kBeforeDerivedScope) ||
                                          (isSymbol(*previous, ",") && frame.inFrom));
        if (!derived) {
            m_frames.push_back({frame.scope, true});
            return;
        }
        Scope scope{frame.scope};
        scope.open = frame.nested || (previous->kind == SqlToken::Word &&
                                      equalsIgnoreCase(previous->text, "LATERAL"));
        const auto name = definitionBefore(at);
        if (name && isWordIn(*previous, std::array{"AS"sv, "MATERIALIZED"sv}))
            scope.commonTableName = upper(unquotedName(m_tokens[*name]));
        m_scopes.push_back(scope);
        m_frames.push_back({m_scopes.size() - 1, false});
    }

    void closeParenthesis()
    {
        const std::size_t scope = m_frames.back().scope;
        m_frames.pop_back();
        if (scope != m_frames.back().scope)
            closeScope(scope);
    }

    void readName(std::size_t at)
    {
        const SqlToken &token = m_tokens[at];
        Frame &frame = m_frames.back();
        Scope &scope = m_scopes[frame.scope];
        if (token.kind == SqlToken::Word) {
            if (equalsIgnoreCase(token.text, "FROM"))
                frame.inFrom = true;
            else if (inList(kAfterFromClause, token.text))
                frame.inFrom = false;
            if (inList(kNoColumnWords, token.text))
                return;
        }
        if (!m_bodies.empty() && !isDefinition(at)) {
            // Named once, the body is inlined here as a subquery of this level's FROM.
            const auto body = m_bodies.find(upper(unquotedName(token)));
            if (body != m_bodies.end())
                addChild(scope, body->second, false);
        }
        if (!isColumnReference(at))
            return;
        scope.names += 1;
    }

    // Whether a name may be a column's: not a call, a qualifier, an alias, a type or a table.
    bool isColumnReference(std::size_t at) const
    {
        if (at + 1 < m_tokens.size() &&
            (isSymbol(m_tokens[at + 1], "(") || isSymbol(m_tokens[at + 1], ".")))
            return false;
        if (at == 0)
            return true;
        const SqlToken &previous = m_tokens[at - 1];
        return !(isSymbol(previous, ")") || isSymbol(previous, "::") ||
                 isWordIn(previous, std::array{"AS"sv, "FROM"sv, "JOIN"sv}));
    }

    // Its own tokens once; each child once (its WHERE moves up) plus a copy of its select list
    // at every name of this level. With children that may name their siblings, every name of
    // this level or of theirs may copy any child.
    static double size(const Scope &scope)
    {
        const double copies =
            scope.openChild
                ? capped(capped((1 + scope.names) * scope.openProduct) * scope.childrenSize)
                : capped(scope.childrenSize + scope.names * scope.largestChild);
        return capped(scope.tokens + copies);
    }

    void closeScope(std::size_t index)
    {
        const Scope &scope = m_scopes[index];
        const Cost cost{size(scope), capped((1 + scope.names) * scope.productBelow)};
        if (!scope.commonTableName.empty()) {
            Cost &body = m_bodies[scope.commonTableName]; // the largest of a name's bodies
            body = {std::max(body.size, cost.size), std::max(body.product, cost.product)};
        }
        addChild(m_scopes[scope.parent], cost, scope.open);
    }

    static void addChild(Scope &parent, const Cost &child, bool open)
    {
        parent.childrenSize = capped(parent.childrenSize + child.size);
        parent.largestChild = std::max(parent.largestChild, child.size);
        parent.productBelow = capped(parent.productBelow * child.product);
        if (open) {
            parent.openChild = true;
            parent.openProduct = capped(parent.openProduct * child.product);
        }
    }

    bool isDefinition(std::size_t at) const
    {
        return std::binary_search(m_definitions.begin(), m_definitions.end(), at);
    }

    // The name of the common table expression whose body opens at `at`.
    std::optional<std::size_t> definitionBefore(std::size_t at) const
    {
        const auto after = std::lower_bound(m_definitions.begin(), m_definitions.end(), at);
        if (after == m_definitions.begin())
            return std::nullopt;
        return *std::prev(after);
    }

    const std::vector<SqlToken> &m_tokens;
    const std::vector<std::size_t> &m_definitions;  // in the text's order
    std::unordered_map<std::string, Cost> m_bodies; // by upper-case name, once closed
    std::vector<Scope> m_scopes;
    std::vector<Frame> m_frames;
};

} // namespace

double pulledUpExtraNodes(const std::vector<SqlToken> &tokens,
                          const std::vector<std::size_t> &commonTableNameTokens)
{
    return ExpansionBound(tokens, commonTableNameTokens).extraNodes();
}

namespace {

bool isLiteral(const SqlToken &token)
{
    return token.kind == SqlToken::String || token.kind == SqlToken::Number ||
           token.kind == SqlToken::Parameter ||
           isWordIn(token, std::array{"TRUE"sv, "FALSE"sv, "NULL"sv});
}

// The copies of the left operand that the IN list opening at `open` makes: 1 for a subquery or
// a list of literals (one array), else one per item.
double inListCopies(const std::vector<SqlToken> &tokens, std::size_t open)
{
    if (open + 1 < tokens.size() &&
        isWordIn(tokens[open + 1], std::array{"SELECT"sv, "WITH"sv, "VALUES"sv}))
        return 1;
    double items = 1;
    bool literals = true;
    std::size_t itemTokens = 0;
    int depth = 0;
    for (std::size_t at = open + 1; at < tokens.size(); ++at) {
        const SqlToken &token = tokens[at];
        if (isSymbol(token, "("))
            ++depth;
        if (isSymbol(token, ")") && depth-- == 0)
            break;
        if (depth == 0 && isSymbol(token, ",")) {
            items += 1;
            itemTokens = 0;
            continue;
        }
        // A signed number is still one literal.
        const bool sign = itemTokens == 0 && (isSymbol(token, "-") || isSymbol(token, "+"));
        if (!sign) {
            ++itemTokens;
            literals = literals && itemTokens == 1 && isLiteral(token);
        }
    }
    return literals ? 1 : items;
}

} // namespace

double parserCopyFactor(const std::vector<SqlToken> &tokens)
{
    double factor = 1;
    for (std::size_t at = 0; at < tokens.size(); ++at) {
        const SqlToken &token = tokens[at];
        if (token.kind != SqlToken::Word)
            continue;
        if (equalsIgnoreCase(token.text, "BETWEEN")) {
            const bool symmetric = at + 1 < tokens.size() &&
                                   tokens[at + 1].kind == SqlToken::Word &&
                                   equalsIgnoreCase(tokens[at + 1].text, "SYMMETRIC");
            factor = capped(factor * (symmetric ? 4 : 2));
        } else if (equalsIgnoreCase(token.text, "IN") && at + 1 < tokens.size() &&
                   isSymbol(tokens[at + 1], "(")) {
            factor = capped(factor * inListCopies(tokens, at + 1));
        }
    }
    return factor;
}

void checkSubqueryExpansion(const std::vector<SqlToken> &tokens,
                            const std::vector<std::size_t> &commonTableNameTokens)
{
    const double pulledUp = pulledUpExtraNodes(tokens, commonTableNameTokens);
    if (pulledUp > kMaxPulledUpExtraNodes)
        throw RequestError(403, "Sentencia rechazada: la consulta anida demasiadas subconsultas.");
    const double own = static_cast<double>(tokens.size());
    const double factor = parserCopyFactor(tokens);
    if (factor > 1 && capped((own + pulledUp) * factor) - own > kMaxPulledUpExtraNodes)
        throw RequestError(403, "Sentencia rechazada: la consulta copia demasiadas veces sus "
                                "expresiones (BETWEEN, IN).");
}

} // namespace tarvel::appserver
