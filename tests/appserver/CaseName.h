#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace tarvel::appserver::test {

// A test name made of a case's text: letters, digits and a few signs spelled out, the rest a
// single underscore, so that a failing row says which text it was.
inline std::string caseName(std::string_view text)
{
    std::string name;
    auto add = [&name](std::string_view word) {
        if (!name.empty() && name.back() != '_')
            name += '_';
        name += word;
    };
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '_') {
            name += c;
            continue;
        }
        switch (c) {
        case ';':
            add("semicolon_");
            break;
        case '*':
            add("star_");
            break;
        case '|':
            add("bar_");
            break;
        case '=':
            add("eq_");
            break;
        case '<':
            add("lt_");
            break;
        case '>':
            add("gt_");
            break;
        case '~':
            add("tilde_");
            break;
        case '!':
            add("not_");
            break;
        case '\0':
        case '%':
            add("pct_");
            break;
        case '+':
            add("plus_");
            break;
        case ':':
            add("colon_");
            break;
        case '(':
            add("paren_");
            break;
        case ')':
            add("paren_");
            break;
        case '\n':
            add("newline_");
            break;
            add("NUL_");
            break;
        case '\'':
            break;
        case '"':
            break;
        default:
            if (!name.empty() && name.back() != '_')
                name += '_';
        }
    }
    constexpr std::size_t kLongest = 80; // the start says enough, and CTest shows it whole
    if (name.size() > kLongest)
        name.resize(kLongest);
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name.empty() ? "empty" : name;
}

} // namespace tarvel::appserver::test
