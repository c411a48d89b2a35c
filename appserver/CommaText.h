#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvel::appserver {

// Comma text as the client's string lists read it: items separated by commas or by any
// character up to and including the blank; a double-quoted item may hold both, and a doubled
// quote inside it stands for one.
std::vector<std::string> parseCommaText(std::string_view text);

// Every item quoted, so that blanks and commas survive the client's reading.
std::string formatCommaText(const std::vector<std::string> &items);

} // namespace tarvel::appserver
