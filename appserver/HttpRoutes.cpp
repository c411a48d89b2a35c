#include "appserver/HttpRoutes.h"

#include "appserver/JsonRowWriter.h"
#include "appserver/RequestJson.h"

#include <cctype>

namespace tarvel::appserver {

using nlohmann::json;

namespace {

std::string dumped(const json &body)
{
    // Text the back end could not vouch for is replaced, never a reason to fail the answer.
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string_view pathOf(std::string_view target)
{
    // Without a '?' find returns npos and substr keeps the whole target. The view points into the
    // caller's text.
    return target.substr(0, target.find('?'));
}

bool isRecordsPath(std::string_view path)
{
    constexpr std::string_view suffix = "/records";
    return path.size() > suffix.size() && path.substr(path.size() - suffix.size()) == suffix;
}

// Hands the answer's text on in pieces once it has grown past what is sent whole.
class StreamedRows : public RowSink
{
public:
    StreamedRows(JsonRowWriter &writer, AnswerStream *stream)
        : m_writer(writer)
        , m_stream(stream)
    {}

    void fields(const json &fields) override { m_writer.fields(fields); }

    bool row(const std::vector<Value> &values) override
    {
        m_writer.row(values);
        const std::size_t due = m_started ? kStreamedPieceBytes : kWholeAnswerBytes;
        if (!m_stream || m_writer.pendingSize() < due)
            return true;
        m_started = true;
        m_broken = !m_stream->send(m_writer.takePending());
        return !m_broken;
    }

    // Once the call has answered: the rest of the text, or the in-band error in place of the
    // answer's end when it failed after its first piece.
    HttpAnswer finish(const Response &response)
    {
        if (!m_broken) {
            const bool whole = response.status == 200;
            m_stream->end(whole ? m_writer.takeAnswer()
                                : m_writer.takeAnswerEndedBy(response.status, messageOf(response)));
        }
        return {200, {}, 0, true};
    }

    bool started() const { return m_started; }

private:
    static std::string messageOf(const Response &response)
    {
        const json &body = response.body;
        if (body.is_object() && body.contains("error") && body["error"].is_string())
            return body["error"];
        return "internal server error";
    }

    JsonRowWriter &m_writer;
    AnswerStream *m_stream;
    bool m_started = false;
    bool m_broken = false;
};

HttpAnswer answerServiceCall(Service &service, std::string_view path, const HttpCall &call,
                             AnswerStream *stream)
{
    const auto deadline = std::chrono::steady_clock::now() + service.limits().maxTime;
    // The body as read and as parsed, for as long as the call runs.
    MemoryShare body(&service.memoryBudget(), deadline);
    try {
        body.hold(MemoryShare::Request, 2 * call.body.size());
    } catch (const RequestError &error) {
        return errorAnswer(error.status(), error.what());
    }
    Request request{std::string(path), bearerToken(call.authorization), {}};
    request.clientAddress = std::string(call.clientAddress);
    request.receivedAt = call.receivedAt;
    std::string repeatedKey;
    switch (parseRequestJson(call.body, request.body, kMaxRequestJsonDepth, &repeatedKey)) {
    case JsonVerdict::Ok:
        break;
    case JsonVerdict::Invalid:
        return errorAnswer(400, "the body is not valid JSON");
    case JsonVerdict::TooDeep:
        return errorAnswer(400, "the body nests arrays and objects deeper than " +
                                    std::to_string(kMaxRequestJsonDepth) + " levels");
    case JsonVerdict::RepeatedKey:
        return errorAnswer(400, "the body names the key \"" + repeatedKey.substr(0, 64) +
                                    "\" twice in one object");
    }
    // A records answer is written row by row as the database reads them.
    JsonRowWriter rows(service.memoryBudget(), deadline);
    StreamedRows streamed(rows, stream);
    if (isRecordsPath(path))
        request.rowSink = &streamed;
    const Response response = service.handle(request);
    if (streamed.started())
        return streamed.finish(response);
    if (response.status == 200 && rows.receivedFields())
        return {200, rows.takeAnswer()};
    return {response.status, dumped(response.body), response.retryAfterSeconds};
}

} // namespace

AnswerStream::~AnswerStream() = default;

// The scheme's name is case-insensitive (RFC 9110).
std::string bearerToken(std::string_view header)
{
    constexpr std::string_view scheme = "bearer";
    if (header.size() <= scheme.size() + 1 || header[scheme.size()] != ' ')
        return {};
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(header[i])) != scheme[i])
            return {};
    const std::size_t token = header.find_first_not_of(' ', scheme.size());
    return token == std::string_view::npos ? std::string() : std::string(header.substr(token));
}

HttpAnswer errorAnswer(int status, const std::string &message)
{
    return {status, dumped({{"error", message}})};
}

bool checksPassword(std::string_view target)
{
    // Cutting the query keeps "/v1/login?x=1" on the login pool.
    const std::string_view path = pathOf(target);
    return path == "/v1/login" || path == "/v1/methods/Login";
}

HttpAnswer answerCall(Service &service, const HttpCall &call, AnswerStream *stream)
{
    try {
        const std::string_view path = pathOf(call.target);
        // A bare "/v1" does not count as versioned and gets 404.
        const bool versioned = path.substr(0, 4) == "/v1/";
        if (call.method == "GET" && path == "/v1/health") { // the database's state too
            const Response response = service.handle({"/v1/health", {}, json::object()});
            return {response.status, dumped(response.body)};
        }
        if (call.method == "POST" && versioned)
            return answerServiceCall(service, path, call, stream);
        if (versioned)
            return errorAnswer(405, "method not allowed: use POST");
        return errorAnswer(404, "unknown path");
    } catch (...) {
        // If a stream's header is already out, the front closes the connection instead of writing
        // this answer.
        return errorAnswer(500, "internal server error");
    }
}

} // namespace tarvel::appserver
