#include "appserver/HttpConnection.h"

#include "appserver/ClientAddress.h"
#include "appserver/HeaderCheck.h"
#include "appserver/HttpRoutes.h"

#include <boost/beast/http.hpp>

#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace tarvel::appserver {

namespace http = beast::http;

namespace {

constexpr std::size_t kHeaderLimit = 16 * 1024;
constexpr std::size_t kFirstRead = 4096;
constexpr std::chrono::seconds kLingerTime{2};
// A streamed answer's worker waits while this much is not yet written, so that a slow client
// slows the reading instead of filling the memory.
constexpr std::size_t kMaxUnsentBytes = 4 * kStreamedPieceBytes;
constexpr std::chrono::milliseconds kStopCheck{100};
// What a client past its address's cap is told to wait: about as long as the header and idle
// deadlines take to free a slot that a stalled connection holds.
constexpr int kCrowdedRetryAfterSeconds = 5;

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// Beast's parser errors, as opposed to the connection ending or timing out.
bool isMalformed(const beast::error_code &error)
{
    static const auto &category = make_error_code(http::error::bad_target).category();
    return error.category() == category && error != http::error::end_of_stream &&
           error != http::error::partial_message;
}

// One client connection: waits for a request (idle timeout), reads it whole under one deadline,
// hands it to a worker and writes the answer. Reading happens on the I/O threads, so a slow
// or idle client holds no worker.
template <class Stream> class Connection : public std::enable_shared_from_this<Connection<Stream>>
{
public:
    // `group`: what the connection counts against (empty: nothing); `crowded`: past its
    // address's cap, answered 503 at once.
    template <class... StreamArgs>
    Connection(HttpServer::Impl &front, std::string group, bool crowded, StreamArgs &&...streamArgs)
        : m_front(front)
        , m_stream(std::forward<StreamArgs>(streamArgs)...)
        , m_group(std::move(group))
        , m_crowded(crowded)
    {}

    ~Connection()
    {
        answered();
        m_front.connectionClosed(m_group, m_crowded);
    }

    void start()
    {
        net::dispatch(m_stream.get_executor(), [self = this->shared_from_this()] {
            if constexpr (kTls) {
                const HttpServerOptions &options = self->m_front.options;
                self->tcp().expires_after(self->m_crowded ? options.headerTimeout
                                                          : options.requestTimeout);
                self->m_stream.async_handshake(net::ssl::stream_base::server,
                                               [self](const beast::error_code &error) {
                                                   if (error)
                                                       return self->close();
                                                   self->begin();
                                               });
            } else {
                self->begin();
            }
        });
    }

private:
    static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

    beast::tcp_stream &tcp() { return beast::get_lowest_layer(m_stream); }

    void begin()
    {
        if (m_crowded)
            return refuseCrowded();
        awaitRequest();
    }

    // Without reading the request: a client past its address's cap gets no slot to send it in.
    void refuseCrowded()
    {
        HttpAnswer answer = errorAnswer(503, "Hay demasiadas conexiones abiertas desde este equipo "
                                             "o su red. Intente de nuevo en unos segundos.");
        answer.retryAfterSeconds = kCrowdedRetryAfterSeconds;
        write(std::move(answer), false);
    }

    void awaitRequest()
    {
        if (m_front.draining)
            return close();
        if (m_buffer.size() > 0)
            return readHeader();
        tcp().expires_after(m_front.options.idleTimeout);
        m_stream.async_read_some(
            m_buffer.prepare(kFirstRead),
            [self = this->shared_from_this()](const beast::error_code &error, std::size_t size) {
                if (error)
                    return self->close(); // idle too long, or the client has gone
                self->m_buffer.commit(size);
                self->readHeader();
            });
    }

    void readHeader()
    {
        // Deadlines from here, however slowly the bytes come: a short one for the header (a
        // client sends it at once), one for the whole request.
        m_requestStarted = std::chrono::steady_clock::now();
        tcp().expires_at(m_requestStarted +
                         std::min(m_front.options.headerTimeout, m_front.options.requestTimeout));
        m_parser.emplace();
        m_parser->header_limit(kHeaderLimit);
        m_parser->body_limit(m_front.options.maxBodyBytes);
        m_headChecked = 0;
        checkHead();
    }

    std::string_view buffered() const
    {
        const auto bytes = m_buffer.data();
        return {static_cast<const char *>(bytes.data()), bytes.size()};
    }

    // The header's bytes are checked as they come (HeaderCheck.h), and parsed once whole.
    void checkHead()
    {
        const std::string_view bytes = buffered();
        const HeadCheck check = checkRequestHead(bytes, m_headChecked);
        if (check.verdict == HeadVerdict::Malformed)
            return refuse(400, "the request is not valid HTTP");
        const bool complete = check.verdict == HeadVerdict::Complete;
        if (complete ? check.length > kHeaderLimit : bytes.size() >= kHeaderLimit)
            return refuse(431, "the request header is too large");
        if (complete)
            return parseHeader();
        m_headChecked = bytes.size();
        m_stream.async_read_some(
            m_buffer.prepare(kFirstRead),
            [self = this->shared_from_this()](const beast::error_code &error, std::size_t size) {
                if (error)
                    return self->close(); // past the header's deadline, or the client has gone
                self->m_buffer.commit(size);
                self->checkHead();
            });
    }

    // The whole header is in the buffer: Beast parses it from there without reading.
    void parseHeader()
    {
        http::async_read_header(
            m_stream, m_buffer, *m_parser,
            [self = this->shared_from_this()](const beast::error_code &error, std::size_t) {
                if (error)
                    return self->refuseUnread(error);
                self->continueToBody();
            });
    }

    void continueToBody()
    {
        const auto &request = m_parser->get();
        if (!beast::iequals(request[http::field::expect], "100-continue"))
            return readBody();
        m_interim.emplace(http::status::continue_, request.version());
        http::async_write(
            m_stream, *m_interim,
            [self = this->shared_from_this()](const beast::error_code &error, std::size_t) {
                if (error)
                    return self->close();
                self->readBody();
            });
    }

    // A read at a time, each under the pause allowed between a body's bytes as well as the
    // request's deadline.
    void readBody()
    {
        if (m_parser->is_done())
            return handOver();
        m_parser->eager(true);
        const HttpServerOptions &options = m_front.options;
        tcp().expires_at(std::min(std::chrono::steady_clock::now() + options.bodyByteTimeout,
                                  m_requestStarted + options.requestTimeout));
        http::async_read_some(
            m_stream, m_buffer, *m_parser,
            [self = this->shared_from_this()](const beast::error_code &error, std::size_t) {
                if (error)
                    return self->refuseUnread(error);
                self->readBody();
            });
    }

    // The request could not be read: an answer where one helps, then the connection closes.
    void refuseUnread(const beast::error_code &error)
    {
        if (error == http::error::body_limit)
            return refuse(413, "the body is too large");
        if (error == http::error::header_limit)
            return refuse(431, "the request header is too large");
        if (isMalformed(error))
            return refuse(400, "the request is not valid HTTP");
        close(); // timed out, closed or reset
    }

    void refuse(int status, const std::string &message)
    {
        m_version = m_parser->is_header_done() ? m_parser->get().version() : 11;
        write(errorAnswer(status, message), false);
    }

    void handOver()
    {
        if (m_front.draining) // unanswered: a proxy sends it to another server
            return close();
        ++m_front.callsUnanswered;
        m_answering = true;
        tcp().expires_never(); // the worker's time is bounded by the call's own limits
        const auto received = std::chrono::steady_clock::now();
        auto request = std::make_shared<http::request<http::string_body>>(m_parser->release());
        m_parser.reset();
        m_version = request->version();
        const bool keepAlive = request->keep_alive();
        const std::string client = clientAddress(peerAddress(), lastForwardedFor(*request),
                                                 m_front.options.trustedProxies);
        auto call = [self = this->shared_from_this(), request, keepAlive, client, received] {
            const auto view = [](beast::string_view text) {
                return std::string_view(text.data(), text.size());
            };
            // Writing counts in a records call's time, as waiting for the worker did: a client
            // that reads too slowly is cut off then, so that it cannot hold the worker.
            Streamer streamer(*self, keepAlive, received + self->m_front.service.limits().maxTime);
            HttpAnswer answer = answerCall(self->m_front.service,
                                           {view(request->method_string()), view(request->target()),
                                            view((*request)[http::field::authorization]),
                                            request->body(), client, received},
                                           self->m_version >= 11 ? &streamer : nullptr);
            if (answer.streamed || (!streamer.sentAny() && self->sendFromWorker(answer, keepAlive)))
                return;
            self->answerFromIo(std::move(answer), keepAlive);
        };
        if (checksPassword(std::string_view(request->target().data(), request->target().size())))
            return m_front.logins->post(std::move(call));
        const std::string token =
            bearerToken(std::string_view((*request)[http::field::authorization].data(),
                                         (*request)[http::field::authorization].size()));
        auto expired = [self = this->shared_from_this(), keepAlive] {
            const Response timedOut = self->m_front.service.timeLimitAnswer();
            self->answerFromIo(errorAnswer(timedOut.status, timedOut.body.value("error", "")),
                               keepAlive);
        };
        if (!m_front.calls->submit(callOwner(token), received + m_front.service.limits().maxTime,
                                   std::move(call), std::move(expired)))
            write(queueFullAnswer(), keepAlive);
    }

    // Whose call it is for the fair queue: a session's user as the service knows it, or the
    // session on its own until a call has confirmed it.
    CallOwner callOwner(const std::string &token) const
    {
        if (token.empty())
            return {};
        const std::optional<std::string> user = m_front.service.sessionUser(token);
        return {user ? "user:" + *user : "session:" + token, token};
    }

    // The user's queue is full: by the end of the time limit every call now queued has run or
    // timed out.
    HttpAnswer queueFullAnswer() const
    {
        HttpAnswer answer = errorAnswer(429, "Hay demasiadas consultas de este usuario en espera; "
                                             "intente de nuevo en unos segundos.");
        const auto limit =
            std::chrono::ceil<std::chrono::seconds>(m_front.service.limits().maxTime);
        answer.retryAfterSeconds = static_cast<int>(std::max<long long>(limit.count(), 1));
        return answer;
    }

    // From a worker or the queue's timer: the answer goes out on the I/O side.
    void answerFromIo(HttpAnswer answer, bool keepAlive)
    {
        net::post(m_stream.get_executor(), [self = this->shared_from_this(),
                                            answer = std::move(answer), keepAlive]() mutable {
            if (self->m_streamHeader) // a stream broken off by a fault
                return self->close();
            self->write(std::move(answer), keepAlive);
        });
    }

    // The worker's side of a streamed answer.
    class Streamer : public AnswerStream
    {
    public:
        Streamer(Connection &connection, bool keepAlive,
                 std::chrono::steady_clock::time_point deadline)
            : m_connection(connection)
            , m_keepAlive(keepAlive)
            , m_deadline(deadline)
        {}
        bool send(std::string piece) override
        {
            m_sentAny = true;
            return m_connection.queuePiece(std::move(piece), false, m_keepAlive, m_deadline);
        }
        void end(std::string last) override
        {
            m_sentAny = true;
            m_connection.queuePiece(std::move(last), true, m_keepAlive, m_deadline);
        }
        bool sentAny() const { return m_sentAny; }

    private:
        Connection &m_connection;
        bool m_sentAny = false;
        bool m_keepAlive;
        std::chrono::steady_clock::time_point m_deadline;
    };

    // On the worker: waits while too much is unsent, then hands the piece to the I/O side.
    bool queuePiece(std::string piece, bool last, bool keepAlive,
                    std::chrono::steady_clock::time_point deadline)
    {
        {
            std::unique_lock lock(m_unsentMutex);
            while (!m_streamBroken && m_unsentBytes >= kMaxUnsentBytes) {
                if (m_front.stopping)
                    return false;
                if (std::chrono::steady_clock::now() >= deadline) {
                    m_streamBroken = true;
                    net::post(m_stream.get_executor(),
                              [self = this->shared_from_this()] { self->close(); });
                    return false;
                }
                m_unsentWritten.wait_for(lock, kStopCheck);
            }
            if (m_streamBroken)
                return false;
            m_unsentBytes += piece.size();
        }
        net::post(m_stream.get_executor(), [self = this->shared_from_this(),
                                            piece = std::move(piece), last, keepAlive]() mutable {
            self->m_streamKeepAlive = keepAlive;
            self->m_pieces.push_back({std::move(piece), last});
            self->writeNextPiece();
        });
        return true;
    }

    // On the I/O side: the status line first, then each piece as one chunk, then the end.
    void writeNextPiece()
    {
        if (m_writingPiece)
            return;
        m_writingPiece = true;
        tcp().expires_after(m_front.options.writeTimeout);
        if (!m_streamHeader) {
            m_streamHeader.emplace(http::status::ok, m_version);
            m_streamHeader->set(http::field::content_type, "application/json");
            m_streamHeader->keep_alive(m_streamKeepAlive);
            m_streamHeader->chunked(true);
            m_headerWriter.emplace(*m_streamHeader);
            http::async_write_header(
                m_stream, *m_headerWriter,
                [self = this->shared_from_this()](const beast::error_code &error, std::size_t) {
                    if (error)
                        return self->breakStream();
                    self->m_writingPiece = false;
                    self->writeNextPiece();
                });
            return;
        }
        if (m_pieces.empty()) {
            m_writingPiece = false;
            return;
        }
        const auto written = [self = this->shared_from_this()](const beast::error_code &error,
                                                               std::size_t) {
            self->pieceWritten(error);
        };
        const std::string &text = m_pieces.front().text;
        if (text.empty()) // an empty chunk would read as the end
            pieceWritten({});
        else
            net::async_write(m_stream, http::make_chunk(net::buffer(text)), written);
    }

    void pieceWritten(const beast::error_code &error)
    {
        if (error)
            return breakStream();
        const Piece done = std::move(m_pieces.front());
        m_pieces.pop_front();
        {
            std::lock_guard lock(m_unsentMutex);
            m_unsentBytes -= std::min(m_unsentBytes, done.text.size());
        }
        m_unsentWritten.notify_all();
        if (!done.last) {
            m_writingPiece = false;
            return writeNextPiece();
        }
        net::async_write(
            m_stream, http::make_chunk_last(),
            [self = this->shared_from_this()](const beast::error_code &failed, std::size_t) {
                if (failed)
                    return self->breakStream();
                self->streamEnded();
            });
    }

    void streamEnded()
    {
        answered();
        const bool keep = m_streamHeader->keep_alive();
        m_headerWriter.reset();
        m_streamHeader.reset();
        m_writingPiece = false;
        if (!keep)
            return finish();
        awaitRequest();
    }

    // The client stopped reading, or went: the worker stops reading rows.
    void breakStream()
    {
        {
            std::lock_guard lock(m_unsentMutex);
            m_streamBroken = true;
        }
        m_unsentWritten.notify_all();
        close();
    }

    void write(HttpAnswer answer, bool keepAlive)
    {
        prepareAnswer(std::move(answer), keepAlive);
        writeRestOfAnswer();
    }

    void prepareAnswer(HttpAnswer answer, bool keepAlive)
    {
        m_response.emplace();
        m_response->version(m_version);
        m_response->result(static_cast<unsigned>(answer.status));
        m_response->set(http::field::content_type, "application/json");
        if (answer.retryAfterSeconds > 0)
            m_response->set(http::field::retry_after, std::to_string(answer.retryAfterSeconds));
        m_response->body() = std::move(answer.body);
        m_response->keep_alive(keepAlive);
        m_response->prepare_payload();
        m_serializer.emplace(*m_response);
    }

    void writeRestOfAnswer()
    {
        tcp().expires_after(m_front.options.writeTimeout);
        http::async_write(
            m_stream, *m_serializer,
            [self = this->shared_from_this()](const beast::error_code &error, std::size_t) {
                self->answerWritten(error);
            });
    }

    void answerWritten(const beast::error_code &error)
    {
        answered();
        if (error)
            return close();
        const bool keep = m_response->keep_alive();
        m_serializer.reset();
        m_response.reset();
        if (!keep)
            return finish();
        awaitRequest();
    }

    // On the worker, while the I/O side leaves the connection alone: a plain connection's
    // answer goes out as far as the socket takes it at once, without first waking an I/O
    // thread; what is left, under the write timeout, and the wait for the next request go back
    // to the I/O side.
    bool sendFromWorker(HttpAnswer &answer, bool keepAlive)
    {
        if constexpr (kTls) {
            return false;
        } else {
            prepareAnswer(std::move(answer), keepAlive);
            const Sent sent = sendWhatTheSocketTakes();
            net::post(m_stream.get_executor(), [self = this->shared_from_this(), sent] {
                if (sent == Sent::Failed)
                    return self->close();
                if (sent == Sent::Part)
                    return self->writeRestOfAnswer();
                self->answerWritten({});
            });
            return true;
        }
    }

    enum class Sent { Whole, Part, Failed };

    Sent sendWhatTheSocketTakes()
    {
        const int socket = tcp().socket().native_handle();
        while (!m_serializer->is_done()) {
            beast::error_code error;
            ssize_t written = 0;
            int failure = 0;
            m_serializer->next(error, [&](beast::error_code &, const auto &buffers) {
                std::array<iovec, 16> pieces{};
                std::size_t count = 0;
                for (auto it = net::buffer_sequence_begin(buffers);
                     it != net::buffer_sequence_end(buffers) && count < pieces.size(); ++it) {
                    const net::const_buffer piece = *it;
                    pieces[count++] = {const_cast<void *>(piece.data()), piece.size()};
                }
                msghdr message{};
                message.msg_iov = pieces.data();
                message.msg_iovlen = count;
                written = ::sendmsg(socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
                failure = written < 0 ? errno : 0;
            });
            if (error)
                return Sent::Failed;
            if (written <= 0) {
                const bool later =
                    written == 0 || failure == EAGAIN || failure == EWOULDBLOCK || failure == EINTR;
                return later ? Sent::Part : Sent::Failed;
            }
            m_serializer->consume(static_cast<std::size_t>(written));
        }
        return Sent::Whole;
    }

    // Ends the connection after its last answer. What the client still sends (the rest of a
    // refused body) is read and dropped for a moment: closing with unread bytes would reset
    // the connection and could destroy the answer before the client reads it.
    void finish()
    {
        tcp().expires_after(kLingerTime);
        if constexpr (kTls) {
            m_stream.async_shutdown(
                [self = this->shared_from_this()](const beast::error_code &) { self->close(); });
        } else {
            beast::error_code ignored;
            tcp().socket().shutdown(tcp::socket::shutdown_send, ignored);
            drain();
        }
    }

    void drain()
    {
        tcp().async_read_some(
            net::buffer(m_drained),
            [self = this->shared_from_this()](const beast::error_code &error, std::size_t) {
                if (error)
                    return self->close();
                self->drain();
            });
    }

    void close() { tcp().close(); }

    // The call handed over is answered, or its connection is gone.
    void answered()
    {
        if (m_answering) {
            m_answering = false;
            --m_front.callsUnanswered;
        }
    }

    std::string peerAddress()
    {
        beast::error_code error;
        const tcp::endpoint peer = tcp().socket().remote_endpoint(error);
        return error ? std::string() : peer.address().to_string();
    }

    // The last X-Forwarded-For header: a proxy adds its own after any the client sent.
    static std::string lastForwardedFor(const http::request<http::string_body> &request)
    {
        std::string last;
        const auto range = request.equal_range("X-Forwarded-For");
        for (auto field = range.first; field != range.second; ++field)
            last = std::string(field->value());
        return last;
    }

    HttpServer::Impl &m_front;
    Stream m_stream;
    const std::string m_group;
    const bool m_crowded;
    beast::flat_buffer m_buffer;
    std::size_t m_headChecked = 0; // of the buffered header, found incomplete and sound so far
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::optional<http::response<http::empty_body>> m_interim;
    std::optional<http::response<http::string_body>> m_response;
    std::optional<http::response_serializer<http::string_body>> m_serializer;
    std::chrono::steady_clock::time_point m_requestStarted;
    unsigned m_version = 11;
    // A streamed answer: the worker's pieces wait here for the I/O side (on its strand).
    struct Piece
    {
        std::string text;
        bool last = false;
    };
    std::deque<Piece> m_pieces;
    bool m_writingPiece = false;
    bool m_streamKeepAlive = true;
    std::optional<http::response<http::empty_body>> m_streamHeader;
    std::optional<http::response_serializer<http::empty_body>> m_headerWriter;
    // Shared by the worker and the I/O side.
    std::mutex m_unsentMutex;
    std::condition_variable m_unsentWritten;
    std::size_t m_unsentBytes = 0;
    bool m_streamBroken = false;
    std::array<char, 4096> m_drained;
    bool m_answering = false; // on the I/O side, and in the destructor
};

} // namespace

void startConnection(HttpServer::Impl &front, tcp::socket socket, std::string group, bool crowded)
{
    if (front.tls)
        std::make_shared<Connection<TlsStream>>(front, std::move(group), crowded, std::move(socket),
                                                *front.tls)
            ->start();
    else
        std::make_shared<Connection<PlainStream>>(front, std::move(group), crowded,
                                                  std::move(socket))
            ->start();
}

} // namespace tarvel::appserver
