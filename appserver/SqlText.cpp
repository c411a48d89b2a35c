#include "appserver/SqlText.h"

#include "appserver/Errors.h"
#include "appserver/Value.h"

#include <algorithm>

namespace tarvel::appserver {

namespace {

bool isNameStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool isNameChar(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '$';
}

std::size_t skipQuoted(std::string_view text, std::size_t pos, char quote)
{
    // pos is on the opening quote; a doubled quote stands for one.
    for (std::size_t i = pos + 1; i < text.size(); ++i) {
        if (text[i] != quote)
            continue;
        if (i + 1 < text.size() && text[i + 1] == quote) {
            ++i;
            continue;
        }
        return i + 1;
    }
    return text.size();
}

const char *const kWritingWords[] = {"INSERT",  "UPDATE", "DELETE",   "MERGE",  "UPSERT", "CREATE",
                                     "DROP",    "ALTER",  "TRUNCATE", "GRANT",  "REVOKE", "COPY",
                                     "VACUUM",  "ATTACH", "DETACH",   "PRAGMA", "INTO",   "LOCK",
                                     "REINDEX", "CALL",   "DO",       "EXECUTE"};

} // namespace

std::vector<SqlToken> tokenizeSql(std::string_view text)
{
    std::vector<SqlToken> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const std::size_t start = i;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
            ++i;
        } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
            const auto end = text.find('\n', i);
            i = end == std::string_view::npos ? text.size() : end + 1;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const auto end = text.find("*/", i + 2);
            i = end == std::string_view::npos ? text.size() : end + 2;
        } else if (c == '\'') {
            i = skipQuoted(text, i, '\'');
            tokens.push_back(
                {SqlToken::String, start, i, std::string(text.substr(start, i - start))});
        } else if (c == '"' || c == '`') {
            i = skipQuoted(text, i, c);
            tokens.push_back(
                {SqlToken::QuotedName, start, i, std::string(text.substr(start, i - start))});
        } else if (c == ':' && i + 1 < text.size() && text[i + 1] == ':') {
            i += 2; // a PostgreSQL cast, not a parameter
            tokens.push_back({SqlToken::Symbol, start, i, "::"});
        } else if (c == ':' && i + 1 < text.size() && isNameStart(text[i + 1])) {
            i += 2;
            while (i < text.size() && isNameChar(text[i]))
                ++i;
            tokens.push_back({SqlToken::Parameter, start, i,
                              std::string(text.substr(start + 1, i - start - 1))});
        } else if (isNameStart(c)) {
            while (i < text.size() && isNameChar(text[i]))
                ++i;
            tokens.push_back(
                {SqlToken::Word, start, i, std::string(text.substr(start, i - start))});
        } else if (c >= '0' && c <= '9') {
            while (i < text.size() && (isNameChar(text[i]) || text[i] == '.'))
                ++i;
            tokens.push_back(
                {SqlToken::Number, start, i, std::string(text.substr(start, i - start))});
        } else if (c == ';') {
            ++i;
            tokens.push_back({SqlToken::Semicolon, start, i, ";"});
        } else {
            ++i;
            tokens.push_back({SqlToken::Symbol, start, i, std::string(1, c)});
        }
    }
    return tokens;
}

void checkClientStatement(std::string_view text)
{
    std::vector<SqlToken> tokens = tokenizeSql(text);
    while (!tokens.empty() && tokens.back().kind == SqlToken::Semicolon)
        tokens.pop_back();
    if (tokens.empty())
        throw RequestError(400, "La sentencia está vacía.");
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
}

ParameterPlan planParameters(std::string_view text, Dialect dialect)
{
    ParameterPlan plan;
    std::size_t copied = 0;
    for (const SqlToken &token : tokenizeSql(text)) {
        if (token.kind != SqlToken::Parameter)
            continue;
        auto seen =
            std::find_if(plan.names.begin(), plan.names.end(), [&](const std::string &name) {
                return equalsIgnoreCase(name, token.text);
            });
        const std::size_t index = seen - plan.names.begin();
        if (seen == plan.names.end())
            plan.names.push_back(token.text);
        plan.text += text.substr(copied, token.begin - copied);
        plan.text += placeholder(dialect, static_cast<int>(index + 1));
        copied = token.end;
    }
    plan.text += text.substr(copied);
    return plan;
}

BoundStatement bindPlan(const ParameterPlan &plan, const std::vector<NamedParam> &params)
{
    BoundStatement bound{plan.text, {}};
    bound.values.reserve(plan.names.size());
    for (const std::string &name : plan.names) {
        const auto param = std::find_if(params.begin(), params.end(), [&](const NamedParam &p) {
            return equalsIgnoreCase(p.name, name);
        });
        if (param == params.end())
            throw RequestError(400, "Falta el valor del parámetro " + name + ".");
        bound.values.push_back(param->value);
    }
    return bound;
}

BoundStatement bindNamedParameters(std::string_view text, const std::vector<NamedParam> &params,
                                   Dialect dialect)
{
    return bindPlan(planParameters(text, dialect), params);
}

std::string selectListSpelling(std::string_view text, std::string_view name)
{
    int depth = 0;
    bool inSelectList = false;
    for (const SqlToken &token : tokenizeSql(text)) {
        if (token.kind == SqlToken::Symbol && token.text == "(")
            ++depth;
        else if (token.kind == SqlToken::Symbol && token.text == ")")
            --depth;
        if (token.kind != SqlToken::Word)
            continue;
        if (!inSelectList) {
            inSelectList = depth == 0 && equalsIgnoreCase(token.text, "SELECT");
            continue;
        }
        if (depth == 0 && equalsIgnoreCase(token.text, "FROM"))
            break;
        if (equalsIgnoreCase(token.text, name))
            return token.text;
    }
    return {};
}

} // namespace tarvel::appserver
