#pragma once

#include "platform/automation/AutomationExport.h"

#include <cstddef>
#include <string>
#include <string_view>

// The one UTF-8 codec of the Qt-free code (the export strings and the server); Qt code uses
// QString's own conversions.
namespace automation {

struct DecodedChar
{
    char32_t value;
    std::size_t length; // bytes taken, at least one
    bool valid;         // false: a malformed byte, taken alone and left as it is
};

// The character that starts at text[at] (at < text.size()).
TARVEL_AUTOMATION_EXPORT DecodedChar decodeUtf8(std::string_view text, std::size_t at);
// Where the character at text[at] is malformed: the bytes that make one U+FFFD, its maximal
// subpart (the longest start of a well-formed sequence, at least one byte), as Unicode's
// substitution practice and nlohmann's dump with error_handler_t::replace count them.
TARVEL_AUTOMATION_EXPORT std::size_t malformedLength(std::string_view text, std::size_t at);
TARVEL_AUTOMATION_EXPORT void appendUtf8(std::string &out, char32_t c);
// Whether every byte of the text belongs to a well-formed character.
TARVEL_AUTOMATION_EXPORT bool isValidUtf8(std::string_view text);

// Lone surrogates become U+FFFD.
TARVEL_AUTOMATION_EXPORT std::string toUtf8(std::u16string_view text);

// Number of characters: fixed-length widths count characters, not bytes.
TARVEL_AUTOMATION_EXPORT std::size_t utf8Length(std::string_view text);
// The first `count` characters.
TARVEL_AUTOMATION_EXPORT std::string_view utf8Prefix(std::string_view text, std::size_t count);

} // namespace automation
