#include "appserver/HeaderCheck.h"

#include <algorithm>
#include <cstring>

namespace tarvel::appserver {

namespace {

constexpr std::size_t kMaxLengthDigits = 19; // fits std::uint64_t

// RFC 9110's tchar: what a method and a field name are made of.
bool isTokenChar(char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool isControl(unsigned char c)
{
    return (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

HeadCheck malformed(std::string_view reason)
{
    HeadCheck check;
    check.verdict = HeadVerdict::Malformed;
    check.reason = reason;
    return check;
}

// The byte rules, from `from` on: the end of the header's blank line, or 0 while it has not
// come. Every rule looks back at most three bytes, so a rescan from three before the bytes
// already checked judges what the last call could not.
HeadCheck scanBytes(std::string_view bytes, std::size_t from, std::size_t &end)
{
    end = 0;
    if (!bytes.empty() && !isTokenChar(bytes[0]))
        return malformed("a request must start with its method");
    for (std::size_t i = from; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (isControl(static_cast<unsigned char>(c)))
            return malformed("a control character in the header");
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] != '\n')
            return malformed("a CR without its LF");
        if (c == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            return malformed("an LF without its CR");
        if ((c == ' ' || c == '\t') && i >= 2 && bytes[i - 1] == '\n')
            return malformed("a folded header line (obs-fold)");
        if (c == '\n' && i >= 3 && bytes.compare(i - 3, 4, "\r\n\r\n") == 0) {
            end = i + 1;
            return {};
        }
    }
    return {};
}

struct Framing
{
    int transferEncodings = 0;
    std::string_view transferEncoding;
    int contentLengths = 0;
    std::string_view contentLength;
};

// The field lines of a complete header (without the request line and the blank line).
HeadCheck readFields(std::string_view fields, Framing &framing)
{
    while (!fields.empty()) {
        const std::size_t lineEnd = fields.find("\r\n");
        const std::string_view line = fields.substr(0, lineEnd);
        fields.remove_prefix(std::min(fields.size(), lineEnd + 2));
        const std::size_t colon = line.find(':');
        const std::string_view name = line.substr(0, colon);
        if (colon == std::string_view::npos || name.empty() ||
            !std::all_of(name.begin(), name.end(), isTokenChar))
            return malformed("a header field name that is not a token");
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (equalsIgnoringCase(name, "Transfer-Encoding")) {
            ++framing.transferEncodings;
            framing.transferEncoding = value;
        } else if (equalsIgnoringCase(name, "Content-Length")) {
            ++framing.contentLengths;
            framing.contentLength = value;
        }
    }
    return {};
}

// One way to tell where the body ends, or none.
HeadCheck judgeFraming(const Framing &framing, bool http10)
{
    if (framing.transferEncodings > 1)
        return malformed("Transfer-Encoding given more than once");
    if (framing.transferEncodings == 1 && !equalsIgnoringCase(framing.transferEncoding, "chunked"))
        return malformed("a Transfer-Encoding other than chunked");
    if (framing.transferEncodings == 1 && http10)
        return malformed("Transfer-Encoding in an HTTP/1.0 request");
    if (framing.contentLengths > 1)
        return malformed("Content-Length given more than once");
    if (framing.contentLengths == 1 && framing.transferEncodings == 1)
        return malformed("both Transfer-Encoding and Content-Length");
    HeadCheck check;
    check.verdict = HeadVerdict::Complete;
    check.chunked = framing.transferEncodings == 1;
    if (framing.contentLengths == 1) {
        const std::string_view digits = framing.contentLength;
        if (digits.empty() || digits.size() > kMaxLengthDigits ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return malformed("a Content-Length that is not a number");
        std::uint64_t length = 0;
        for (const char c : digits)
            length = length * 10 + static_cast<std::uint64_t>(c - '0');
        check.contentLength = length;
    }
    return check;
}

} // namespace

HeadCheck checkRequestHead(std::string_view bytes, std::size_t checkedBefore)
{
    std::size_t end = 0;
    const std::size_t from = std::min(bytes.size(), checkedBefore > 3 ? checkedBefore - 3 : 0);
    if (HeadCheck scanned = scanBytes(bytes, from, end); scanned.verdict == HeadVerdict::Malformed)
        return scanned;
    if (end == 0)
        return {};
    const std::string_view head = bytes.substr(0, end - 2); // each line with its CRLF
    const std::size_t requestLineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, requestLineEnd);
    const bool http10 =
        requestLine.size() >= 9 && requestLine.substr(requestLine.size() - 9) == " HTTP/1.0";
    Framing framing;
    const std::string_view fields = head.substr(requestLineEnd + 2);
    if (HeadCheck read = readFields(fields, framing); read.verdict == HeadVerdict::Malformed)
        return read;
    HeadCheck check = judgeFraming(framing, http10);
    check.length = check.verdict == HeadVerdict::Complete ? end : 0;
    return check;
}

} // namespace tarvel::appserver
