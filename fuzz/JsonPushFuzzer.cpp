// The client's push parser, which reads every records answer, against nlohmann's own parser:
// the same verdict and the same document, whatever the pieces the text arrives in.
#include "platform/data/JsonPushParser.h"
#include "platform/data/JsonValueBuilder.h"

#include <nlohmann/json.hpp>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using nlohmann::json;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// The document the events describe.
class TDocumentSax
{
public:
    bool null() { return place(json()); }
    bool boolean(bool value) { return place(json(value)); }
    bool number_integer(std::int64_t value) { return place(json(value)); }
    bool number_unsigned(std::uint64_t value) { return place(json(value)); }
    bool number_float(double value, const std::string &) { return place(json(value)); }
    bool string(std::string &value) { return place(json(value)); }
    bool binary(json::binary_t &) { return false; }
    bool key(std::string &value)
    {
        m_builder.Key(value);
        return true;
    }
    bool start_object(std::size_t) { return open(json::object()); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string &, const json::exception &)
    {
        ++m_errors;
        return false;
    }

    json Document() { return m_builder.Take(); }
    int Errors() const { return m_errors; }

private:
    bool place(json value)
    {
        m_builder.Scalar(std::move(value));
        return true;
    }
    bool open(json container)
    {
        ++m_depth;
        m_builder.Open(std::move(container));
        return true;
    }
    bool close()
    {
        require(m_depth-- > 0); // an end the parser let through unopened
        m_builder.Close();
        return true;
    }

    TJsonValueBuilder m_builder;
    int m_depth = 0;
    int m_errors = 0;
};

// Equal, but for a value below the normal floats, which the parser reads as zero (from_chars
// reports it out of range) where nlohmann's strtod keeps the subnormal.
bool same(const json &a, const json &b)
{
    if (a.is_number_float() && b.is_number_float()) {
        const double x = a.get<double>();
        const double y = b.get<double>();
        return x == y || (std::fabs(x) < DBL_MIN && std::fabs(y) < DBL_MIN);
    }
    if (a.type() != b.type() || a.size() != b.size())
        return false;
    if (a.is_array()) {
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same(a[i], b[i]))
                return false;
        return true;
    }
    if (a.is_object()) {
        for (auto it = a.begin(); it != a.end(); ++it)
            if (!b.contains(it.key()) || !same(it.value(), b[it.key()]))
                return false;
        return true;
    }
    return a == b;
}

// Feeds the text in pieces of `step` bytes; whether it was one whole JSON value.
bool parseInPieces(std::string_view text, std::size_t step, TDocumentSax &sax)
{
    TJsonPushParser<TDocumentSax> parser(sax);
    for (std::size_t at = 0; at < text.size(); at += step)
        if (!parser.Feed(text.substr(at, step)))
            break;
    const bool whole = parser.Finish();
    require(sax.Errors() == (whole ? 0 : 1)); // an error is told once, and only an error
    return whole;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the pieces; the rest is the text.
    const std::size_t step = 1 + data[0] % 32;
    const std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
    const json expected = json::parse(text, nullptr, false);
    TDocumentSax whole;
    TDocumentSax pieces;
    const bool readWhole = parseInPieces(text, text.size() + 1, whole);
    require(parseInPieces(text, step, pieces) == readWhole);
    // No JSON text holds a NUL byte; nlohmann's lexer takes one for the end of the input.
    if (text.find('\0') != std::string_view::npos) {
        require(!readWhole);
        return 0;
    }
    require(readWhole == !expected.is_discarded());
    if (readWhole) {
        require(same(whole.Document(), expected));
        require(same(pieces.Document(), expected));
    }
    return 0;
}
