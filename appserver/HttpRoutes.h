#pragma once

#include "appserver/Service.h"

#include <string>
#include <string_view>

namespace tarvel::appserver {

// A request as the HTTP front has read it whole.
struct HttpCall
{
    std::string_view method; // "GET", "POST", ...
    std::string_view target; // path, perhaps with a query
    std::string_view authorization;
    std::string_view body;
    std::string_view clientAddress; // as the front trusts it (ClientAddress.h)
};

struct HttpAnswer
{
    int status = 200;
    std::string body;          // JSON
    int retryAfterSeconds = 0; // for a Retry-After header
};

// What the server answers: POST /v1/... to the Service, GET /v1/health, errors as
// {"error": message}. Never throws.
HttpAnswer answerCall(Service &service, const HttpCall &call);

HttpAnswer errorAnswer(int status, const std::string &message);

// The calls that check a password (Argon2id: 64 MiB and tens of milliseconds each), which the
// front runs on a small pool of their own so that a burst of logins cannot take the memory or
// the workers of the other calls.
bool checksPassword(std::string_view target);

} // namespace tarvel::appserver
