#pragma once

#include "TarvelAppServiceExport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/Utf8.h"
#include "protocol/Value.h"

namespace tarvel::appserver {

using protocol::Bytes;
using protocol::isNull;
using protocol::Value;

TARVEL_APPSERVICE_EXPORT std::string toBase64(const std::vector<std::uint8_t> &data);
TARVEL_APPSERVICE_EXPORT std::optional<std::vector<std::uint8_t>> fromBase64(std::string_view text);

// Fixed-length widths count characters, not UTF-8 bytes.
using automation::utf8Length;
TARVEL_APPSERVICE_EXPORT std::string padRight(std::string text, std::size_t width);
TARVEL_APPSERVICE_EXPORT std::string trimRight(std::string_view text);
TARVEL_APPSERVICE_EXPORT std::string upper(std::string_view asciiText);
TARVEL_APPSERVICE_EXPORT bool equalsIgnoreCase(std::string_view a, std::string_view b);

// Text into a slot that is refilled row after row: it keeps the capacity of the text it held.
TARVEL_APPSERVICE_EXPORT void assignText(Value &out, std::string_view text);

// Shortest text that reads back as the same double.
TARVEL_APPSERVICE_EXPORT std::string formatDouble(double value);

// Accepts "yyyy-MM-dd", "yyyy-MM-ddTHH:mm[:ss[.zzz]]" (or a blank instead of T) and returns
// the wire form "yyyy-MM-ddTHH:mm:ss.zzz"; nullopt when the text is no valid date and time.
TARVEL_APPSERVICE_EXPORT std::optional<std::string> normaliseDateTime(std::string_view text);
// The same into a buffer of kWireDateTimeLength characters, without allocating; false when the
// text is no valid date and time.
constexpr std::size_t kWireDateTimeLength = 23;
TARVEL_APPSERVICE_EXPORT bool writeWireDateTime(std::string_view text, char *out);

// A whole number as a back end hands it over (SQLite may give a double); 0 for anything else.
TARVEL_APPSERVICE_EXPORT std::int64_t integerOf(const Value &value);

TARVEL_APPSERVICE_EXPORT std::int64_t unixNow();
// The local date and time of a moment, in the wire form.
TARVEL_APPSERVICE_EXPORT std::string localWireDateTime(std::int64_t unixSeconds);

} // namespace tarvel::appserver
