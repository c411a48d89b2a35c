#include "appserver/JsonRowWriter.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace tarvel::appserver {

using nlohmann::json;

namespace {

std::string dumped(const json &value)
{
    // Text the back end could not vouch for is replaced, never a reason to fail the answer.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

constexpr char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD, as dump's error_handler_t::replace

// A control character, quote or backslash as dump escapes it: the short escapes, else \u00xx
// in lower case.
void appendAscii(std::string &out, char c)
{
    switch (c) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\r':
        out += "\\r";
        return;
    default:
        break;
    }
    constexpr char hex[] = "0123456789abcdef";
    out += "\\u00";
    out += hex[static_cast<unsigned char>(c) >> 4];
    out += hex[static_cast<unsigned char>(c) & 0xF];
}

// The length of the UTF-8 sequence that begins at `at`, well formed (RFC 3629: no overlong
// form, no surrogate, nothing above U+10FFFF); `whole` says whether it is. An ill-formed one is
// its maximal subpart (at least one byte), which becomes one U+FFFD, as dump replaces it.
std::size_t sequenceAt(std::string_view text, std::size_t at, bool &whole)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t follow = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        follow = 1;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        follow = 2;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        follow = 3;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    std::size_t length = 1;
    while (follow > 0 && length <= follow && at + length < text.size()) {
        const auto next = static_cast<unsigned char>(text[at + length]);
        if (next < low || next > high)
            break;
        low = 0x80;
        high = 0xBF;
        ++length;
    }
    whole = follow > 0 && length == follow + 1;
    return length;
}

// Text as a JSON string the way dump(-1, ' ', false, error_handler_t::replace) writes it: UTF-8
// kept, control characters, quote and backslash escaped, ill-formed bytes replaced. Runs that
// need nothing are appended whole.
void appendText(std::string &out, std::string_view text)
{
    out += '"';
    std::size_t run = 0; // the first byte not yet appended
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\') {
            ++at;
            continue;
        }
        if (byte < 0x80) {
            out.append(text, run, at - run);
            appendAscii(out, c);
            run = ++at;
            continue;
        }
        bool whole = false;
        const std::size_t length = sequenceAt(text, at, whole);
        if (!whole) {
            out.append(text, run, at - run);
            out += kReplacement;
            run = at + length;
        }
        at += length;
    }
    out.append(text, run, text.size() - run);
    out += '"';
}

// A whole number of at most 15 digits as the serializer spells it ("12345.0"), without its
// search for the shortest digits; false for any other value (and for -0.0, spelled "-0.0").
bool appendWholeNumber(std::string &out, double value)
{
    if (!(std::fabs(value) < 1e15) || value != std::trunc(value) ||
        (value == 0 && std::signbit(value)))
        return false;
    char digits[24];
    const auto written =
        std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(value));
    out.append(digits, written.ptr);
    out += ".0";
    return true;
}

} // namespace

JsonRowWriter::JsonRowWriter() = default;

JsonRowWriter::JsonRowWriter(MemoryBudget &budget, std::chrono::steady_clock::time_point deadline)
    : JsonRowWriter()
{
    memory_.emplace(&budget, deadline);
}

JsonRowWriter::~JsonRowWriter() = default;

// The answer is written in place from its start: the fields come before the first row.
void JsonRowWriter::fields(const json &fields)
{
    receivedFields_ = true;
    answer_ = "{\"fields\":";
    answer_ += dumped(fields);
    answer_ += ",\"rows\":[";
}

bool JsonRowWriter::row(const std::vector<Value> &values)
{
    answer_ += rowCount_++ == 0 ? "[" : ",[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            answer_ += ',';
        writeValue(values[i]);
    }
    answer_ += ']';
    if (memory_)
        memory_->hold(MemoryShare::Text, answer_.capacity());
    return true;
}

void JsonRowWriter::writeValue(const Value &value)
{
    if (const auto *n = std::get_if<std::int64_t>(&value)) {
        char digits[24];
        const auto written = std::to_chars(digits, digits + sizeof digits, *n);
        answer_.append(digits, written.ptr);
    } else if (const auto *d = std::get_if<double>(&value)) {
        // Codes kept as numbers are whole; any other number (null for NaN) as dump spells it.
        if (!appendWholeNumber(answer_, *d))
            answer_ += json(*d).dump();
    } else if (const auto *s = std::get_if<std::string>(&value))
        appendText(answer_, *s);
    else if (const auto *b = std::get_if<Bytes>(&value))
        appendText(answer_, toBase64(b->data));
    else
        answer_ += "null";
}

std::string JsonRowWriter::takePending()
{
    std::string piece;
    piece.swap(answer_); // the writing goes on in answer_
    if (memory_)         // the piece is the front's now, within its own bound of unsent text
        memory_->hold(MemoryShare::Text, 0);
    return piece;
}

std::string JsonRowWriter::takeAnswer()
{
    return end("]}");
}

std::string JsonRowWriter::takeAnswerEndedBy(int status, const std::string &message)
{
    return end("],\"error\":" + dumped({{"status", status}, {"message", message}}) + "}");
}

std::string JsonRowWriter::end(const std::string &ending)
{
    if (!receivedFields_)
        fields(json::array());
    answer_ += ending;
    receivedFields_ = false;
    rowCount_ = 0;
    return std::move(answer_);
}

} // namespace tarvel::appserver
