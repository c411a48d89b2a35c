#include "appserver/SqlText.h"

#include "appserver/Errors.h"
#include "appserver/FunctionCheck.h"
#include "appserver/MemoryBudget.h"
#include "appserver/Value.h"
#include "appserver/ValueShapes.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace tarvel::appserver {

namespace {

// A first word of SELECT or WITH does not prove that a statement only reads: in PostgreSQL, WITH x
// AS (DELETE ...) and SELECT ... INTO both write. checkClientStatement therefore compares these
// words with every bare word of the text.
const char *const kWritingWords[] = {"INSERT",  "UPDATE", "DELETE",   "MERGE",  "UPSERT", "CREATE",
                                     "DROP",    "ALTER",  "TRUNCATE", "GRANT",  "REVOKE", "COPY",
                                     "VACUUM",  "ATTACH", "DETACH",   "PRAGMA", "INTO",   "LOCK",
                                     "REINDEX", "CALL",   "DO",       "EXECUTE"};

} // namespace

void checkClientStatement(std::string_view text, Dialect dialect)
{
    // Both back ends would end the text at a NUL and run only what comes before it.
    if (text.find('\0') != std::string_view::npos)
        throw RequestError(400, "La sentencia contiene un carácter nulo (U+0000).");
    std::vector<SqlToken> tokens = tokenizeSql(text);
    while (!tokens.empty() && tokens.back().kind == SqlToken::Semicolon)
        tokens.pop_back();
    if (tokens.empty())
        throw RequestError(400, "La sentencia está vacía.");
    if (dialect == Dialect::Postgres && tokens.size() > kMaxClientTokens)
        throw RequestError(413, "La sentencia tiene más de " + groupedNumber(kMaxClientTokens) +
                                    " elementos (nombres, números, signos); acórtela.");
    const bool several = std::any_of(tokens.begin(), tokens.end(), [](const SqlToken &t) {
        return t.kind == SqlToken::Semicolon;
    });
    if (several)
        throw RequestError(403, "Sentencia rechazada: solo se permite una sentencia.");
    auto first =
        std::find_if(tokens.begin(), tokens.end(), [](const SqlToken &t) { return t.text != "("; });
    const bool isSelect =
        first != tokens.end() && first->kind == SqlToken::Word &&
        (equalsIgnoreCase(first->text, "SELECT") || equalsIgnoreCase(first->text, "WITH"));
    if (!isSelect)
        throw RequestError(403, "Sentencia rechazada: solo se permiten consultas SELECT.");
    for (const SqlToken &token : tokens) {
        if (token.kind != SqlToken::Word)
            continue;
        for (const char *word : kWritingWords)
            if (equalsIgnoreCase(token.text, word))
                throw RequestError(403, "Sentencia rechazada: " + upper(token.text) +
                                            " no está permitido en una consulta.");
    }
    checkClientNames(text, tokens, dialect);
}

namespace {

constexpr std::string_view kWith = "WITH";

} // namespace

// In one pass: a text of many unclosed parentheses then costs its length, not its length
// squared.
std::vector<std::size_t> parenthesisEnds(const std::vector<SqlToken> &tokens)
{
    // Each entry starts at the end, the answer for an unclosed parenthesis. In ( ( ) the closing
    // one pops index 1 and sets ends[1] to 3; ends[0] keeps the size, also 3. Entries for other
    // tokens mean nothing.
    std::vector<std::size_t> ends(tokens.size(), tokens.size());
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (isSymbol(tokens[i], "(")) {
            open.push_back(i);
        } else if (isSymbol(tokens[i], ")") && !open.empty()) {
            ends[open.back()] = i + 1;
            open.pop_back();
        }
    }
    return ends;
}

std::vector<std::size_t> commonTableNameTokens(const std::vector<SqlToken> &tokens,
                                               const std::vector<std::size_t> &afterParentheses)
{
    std::vector<std::size_t> names;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!isWord(tokens[i], "WITH"))
            continue;
        std::size_t at = i + 1;
        if (at < tokens.size() && isWord(tokens[at], "RECURSIVE"))
            ++at;
        // name [(columns)] AS [[NOT] MATERIALIZED] (body) [, ...]
        while (at < tokens.size() &&
               (tokens[at].kind == SqlToken::Word || tokens[at].kind == SqlToken::QuotedName)) {
            names.push_back(at++);
            if (at < tokens.size() && isSymbol(tokens[at], "("))
                at = afterParentheses[at];
            if (at >= tokens.size() || !isWord(tokens[at], "AS"))
                break;
            ++at;
            while (at < tokens.size() &&
                   (isWord(tokens[at], "NOT") || isWord(tokens[at], "MATERIALIZED")))
                ++at;
            if (at >= tokens.size() || !isSymbol(tokens[at], "("))
                break;
            at = afterParentheses[at];
            if (at >= tokens.size() || tokens[at].kind != SqlToken::Symbol ||
                tokens[at].text != ",")
                break;
            ++at;
        }
    }
    return names;
}

std::vector<std::string> commonTableNames(std::string_view text)
{
    // Most texts have no WITH at all: they need no tokens.
    const auto hasWith =
        std::search(text.begin(), text.end(), kWith.begin(), kWith.end(), [](char a, char b) {
            return std::toupper(static_cast<unsigned char>(a)) == b;
        });
    if (hasWith == text.end())
        return {};
    const std::vector<SqlToken> tokens = tokenizeSql(text);
    std::vector<std::string> names;
    for (const std::size_t at : commonTableNameTokens(tokens, parenthesisEnds(tokens)))
        names.push_back(unquotedName(tokens[at]));
    return names;
}

ParameterPlan planParameters(std::string_view text, Dialect dialect)
{
    ParameterPlan plan;
    plan.byPlace = dialect == Dialect::Sqlite;
    std::unordered_map<std::string, std::size_t> numbers; // upper-case name -> index
    std::size_t copied = 0;
    const std::vector<SqlToken> tokens = tokenizeSql(text);
    for (std::size_t at = 0; at < tokens.size(); ++at) {
        const SqlToken &token = tokens[at];
        if (token.kind != SqlToken::Parameter)
            continue;
        const auto [seen, added] = numbers.try_emplace(upper(token.text), plan.names.size());
        if (added) {
            plan.names.push_back(token.text);
            plan.patterns.push_back(false);
        }
        const std::size_t index = seen->second;
        if (isPatternOperand(tokens, at))
            plan.patterns[index] = true;
        plan.text += text.substr(copied, token.begin - copied);
        if (plan.byPlace) {
            // SQLite looks a numbered placeholder up in a list, which is quadratic in their
            // number; a plain one is bound in order, so each place takes its name's value.
            plan.text += '?';
            plan.places.push_back(index);
        } else {
            plan.text += placeholder(dialect, static_cast<int>(index + 1));
        }
        copied = token.end;
        if ((plan.byPlace ? plan.places.size() : plan.names.size()) > kMaxParameters)
            throw RequestError(400, "La sentencia tiene más de " + std::to_string(kMaxParameters) +
                                        " parámetros.");
    }
    plan.text += text.substr(copied);
    return plan;
}

namespace {

// A text's bytes, or a blob's (bytea has LIKE too).
std::size_t patternBytes(const Value &value)
{
    if (const auto *text = std::get_if<std::string>(&value))
        return text->size();
    if (const auto *bytes = std::get_if<Bytes>(&value))
        return bytes->data.size();
    return 0;
}

} // namespace

BoundStatement bindPlan(const ParameterPlan &plan, const std::vector<NamedParam> &params)
{
    // The first parameter of a name wins, as a search from the front would find it.
    std::unordered_map<std::string, const NamedParam *> byName;
    byName.reserve(params.size());
    for (const NamedParam &param : params)
        byName.try_emplace(upper(param.name), &param);
    std::vector<const TypedValue *> values;
    values.reserve(plan.names.size());
    for (std::size_t i = 0; i < plan.names.size(); ++i) {
        const auto param = byName.find(upper(plan.names[i]));
        if (param == byName.end())
            throw RequestError(400, "Falta el valor del parámetro " + plan.names[i] + ".");
        // A pattern is matched without a look at the time limit (PostgreSQL's LIKE).
        if (plan.patterns[i] && patternBytes(param->second->value.value) > kMaxPatternBytes)
            throw patternTooLong();
        values.push_back(&param->second->value);
    }
    BoundStatement bound{plan.text, {}};
    if (!plan.byPlace) {
        bound.values.reserve(values.size());
        for (const TypedValue *value : values)
            bound.values.push_back(*value);
        return bound;
    }
    bound.values.reserve(plan.places.size());
    for (const std::size_t index : plan.places)
        bound.values.push_back(*values[index]);
    return bound;
}

BoundStatement bindNamedParameters(std::string_view text, const std::vector<NamedParam> &params,
                                   Dialect dialect)
{
    return bindPlan(planParameters(text, dialect), params);
}

std::unordered_map<std::string, std::string> selectListSpellings(std::string_view text)
{
    std::unordered_map<std::string, std::string> spellings;
    int depth = 0;
    bool inSelectList = false;
    for (const SqlToken &token : tokenizeSql(text)) {
        if (isSymbol(token, "("))
            ++depth;
        else if (isSymbol(token, ")"))
            --depth;
        if (token.kind != SqlToken::Word)
            continue;
        if (!inSelectList) {
            inSelectList = depth == 0 && equalsIgnoreCase(token.text, "SELECT");
            continue;
        }
        if (depth == 0 && equalsIgnoreCase(token.text, "FROM"))
            break;
        spellings.try_emplace(upper(token.text), token.text);
    }
    return spellings;
}

} // namespace tarvel::appserver
