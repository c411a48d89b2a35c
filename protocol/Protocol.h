#pragma once

// What the client and the application server say to each other, the same in-process and over
// HTTP (docs/protocol.md): a request to a path with its JSON body, the answer, and the sink that
// takes the rows of a records answer as they are read.

#include "protocol/Value.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace tarvel::protocol {

// Takes the rows of a records answer as they are read, so that no JSON document is built for
// them (in-process: the dataset's loader; HTTP: the server's row writer): the answer's body is
// then an empty object. The values are those the wire carries (fixed-length text padded,
// date-times in the wire form), except that blobs stay bytes. The row vector is refilled for
// every row.
class RowSink
{
public:
    virtual ~RowSink();
    // Once, before the first row.
    virtual void fields(const nlohmann::json &fields) = 0;
    // Returning false stops the reading; the caller then knows why.
    virtual bool row(const std::vector<Value> &values) = 0;
};

struct Request
{
    std::string path;
    std::string bearerToken;
    nlohmann::json body;
    RowSink *rowSink = nullptr; // records calls only
    // In-process, the caller's own body instead of `body`, so that it is not copied.
    const nlohmann::json *bodyView = nullptr;
    // The client's address as the HTTP front trusts it; empty in-process.
    std::string clientAddress = {};
    // When the HTTP front had read the request whole: a records call's time limit counts from
    // then, so that waiting for a worker uses it up. Unset: from the call's start.
    std::chrono::steady_clock::time_point receivedAt = {};

    const nlohmann::json &content() const { return bodyView ? *bodyView : body; }
};

struct Response
{
    int status = 200;
    nlohmann::json body;       // errors: {"error": "message"}
    int retryAfterSeconds = 0; // a refused login: when to try again (HTTP Retry-After)
};

} // namespace tarvel::protocol
