#include "appserver/ValueShapes.h"

#include "appserver/Errors.h"
#include "appserver/FunctionCheck.h"
#include "appserver/MemoryBudget.h"
#include "appserver/Value.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace tarvel::appserver {

namespace {

// PostgreSQL's operator characters: a run of them without blanks is one operator.
bool isOperatorCharacter(const SqlToken &token)
{
    return token.kind == SqlToken::Symbol && token.text.size() == 1 &&
           std::string_view("+-*/<>=~!@#%^&|`?").find(token.text[0]) != std::string_view::npos;
}

// The operator that starts at tokens[at], and the index after it.
std::string operatorAt(const std::vector<SqlToken> &tokens, std::size_t &at)
{
    std::string op;
    while (at < tokens.size() && isOperatorCharacter(tokens[at]) &&
           (op.empty() || tokens[at - 1].end == tokens[at].begin))
        op += tokens[at++].text;
    return op;
}

[[noreturn]] void refuse(const std::string &why)
{
    throw RequestError(403, "Sentencia rechazada: " + why);
}

// The string literal's bytes without its quotes, a doubled quote as one.
std::size_t literalBytes(const SqlToken &token)
{
    const std::size_t quotes =
        static_cast<std::size_t>(std::count(token.text.begin(), token.text.end(), '\''));
    return token.text.size() - quotes / 2 - (quotes % 2 ? 1 : 0) - (quotes >= 2 ? 1 : 0);
}

// What may follow a pattern and leave it whole: LIKE binds tighter than comparisons, looser
// than arithmetic and every other operator (x LIKE 'a' + y is x LIKE ('a' + y)).
bool endsThePattern(const std::vector<SqlToken> &tokens, std::size_t after)
{
    if (after >= tokens.size())
        return true;
    const SqlToken &next = tokens[after];
    if (next.kind == SqlToken::Word || next.kind == SqlToken::Semicolon || isSymbol(next, ")") ||
        isSymbol(next, ","))
        return true;
    std::size_t at = after;
    const std::string op = operatorAt(tokens, at);
    return op == "=" || op == "<" || op == ">" || op == "<=" || op == ">=" || op == "<>" ||
           op == "!=";
}

void checkPattern(const std::vector<SqlToken> &tokens, std::size_t at)
{
    const bool alone =
        at < tokens.size() &&
        (tokens[at].kind == SqlToken::String || tokens[at].kind == SqlToken::Parameter) &&
        endsThePattern(tokens, at + 1) &&
        !(at + 1 < tokens.size() && tokens[at + 1].kind == SqlToken::String);
    if (!alone)
        refuse("el patrón de LIKE, ILIKE o SIMILAR TO debe ser una cadena o un parámetro.");
    if (tokens[at].kind == SqlToken::String && literalBytes(tokens[at]) > kMaxPatternBytes)
        throw patternTooLong();
}

// A type modifier's value: a plain number up to kMaxTypeModifier (PostgreSQL also takes
// strings and parenthesised numbers there).
void checkTypeModifier(const std::vector<SqlToken> &tokens, std::size_t open, std::size_t end)
{
    for (std::size_t at = open + 1; at + 1 < end; ++at) {
        const SqlToken &token = tokens[at];
        if (token.kind == SqlToken::String)
            refuse("la longitud de un tipo debe ser un número.");
        if (token.kind != SqlToken::Number)
            continue;
        const bool digits = std::all_of(token.text.begin(), token.text.end(),
                                        [](char c) { return c >= '0' && c <= '9'; });
        const std::string significant =
            token.text.substr(std::min(token.text.find_first_not_of('0'), token.text.size()));
        if (digits && (significant.size() > 4 || std::stoll("0" + significant) > kMaxTypeModifier))
            refuse("un tipo de más de " + std::to_string(kMaxTypeModifier) +
                   " caracteres no está permitido.");
    }
}

// A name before "(" that is neither a function of the list nor syntax: a type with its
// modifier (CHAR(n), CHARACTER VARYING(n), "bpchar"(n)) or a list of columns.
bool opensTypeModifier(const std::vector<SqlToken> &tokens, std::size_t at)
{
    const SqlToken &name = tokens[at];
    if (name.kind != SqlToken::Word && name.kind != SqlToken::QuotedName)
        return false;
    if (at + 1 >= tokens.size() || !isSymbol(tokens[at + 1], "("))
        return false;
    if (isClientFunction(unquotedName(name), Dialect::Postgres))
        return false;
    const auto &syntax = syntaxWordsBeforeParenthesis();
    return name.kind == SqlToken::QuotedName ||
           std::none_of(syntax.begin(), syntax.end(),
                        [&](std::string_view word) { return equalsIgnoreCase(word, name.text); });
}

// POSITION(x IN y): what it looks for, in the only spelling with a clear order.
bool isPositionNeedle(const std::vector<SqlToken> &tokens, std::size_t at)
{
    return at >= 2 && isSymbol(tokens[at - 1], "(") && isWord(tokens[at - 2], "POSITION") &&
           at + 1 < tokens.size() && isWord(tokens[at + 1], "IN");
}

// position() searches without a look at the time limit either (10 KB in 100 KB took 0.2 s,
// past a timeout of 50 ms): what it looks for is bounded as a pattern.
void checkPosition(const std::vector<SqlToken> &tokens, std::size_t at)
{
    const std::size_t needle = at + 2;
    const bool plain =
        needle < tokens.size() &&
        (tokens[needle].kind == SqlToken::String || tokens[needle].kind == SqlToken::Parameter) &&
        isPositionNeedle(tokens, needle);
    if (!plain)
        refuse("lo que busca position debe ser una cadena o un parámetro: "
               "POSITION('x' IN y).");
    if (tokens[needle].kind == SqlToken::String && literalBytes(tokens[needle]) > kMaxPatternBytes)
        throw patternTooLong();
}

} // namespace

bool isPatternOperand(const std::vector<SqlToken> &tokens, std::size_t at)
{
    if (at == 0)
        return false;
    const SqlToken &before = tokens[at - 1];
    return isWord(before, "LIKE") || isWord(before, "ILIKE") ||
           (isWord(before, "TO") && at >= 2 && isWord(tokens[at - 2], "SIMILAR")) ||
           isPositionNeedle(tokens, at);
}

void checkPostgresValueShapes(const std::vector<SqlToken> &tokens,
                              const std::vector<std::size_t> &afterParentheses)
{
    for (std::size_t at = 0; at < tokens.size(); ++at) {
        const SqlToken &token = tokens[at];
        if (isWord(token, "LIKE") || isWord(token, "ILIKE") ||
            (isWord(token, "TO") && at > 0 && isWord(tokens[at - 1], "SIMILAR")))
            checkPattern(tokens, at + 1);
        if (isWord(token, "POSITION") && at + 1 < tokens.size() && isSymbol(tokens[at + 1], "("))
            checkPosition(tokens, at);
        if (isOperatorCharacter(token) && (at == 0 || !isOperatorCharacter(tokens[at - 1]) ||
                                           tokens[at - 1].end != token.begin)) {
            std::size_t after = at;
            const std::string op = operatorAt(tokens, after);
            // || keeps each value of its chain in the backend; ~~ is LIKE, ~ a pattern too.
            if (op.find("||") != std::string::npos)
                refuse("el operador || no está permitido; devuelva los valores como columnas.");
            if (op.find('~') != std::string::npos)
                refuse("el operador " + op + " no está permitido; use LIKE.");
        }
        if (opensTypeModifier(tokens, at))
            checkTypeModifier(tokens, at + 1, afterParentheses[at + 1]);
    }
}

} // namespace tarvel::appserver
