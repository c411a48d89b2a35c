#include "appserver/JsonRowWriter.h"

#include "platform/automation/Utf8.h"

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
        const automation::DecodedChar decoded = automation::decodeUtf8(text, at);
        if (decoded.valid) {
            at += decoded.length;
            continue;
        }
        out.append(text, run, at - run);
        out += kReplacement;
        at += automation::malformedLength(text, at);
        run = at;
    }
    out.append(text, run, text.size() - run);
    out += '"';
}

// A whole number of at most 15 digits as dump spells it ("12345.0"), without a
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

// Any other number as dump lays it out: the shortest digits that read back as the same double
// (std::to_chars), plain from 10^-4 up to below 10^15, else d.ddde+XX (two exponent digits at
// least, as both write them); null where JSON has no number.
void appendNumber(std::string &out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    if (appendWholeNumber(out, value))
        return;
    if (value == 0) { // -0.0, which to_chars spells -0e+00
        out += "-0.0";
        return;
    }
    const double size = std::fabs(value);
    const auto format =
        size >= 1e-4 && size < 1e15 ? std::chars_format::fixed : std::chars_format::scientific;
    char buffer[40];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, format);
    out.append(buffer, written.ptr);
}

} // namespace

JsonRowWriter::JsonRowWriter() = default;

JsonRowWriter::JsonRowWriter(MemoryBudget &budget, std::chrono::steady_clock::time_point deadline)
    : JsonRowWriter()
{
    m_memory.emplace(&budget, deadline);
}

JsonRowWriter::~JsonRowWriter() = default;

// The answer is written in place from its start: the fields come before the first row.
void JsonRowWriter::fields(const json &fields)
{
    m_receivedFields = true;
    m_answer = "{\"fields\":";
    m_answer += dumped(fields);
    m_answer += ",\"rows\":[";
}

bool JsonRowWriter::row(const std::vector<Value> &values)
{
    m_answer += m_rowCount++ == 0 ? "[" : ",[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            m_answer += ',';
        writeValue(values[i]);
    }
    m_answer += ']';
    if (m_memory)
        m_memory->hold(MemoryShare::Text, m_answer.capacity());
    return true;
}

void JsonRowWriter::writeValue(const Value &value)
{
    if (const auto *n = std::get_if<std::int64_t>(&value)) {
        char digits[24];
        const auto written = std::to_chars(digits, digits + sizeof digits, *n);
        m_answer.append(digits, written.ptr);
    } else if (const auto *d = std::get_if<double>(&value)) {
        appendNumber(m_answer, *d);
    } else if (const auto *s = std::get_if<std::string>(&value))
        appendText(m_answer, *s);
    else if (const auto *b = std::get_if<Bytes>(&value))
        appendText(m_answer, toBase64(b->data));
    else
        m_answer += "null";
}

std::string JsonRowWriter::takePending()
{
    std::string piece;
    piece.swap(m_answer); // the writing goes on in m_answer
    if (m_memory)         // the piece is the front's now, within its own bound of unsent text
        m_memory->hold(MemoryShare::Text, 0);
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
    if (!m_receivedFields)
        fields(json::array());
    m_answer += ending;
    m_receivedFields = false;
    m_rowCount = 0;
    return std::move(m_answer);
}

} // namespace tarvel::appserver
