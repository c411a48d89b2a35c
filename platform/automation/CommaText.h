#pragma once

#include "platform/automation/AutomationExport.h"

#include <string>
#include <string_view>
#include <vector>

// Comma text as the platform's string lists read it, for the client and the server alike: items
// separated by commas or by blanks (any character up to and including the blank); an item in
// double quotes may hold commas and blanks, a doubled quote inside it standing for one, and it
// ends at its closing quote; consecutive commas give empty items, as does a comma at the end.
// Text is UTF-8 (every byte of a multi-byte character is above the blank); a NUL ends it.
namespace automation {

TARVEL_AUTOMATION_EXPORT std::vector<std::string> readCommaText(std::string_view text);

// Every item quoted, so that blanks, commas and quotes survive the reading.
TARVEL_AUTOMATION_EXPORT std::string formatCommaText(const std::vector<std::string> &items);

} // namespace automation
