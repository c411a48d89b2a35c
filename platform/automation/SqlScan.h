#pragma once

#include "platform/automation/AutomationExport.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One reading of an SQL text, for the client (the listing's statement) and the server (the
// statement check, the parameters) alike: blanks and comments skipped, each literal, quoted name
// and ":name" parameter one token. The tokens are the same on both back ends, so that a check
// and the parameter plan see one text; where a back end's own lexer would read the text
// otherwise, sqlMisreading says so. Text is UTF-8 (bytes above 0x7F are name characters).
namespace automation {

enum class SqlDialect { Sqlite, Postgres };

struct SqlToken
{
    enum Kind { Word, QuotedName, String, Number, Parameter, Semicolon, Symbol } kind;
    std::size_t begin;
    std::size_t end;
    std::string text; // for Parameter: the name without ':'
};

TARVEL_AUTOMATION_EXPORT std::vector<SqlToken> tokenizeSql(std::string_view text);

// Whether the token is the symbol; the word, in any letter case (ASCII); a word or a quoted name.
// Inline: the server's checks ask them of every token several times.
inline bool isSymbol(const SqlToken &token, std::string_view symbol)
{
    return token.kind == SqlToken::Symbol && token.text == symbol;
}

inline bool isWord(const SqlToken &token, std::string_view word)
{
    if (token.kind != SqlToken::Word || token.text.size() != word.size())
        return false;
    const auto folded = [](char c) {
        return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    };
    for (std::size_t i = 0; i < word.size(); ++i)
        if (folded(token.text[i]) != folded(word[i]))
            return false;
    return true;
}

inline bool isName(const SqlToken &token)
{
    return token.kind == SqlToken::Word || token.kind == SqlToken::QuotedName;
}

// A name token's name: a quoted one without its quotes, a doubled quote as one.
TARVEL_AUTOMATION_EXPORT std::string unquotedName(const SqlToken &token);

// Where the dialect's lexer reads a text otherwise than tokenizeSql, so that what the tokens take
// for a literal, a name or a comment could hold a call.
struct SqlMisreading
{
    enum Kind {
        None,
        NestedComment,   // PostgreSQL nests block comments
        EscapeString,    // PostgreSQL's E'...' reads backslash escapes
        DollarSign,      // PostgreSQL's $$...$$ quotes, $1 placeholders
        MalformedNumber, // PostgreSQL ends a number where the tokens go on (1x, 1.2.3)
        BracketName,     // SQLite's [name] holding a quote, a comment start or ':'
    } kind = None;
    std::size_t token = 0; // the token at or after the place (the token count for the end)
};

// The first place where the dialect reads the text's tokens otherwise; kind None when nowhere.
TARVEL_AUTOMATION_EXPORT SqlMisreading sqlMisreading(std::string_view text,
                                                     const std::vector<SqlToken> &tokens,
                                                     SqlDialect dialect);

} // namespace automation
