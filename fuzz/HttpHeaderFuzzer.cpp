// The HTTP front's header check (HeaderCheck.h) on any bytes: the same verdict however the bytes
// arrive, and where it lets a header through, Beast's parser frames the body as the check says
// (a disagreement there is what lets a body carry a second request).
#include "appserver/HeaderCheck.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

using namespace tarvel::appserver;
namespace http = boost::beast::http;

namespace {

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_http: %s\n", what);
        std::abort();
    }
}

bool same(const HeadCheck &a, const HeadCheck &b)
{
    return a.verdict == b.verdict && a.length == b.length && a.chunked == b.chunked &&
           a.contentLength == b.contentLength;
}

// Beast reads the header the check let through as the check framed it, or refuses it.
void compareWithBeast(std::string_view head, const HeadCheck &check)
{
    http::request_parser<http::empty_body> parser;
    parser.header_limit(std::numeric_limits<std::uint32_t>::max());
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    parser.eager(false);
    boost::beast::error_code error;
    parser.put(boost::asio::buffer(head.data(), head.size()), error);
    if (error || !parser.is_header_done())
        return;
    require(parser.chunked() == check.chunked, "Beast and the check disagree on chunked");
    if (!check.chunked) {
        const auto length = parser.content_length();
        require(length.has_value() == check.contentLength.has_value() &&
                    (!length || *length == *check.contentLength),
                "Beast and the check disagree on the Content-Length");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
    const HeadCheck whole = checkRequestHead(bytes);

    // The same bytes in two reads, split where the first byte says.
    const std::size_t split = data[0] % (bytes.size() + 1);
    const HeadCheck first = checkRequestHead(bytes.substr(0, split));
    if (first.verdict == HeadVerdict::Incomplete)
        require(same(checkRequestHead(bytes, split), whole), "a verdict that depends on the reads");
    else
        require(same(first, whole), "a verdict that changes with bytes after the header");

    if (whole.verdict == HeadVerdict::Complete) {
        require(whole.length >= 4 && whole.length <= bytes.size() &&
                    bytes.substr(whole.length - 4, 4) == "\r\n\r\n",
                "a header that does not end with its blank line");
        compareWithBeast(bytes.substr(0, whole.length), whole);
    }
    return 0;
}
