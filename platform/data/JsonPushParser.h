#pragma once

#include "TarvelPlatformExport.h"

#include "platform/automation/Utf8.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace JsonPush {

// A JSON number's text checked by the grammar and converted as nlohmann's lexer does: without
// a sign an unsigned integer, with one a signed integer, a float when it has a fraction or an
// exponent or does not fit.
struct TARVEL_PLATFORM_EXPORT Number
{
    // Tells which of the three value fields below holds the result; with Invalid none of them
    // does.
    enum Kind { Invalid, Unsigned, Signed, Float } kind = Invalid;
    std::uint64_t unsignedValue = 0;
    std::int64_t signedValue = 0;
    double floatValue = 0;
};
TARVEL_PLATFORM_EXPORT Number ParseNumber(std::string_view text);

} // namespace JsonPush

// Parses JSON text that arrives in pieces, handing the same events to a SAX handler of
// nlohmann's interface (null, boolean, number_integer, number_unsigned, number_float, string,
// key, start_object, start_array, end_object, end_array, parse_error) as each piece comes, so
// that a streamed answer is read while it arrives. nlohmann's own parser pulls its input and
// cannot be handed pieces. A handler that returns false stops the parsing.
template <typename Sax> class TJsonPushParser
{
public:
    // Keeps a reference to the handler, which must outlive the parser.
    explicit TJsonPushParser(Sax &sax)
        : m_sax(sax)
    {}

    // False once the parsing has stopped: an error, or the handler said so.
    bool Feed(std::string_view piece)
    {
        for (std::size_t i = 0; i < piece.size() && !m_stopped;)
            i = step(piece, i);
        // Advances only after the piece is done, so an error inside the loop is reported with the
        // offset where its piece began.
        m_offset += piece.size();
        return !m_stopped;
    }

    // After the last piece: whether the text was one whole JSON value.
    bool Finish()
    {
        if (m_stopped)
            return false;
        // A number has no closing character of its own: for the text "42" the event is sent only
        // here.
        if (m_token == Token::Number)
            endNumber();
        // An open string or literal, an open container and empty text all end here, since none of
        // them leaves the state at Done with no token.
        if (!m_stopped && (m_token != Token::None || m_expect != Expect::Done))
            fail("unexpected end of input");
        return !m_stopped;
    }

    bool Stopped() const { return m_stopped; }

private:
    using json = nlohmann::json;
    // What the grammar allows next between tokens. The "OrEnd" states let a container close; Value
    // and Key, used after a comma, do not.
    enum class Expect { Value, ValueOrEnd, KeyOrEnd, Key, Colon, CommaOrEnd, Done };
    // The token in progress, which may have begun in an earlier piece.
    enum class Token { None, String, Number, Literal };

    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool isNumberChar(char c)
    {
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    }

    // Consumes what it can from piece[i...] and returns where it stopped.
    std::size_t step(std::string_view piece, std::size_t i)
    {
        // numberPart may return i unchanged when the number has just ended; the token is then
        // None, so the next call takes that character as structure and the loop in Feed still
        // advances.
        switch (m_token) {
        case Token::String:
            return stringPart(piece, i);
        case Token::Number:
            return numberPart(piece, i);
        case Token::Literal:
            return literalPart(piece, i);
        case Token::None:
            break;
        }
        const char c = piece[i];
        if (isBlank(c))
            return i + 1;
        structural(c);
        return i + 1;
    }

    void structural(char c)
    {
        switch (m_expect) {
        case Expect::Done:
            return fail("text after the end of the value");
        case Expect::Colon:
            if (c != ':')
                return fail("':' expected");
            m_expect = Expect::Value;
            return;
        case Expect::CommaOrEnd:
            if (c == ',') {
                // Not ValueOrEnd or KeyOrEnd, so a trailing comma as in "[1,]" is an error. m_open
                // cannot be empty here, because valueDone chooses CommaOrEnd only inside a
                // container.
                m_expect = m_open.back() == '{' ? Expect::Key : Expect::Value;
                return;
            }
            return closeContainer(c);
        case Expect::KeyOrEnd:
        case Expect::Key:
            if (c == '"')
                return beginString(true);
            if (m_expect == Expect::KeyOrEnd)
                return closeContainer(c);
            return fail("a key expected");
        case Expect::ValueOrEnd:
            if (c == ']')
                return closeContainer(c);
            [[fallthrough]];
        case Expect::Value:
            return beginValue(c);
        }
    }

    void beginValue(char c)
    {
        switch (c) {
        case '{':
            m_open.push_back('{');
            m_expect = Expect::KeyOrEnd;
            // The size is not known in advance, which nlohmann's interface expresses as -1.
            return handled(m_sax.start_object(std::size_t(-1)));
        case '[':
            m_open.push_back('[');
            m_expect = Expect::ValueOrEnd;
            return handled(m_sax.start_array(std::size_t(-1)));
        case '"':
            return beginString(false);
        case 't':
        case 'f':
        case 'n':
            m_token = Token::Literal;
            m_literal = c == 't' ? "true" : c == 'f' ? "false" : "null";
            // The first character has already chosen the literal, so comparing resumes at the
            // second.
            m_literalAt = 1;
            return;
        default:
            if (c == '-' || (c >= '0' && c <= '9')) {
                m_token = Token::Number;
                // Any digit or minus starts a number; whether the whole text is well formed is
                // decided in endNumber.
                m_text.assign(1, c);
                return;
            }
            return fail("a value expected");
        }
    }

    void closeContainer(char c)
    {
        // The last test compares the kind of bracket with the innermost open container, so "[}"
        // fails.
        if (m_open.empty() || (c != '}' && c != ']') || (c == '}') != (m_open.back() == '{'))
            return fail("',' or the container's end expected");
        // The state returns to the parent before the handler hears of the end; closing the
        // outermost container leaves Done.
        m_open.pop_back();
        valueDone();
        handled(c == '}' ? m_sax.end_object() : m_sax.end_array());
    }

    void valueDone() { m_expect = m_open.empty() ? Expect::Done : Expect::CommaOrEnd; }

    void beginString(bool isKey)
    {
        m_token = Token::String;
        m_isKey = isKey;
        // The handler receives m_text by non-const reference and may have moved from it, so it
        // must be emptied before reuse.
        m_text.clear();
        m_escape = 0;
        m_highSurrogate = 0;
        m_highBytes = false;
    }

    std::size_t stringPart(std::string_view piece, std::size_t i)
    {
        while (i < piece.size()) {
            if (m_escape > 0) {
                escapePart(piece[i++]);
                if (m_stopped)
                    return i;
                continue;
            }
            // A run of plain characters at once.
            std::size_t run = i;
            while (run < piece.size()) {
                const auto byte = static_cast<unsigned char>(piece[run]);
                if (byte == '"' || byte == '\\' || byte < 0x20)
                    break;
                // Only raw bytes call for the UTF-8 check at the end of the string, as escapes are
                // encoded correctly by AppendUtf8. The check waits because a sequence may be split
                // between pieces.
                m_highBytes = m_highBytes || byte >= 0x80;
                ++run;
            }
            if (m_highSurrogate != 0 && run > i) {
                fail("a lone surrogate in a string");
                return run;
            }
            m_text.append(piece.data() + i, run - i);
            i = run;
            if (i == piece.size())
                return i;
            const auto byte = static_cast<unsigned char>(piece[i++]);
            if (byte == '"') {
                endString();
                return i;
            }
            if (byte == '\\') {
                m_escape = 1;
                continue;
            }
            fail("a control character in a string");
            return i;
        }
        return i;
    }

    void escapePart(char c)
    {
        if (m_escape == 1) {
            if (c == 'u') {
                // From here m_escape counts the four digits, 2 to 5, and reaches 6 when the unit
                // is complete. The digits "00e9" build up 0, 0, 14 and 233, which is 0xE9.
                m_escape = 2;
                m_unit = 0;
                return;
            }
            if (m_highSurrogate != 0)
                return fail("a lone surrogate in a string");
            m_escape = 0;
            switch (c) {
            case '"':
            case '\\':
            case '/':
                m_text += c;
                return;
            case 'b':
                m_text += '\b';
                return;
            case 'f':
                m_text += '\f';
                return;
            case 'n':
                m_text += '\n';
                return;
            case 'r':
                m_text += '\r';
                return;
            case 't':
                m_text += '\t';
                return;
            default:
                return fail("an unknown escape in a string");
            }
        }
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return fail("a bad \\u escape in a string");
        m_unit = m_unit * 16 + std::uint32_t(digit);
        if (++m_escape < 6)
            return;
        m_escape = 0;
        unicodeUnit(m_unit);
    }

    void unicodeUnit(std::uint32_t unit)
    {
        if (m_highSurrogate != 0) {
            if (unit < 0xDC00 || unit > 0xDFFF)
                return fail("a lone surrogate in a string");
            automation::appendUtf8(m_text,
                                   0x10000 + ((m_highSurrogate - 0xD800) << 10) + (unit - 0xDC00));
            m_highSurrogate = 0;
            return;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            m_highSurrogate = unit;
            return;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return fail("a lone surrogate in a string");
        automation::appendUtf8(m_text, unit);
    }

    void endString()
    {
        m_token = Token::None;
        if (m_highSurrogate != 0)
            return fail("a lone surrogate in a string");
        if (m_highBytes && !automation::isValidUtf8(m_text))
            return fail("a string that is no UTF-8");
        if (m_isKey) {
            m_expect = Expect::Colon;
            return handled(m_sax.key(m_text));
        }
        valueDone();
        handled(m_sax.string(m_text));
    }

    std::size_t numberPart(std::string_view piece, std::size_t i)
    {
        std::size_t run = i;
        // Takes characters loosely, so "1-2" is collected whole and then refused by ParseNumber.
        while (run < piece.size() && isNumberChar(piece[run]))
            ++run;
        m_text.append(piece.data() + i, run - i);
        // At the end of the piece the number stays open, since "12" and "3" in two pieces are the
        // number 123.
        if (run < piece.size())
            endNumber(); // the character that ended it is read next
        return run;
    }

    void endNumber()
    {
        m_token = Token::None;
        const JsonPush::Number number = JsonPush::ParseNumber(m_text);
        valueDone();
        switch (number.kind) {
        case JsonPush::Number::Unsigned:
            return handled(m_sax.number_unsigned(number.unsignedValue));
        case JsonPush::Number::Signed:
            return handled(m_sax.number_integer(number.signedValue));
        case JsonPush::Number::Float:
            return handled(m_sax.number_float(number.floatValue, m_text));
        case JsonPush::Number::Invalid:
            return fail("a malformed number");
        }
    }

    std::size_t literalPart(std::string_view piece, std::size_t i)
    {
        while (i < piece.size() && m_literalAt < m_literal.size()) {
            if (piece[i++] != m_literal[m_literalAt++]) {
                fail("an unknown literal");
                return i;
            }
        }
        // The piece ran out inside the literal; m_literalAt keeps the place for the next one.
        if (m_literalAt < m_literal.size())
            return i;
        m_token = Token::None;
        valueDone();
        if (m_literal == "null")
            handled(m_sax.null());
        else
            handled(m_sax.boolean(m_literal == "true"));
        return i;
    }

    // A stop by the handler sends no parse_error, so the handler can tell its own stop from bad
    // text.
    void handled(bool goOn)
    {
        if (!goOn)
            m_stopped = true;
    }

    void fail(const char *why)
    {
        if (m_stopped)
            return;
        m_stopped = true;
        const auto error = json::parse_error::create(101, m_offset, why, nullptr);
        m_sax.parse_error(m_offset, m_text, error);
    }

    Sax &m_sax;
    std::vector<char> m_open; // the containers not yet closed, '{' or '['
    Expect m_expect = Expect::Value;
    Token m_token = Token::None;
    std::string m_text; // the string, number or key being read
    bool m_isKey = false;
    bool m_highBytes = false;
    int m_escape = 0; // 1 after a backslash, 2-5 while reading \u's digits
    std::uint32_t m_unit = 0;
    // A high surrogate waiting for its low half; 0 means none, which no surrogate value can be.
    std::uint32_t m_highSurrogate = 0;
    // Points into string literals, so it stays valid from one piece to the next.
    std::string_view m_literal;
    std::size_t m_literalAt = 0;
    std::size_t m_offset = 0;
    bool m_stopped = false;
};
