#pragma once

#include "TarvelAppServiceExport.h"

#include "appserver/Service.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace tarvel::appserver {

// A request as the HTTP front has read it whole.
struct TARVEL_APPSERVICE_EXPORT HttpCall
{
    std::string_view method; // "GET", "POST", ...
    std::string_view target; // path, perhaps with a query
    std::string_view authorization;
    std::string_view body;
    std::string_view clientAddress; // as the front trusts it (ClientAddress.h)
    // When it was read whole; unset: when the call starts (Request::receivedAt).
    std::chrono::steady_clock::time_point receivedAt = {};
};

struct TARVEL_APPSERVICE_EXPORT HttpAnswer
{
    int status = 200;
    std::string body;          // JSON
    int retryAfterSeconds = 0; // for a Retry-After header
    bool streamed = false;     // sent through the AnswerStream already: nothing left to write
};

// Where a records answer too large to hold goes while the database reads it: the front sends a
// 200 status line with the first piece and each later piece as it comes (chunked transfer).
// Called on the worker that runs the call.
class TARVEL_APPSERVICE_EXPORT AnswerStream
{
public:
    virtual ~AnswerStream();
    // The next piece of the body; false once the client can take no more (the call then stops
    // reading and the connection closes).
    virtual bool send(std::string piece) = 0;
    // The last piece: the answer is complete.
    virtual void end(std::string last) = 0;
};

// What the server answers: POST /v1/... to the Service, GET /v1/health, errors as
// {"error": message}. A records answer past kWholeAnswerBytes goes through `stream` when one
// is given; an error after its first piece ends it with the in-band error object
// (docs/protocol.md). Never throws.
TARVEL_APPSERVICE_EXPORT HttpAnswer answerCall(Service &service, const HttpCall &call,
                                               AnswerStream *stream = nullptr);

// An answer within this is sent whole, with its Content-Length: in chunks, a thousand rows
// (about 70 KB) would cost the I/O side four writes instead of one from the worker, and the
// server holds that much of an answer unsent anyway. A longer one goes out while the database
// reads it, in pieces of kStreamedPieceBytes after the first.
constexpr std::size_t kWholeAnswerBytes = 256 * 1024;
constexpr std::size_t kStreamedPieceBytes = 64 * 1024;

TARVEL_APPSERVICE_EXPORT HttpAnswer errorAnswer(int status, const std::string &message);

// The calls that check a password (Argon2id: 64 MiB and tens of milliseconds each), which the
// front runs on a small pool of their own so that a burst of logins cannot take the memory or
// the workers of the other calls.
TARVEL_APPSERVICE_EXPORT bool checksPassword(std::string_view target);

// The token of an "Authorization: Bearer TOKEN" header; empty without one.
TARVEL_APPSERVICE_EXPORT std::string bearerToken(std::string_view header);

} // namespace tarvel::appserver
