#pragma once

#include "TarvelAppServiceExport.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvel::appserver {

enum class HeadVerdict {
    Incomplete, // no blank line yet, and nothing wrong so far
    Complete,   // a header that frames its body in one way only
    Malformed,  // refused: 400, then the connection closes
};

struct TARVEL_APPSERVICE_EXPORT HeadCheck
{
    HeadVerdict verdict = HeadVerdict::Incomplete;
    std::size_t length = 0; // Complete: the header's bytes, its blank line included
    bool chunked = false;   // Complete: Transfer-Encoding: chunked
    std::optional<std::uint64_t> contentLength; // Complete: its Content-Length, when given
    std::string_view reason;                    // Malformed: what is wrong
};

// The bytes of a request from its first one, checked before Beast's parser reads them, more
// strictly than that parser: where two readers of a header (a proxy and this server) could
// frame its body differently, a body could carry a second request. Refused: a first byte that
// cannot start a method (a NUL after the previous body, say), control characters, a CR or LF
// alone, folded lines (obs-fold), a field name that is not a token or has blanks before its
// colon, a Transfer-Encoding other than exactly one `chunked`, Transfer-Encoding in HTTP/1.0,
// more than one Content-Length (even equal ones), one that is not a plain number, and both
// Transfer-Encoding and Content-Length. `checkedBefore`: how many of the bytes an earlier call
// on the same request found Incomplete; they are not scanned again. Bytes after the header
// (its body) are not looked at.
TARVEL_APPSERVICE_EXPORT HeadCheck checkRequestHead(std::string_view bytes,
                                                    std::size_t checkedBefore = 0);

} // namespace tarvel::appserver
