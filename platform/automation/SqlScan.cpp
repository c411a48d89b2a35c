#include "platform/automation/SqlScan.h"

namespace automation {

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

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The end of the comment that starts at i, or i when none does.
std::size_t skipComment(std::string_view text, std::size_t i)
{
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == '-' && next == '-') {
        const auto end = text.find('\n', i);
        return end == std::string_view::npos ? text.size() : end + 1;
    }
    if (c == '/' && next == '*') {
        const auto end = text.find("*/", i + 2);
        return end == std::string_view::npos ? text.size() : end + 2;
    }
    return i;
}

// The end of the token that starts at i, and its kind.
std::size_t tokenEnd(std::string_view text, std::size_t i, SqlToken::Kind &kind)
{
    const char c = text[i];
    const auto next = [&](std::size_t at) {
        return at < text.size() ? text[at] : '\0';
    };
    if (c == '\'') {
        kind = SqlToken::String;
        return skipQuoted(text, i, c);
    }
    if (c == '"' || c == '`') {
        kind = SqlToken::QuotedName;
        return skipQuoted(text, i, c);
    }
    if (c == ':' && next(i + 1) == ':') {
        kind = SqlToken::Symbol; // a PostgreSQL cast, not a parameter
        return i + 2;
    }
    if (c == ':' && isNameStart(next(i + 1))) {
        kind = SqlToken::Parameter;
        i += 2;
        while (i < text.size() && isNameChar(text[i]))
            ++i;
        return i;
    }
    if (isNameStart(c) || (c >= '0' && c <= '9')) {
        const bool number = !isNameStart(c);
        kind = number ? SqlToken::Number : SqlToken::Word;
        while (i < text.size() && (isNameChar(text[i]) || (number && text[i] == '.')))
            ++i;
        return i;
    }
    kind = c == ';' ? SqlToken::Semicolon : SqlToken::Symbol;
    return i + 1;
}

} // namespace

std::vector<SqlToken> tokenizeSql(std::string_view text)
{
    std::vector<SqlToken> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        if (isBlank(text[i])) {
            ++i;
            continue;
        }
        if (const std::size_t after = skipComment(text, i); after != i) {
            i = after;
            continue;
        }
        SqlToken::Kind kind;
        const std::size_t end = tokenEnd(text, i, kind);
        const std::size_t from = kind == SqlToken::Parameter ? i + 1 : i;
        tokens.push_back({kind, i, end, std::string(text.substr(from, end - from))});
        i = end;
    }
    return tokens;
}

std::string unquotedName(const SqlToken &token)
{
    if (token.kind != SqlToken::QuotedName || token.text.size() < 2)
        return token.text;
    const char quote = token.text.front();
    std::string name;
    for (std::size_t i = 1; i + 1 < token.text.size(); ++i) {
        name += token.text[i];
        if (token.text[i] == quote)
            ++i; // a doubled quote stands for one
    }
    return name;
}

namespace {

// Whether a block comment between two tokens holds another "/*": PostgreSQL nests them, so
// it would go on reading a comment where the tokens see the text again.
bool hasNestedComment(std::string_view gap)
{
    for (std::size_t i = 0; i + 1 < gap.size();) {
        if (gap.compare(i, 2, "--") == 0) {
            const std::size_t end = gap.find('\n', i);
            i = end == std::string_view::npos ? gap.size() : end + 1;
        } else if (gap.compare(i, 2, "/*") == 0) {
            const std::size_t end = gap.find("*/", i + 2);
            const std::string_view body = gap.substr(
                i + 2, end == std::string_view::npos ? std::string_view::npos : end - i - 2);
            if (body.find("/*") != std::string_view::npos)
                return true;
            i = end == std::string_view::npos ? gap.size() : end + 2;
        } else {
            ++i;
        }
    }
    return false;
}

// PostgreSQL: digits, a decimal point, an exponent; "1e" when a sign follows.
bool isWellFormedNumber(std::string_view text)
{
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i > from;
    };
    if (!digits())
        return false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        digits();
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        digits();
    }
    return i == text.size();
}

SqlMisreading::Kind postgresMisreading(std::string_view text, const std::vector<SqlToken> &tokens,
                                       std::size_t i, std::size_t gapStart)
{
    const std::size_t gapEnd = i < tokens.size() ? tokens[i].begin : text.size();
    if (hasNestedComment(text.substr(gapStart, gapEnd - gapStart)))
        return SqlMisreading::NestedComment;
    if (i == tokens.size())
        return SqlMisreading::None;
    const SqlToken &token = tokens[i];
    if (token.kind == SqlToken::String && i > 0 && isWord(tokens[i - 1], "E") &&
        tokens[i - 1].end == token.begin)
        return SqlMisreading::EscapeString;
    const bool literal = token.kind == SqlToken::String || token.kind == SqlToken::QuotedName ||
                         token.kind == SqlToken::Parameter;
    if (!literal && token.text.find('$') != std::string::npos)
        return SqlMisreading::DollarSign;
    if (token.kind == SqlToken::Number && !isWellFormedNumber(token.text))
        return SqlMisreading::MalformedNumber;
    return SqlMisreading::None;
}

// SQLite reads "[" up to the next "]" as one name, which the tokens would end at a quote or a
// comment inside it (and take ":x" in it for a parameter).
SqlMisreading::Kind sqliteMisreading(std::string_view text, const SqlToken &token)
{
    if (!isSymbol(token, "["))
        return SqlMisreading::None;
    const std::size_t close = text.find(']', token.end);
    const std::string_view name = text.substr(token.end, close - token.end);
    const bool plain = name.find_first_of("'\"`:") == std::string_view::npos &&
                       name.find("--") == std::string_view::npos &&
                       name.find("/*") == std::string_view::npos;
    return plain ? SqlMisreading::None : SqlMisreading::BracketName;
}

} // namespace

SqlMisreading sqlMisreading(std::string_view text, const std::vector<SqlToken> &tokens,
                            SqlDialect dialect)
{
    std::size_t gapStart = 0;
    for (std::size_t i = 0; i <= tokens.size(); ++i) {
        const SqlMisreading::Kind kind = dialect == SqlDialect::Postgres
                                             ? postgresMisreading(text, tokens, i, gapStart)
                                         : i < tokens.size() ? sqliteMisreading(text, tokens[i])
                                                             : SqlMisreading::None;
        if (kind != SqlMisreading::None)
            return {kind, i};
        if (i < tokens.size())
            gapStart = tokens[i].end;
    }
    return {};
}

} // namespace automation
