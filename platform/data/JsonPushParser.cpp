#include "platform/data/JsonPushParser.h"

#include <charconv>

namespace JsonPush {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The JSON grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view text, bool &integral)
{
    std::size_t i = 0;
    // Reads the digits from i on and tells whether there was at least one; that is what makes "-",
    // "1." and "1e+" fail.
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        return i > start;
    };
    if (i < text.size() && text[i] == '-')
        ++i;
    // A leading 0 stands alone: in "007" only the first 0 is taken, no later part accepts the
    // second, and the check for the end of the text fails.
    if (i < text.size() && text[i] == '0')
        ++i;
    else if (!digits())
        return false;
    integral = true;
    if (i < text.size() && text[i] == '.') {
        ++i;
        integral = false;
        if (!digits())
            return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        integral = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == text.size();
}

// A number out of range because it is too close to zero rather than too large.
bool isTiny(std::string_view text)
{
    // With an exponent its sign decides, so "1e-400" is tiny; without one, an integer part of 0
    // does. The text must not be empty, which the grammar check has ensured.
    const std::size_t exponent = text.find_first_of("eE");
    if (exponent != std::string_view::npos)
        return exponent + 1 < text.size() && text[exponent + 1] == '-';
    const std::string_view magnitude = text.substr(text[0] == '-' ? 1 : 0);
    return magnitude.substr(0, 2) == "0.";
}

} // namespace

Number ParseNumber(std::string_view text)
{
    Number number;
    bool integral = false;
    if (!isJsonNumber(text, integral))
        return number;
    const char *first = text.data();
    const char *last = text.data() + text.size();
    // An integer that does not fit leaves the kind Invalid and falls through to the float:
    // "18446744073709551616" is one above the unsigned limit.
    if (integral) {
        if (text[0] == '-') {
            if (std::from_chars(first, last, number.signedValue).ec == std::errc()) {
                number.kind = Number::Signed;
                return number;
            }
        } else if (std::from_chars(first, last, number.unsignedValue).ec == std::errc()) {
            number.kind = Number::Unsigned;
            return number;
        }
    }
    // Out of range as an integer, too: a float, as nlohmann's lexer gives it (from_chars rounds
    // as strtod does, without the locale's decimal point).
    const auto read = std::from_chars(first, last, number.floatValue);
    if (read.ec == std::errc::result_out_of_range) {
        if (!isTiny(text))
            return number; // an overflow, which nlohmann refuses too
        number.floatValue = text[0] == '-' ? -0.0 : 0.0;
    } else if (read.ec != std::errc()) {
        return number;
    }
    number.kind = Number::Float;
    return number;
}

} // namespace JsonPush
