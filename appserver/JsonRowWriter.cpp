#include "appserver/JsonRowWriter.h"

#include <charconv>
#include <cmath>

namespace tarvel::appserver {

using nlohmann::json;

namespace {

std::string dumped(const json &value)
{
    // Text the back end could not vouch for is replaced, never a reason to fail the answer.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Plain printable ASCII needs no escaping and no UTF-8 check.
bool isPlainAscii(const std::string &text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\')
            return false;
    }
    return true;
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

JsonRowWriter::JsonRowWriter()
    : serializer_(
          std::make_unique<Serializer>(nlohmann::detail::output_adapter<char, std::string>(answer_),
                                       ' ', json::error_handler_t::replace))
{}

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
    if (const auto *n = std::get_if<std::int64_t>(&value))
        serializer_->dump(json(*n), false, false, 0);
    else if (const auto *d = std::get_if<double>(&value)) {
        // Codes kept as numbers are whole; the serializer writes null for NaN.
        if (!appendWholeNumber(answer_, *d))
            serializer_->dump(json(*d), false, false, 0);
    } else if (const auto *s = std::get_if<std::string>(&value))
        writeText(*s);
    else if (const auto *b = std::get_if<Bytes>(&value))
        writeText(toBase64(b->data));
    else
        answer_ += "null";
}

void JsonRowWriter::writeText(const std::string &text)
{
    if (!isPlainAscii(text)) {
        serializer_->dump(json(text), false, false, 0);
        return;
    }
    answer_ += '"';
    answer_ += text;
    answer_ += '"';
}

std::string JsonRowWriter::takePending()
{
    std::string piece;
    piece.swap(answer_); // the serializer keeps appending to answer_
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
