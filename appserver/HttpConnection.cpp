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
        : front_(front)
        , stream_(std::forward<StreamArgs>(streamArgs)...)
        , group_(std::move(group))
        , crowded_(crowded)
    {}

    ~Connection()
    {
        answered();
        front_.connectionClosed(group_, crowded_);
    }

    void start()
    {
        net::dispatch(stream_.get_executor(), [self = this->shared_from_this()] {
            if constexpr (kTls) {
                const HttpServerOptions &options = self->front_.options;
                self->tcp().expires_after(self->crowded_ ? options.headerTimeout
                                                         : options.requestTimeout);
                self->stream_.async_handshake(net::ssl::stream_base::server,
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

    beast::tcp_stream &tcp() { return beast::get_lowest_layer(stream_); }

    void begin()
    {
        if (crowded_)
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
        if (front_.draining)
            return close();
        if (buffer_.size() > 0)
            return readHeader();
        tcp().expires_after(front_.options.idleTimeout);
        stream_.async_read_some(
            buffer_.prepare(kFirstRead),
            [self = this->shared_from_this()](const beast::error_code &error, std::size_t size) {
                if (error)
                    return self->close(); // idle too long, or the client has gone
                self->buffer_.commit(size);
                self->readHeader();
            });
    }

    void readHeader()
    {
        // Deadlines from here, however slowly the bytes come: a short one for the header (a
        // client sends it at once), one for the whole request.
        requestStarted_ = std::chrono::steady_clock::now();
        tcp().expires_at(requestStarted_ +
                         std::min(front_.options.headerTimeout, front_.options.requestTimeout));
        parser_.emplace();
        parser_->header_limit(kHeaderLimit);
        parser_->body_limit(front_.options.maxBodyBytes);
        headChecked_ = 0;
        checkHead();
    }

    std::string_view buffered() const
    {
        const auto bytes = buffer_.data();
        return {static_cast<const char *>(bytes.data()), bytes.size()};
    }

    // The header's bytes are checked as they come (HeaderCheck.h), and parsed once whole.
    void checkHead()
    {
        const std::string_view bytes = buffered();
        const HeadCheck check = checkRequestHead(bytes, headChecked_);
        if (check.verdict == HeadVerdict::Malformed)
            return refuse(400, "the request is not valid HTTP");
        const bool complete = check.verdict == HeadVerdict::Complete;
        if (complete ? check.length > kHeaderLimit : bytes.size() >= kHeaderLimit)
            return refuse(431, "the request header is too large");
        if (complete)
            return parseHeader();
        headChecked_ = bytes.size();
        stream_.async_read_some(
            buffer_.prepare(kFirstRead),
            [self = this->shared_from_this()](const beast::error_code &error, std::size_t size) {
                if (error)
                    return self->close(); // past the header's deadline, or the client has gone
                self->buffer_.commit(size);
                self->checkHead();
            });
    }

    // The whole header is in the buffer: Beast parses it from there without reading.
    void parseHeader()
    {
        http::async_read_header(
            stream_, buffer_, *parser_,
            [self = this->shared_from_this()](const beast::error_code &error, std::size_t) {
                if (error)
                    return self->refuseUnread(error);
                self->continueToBody();
            });
    }

    void continueToBody()
    {
        const auto &request = parser_->get();
        if (!beast::iequals(request[http::field::expect], "100-continue"))
            return readBody();
        interim_.emplace(http::status::continue_, request.version());
        http::async_write(
            stream_, *interim_,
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
        if (parser_->is_done())
            return handOver();
        parser_->eager(true);
        const HttpServerOptions &options = front_.options;
        tcp().expires_at(std::min(std::chrono::steady_clock::now() + options.bodyByteTimeout,
                                  requestStarted_ + options.requestTimeout));
        http::async_read_some(
            stream_, buffer_, *parser_,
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
        version_ = parser_->is_header_done() ? parser_->get().version() : 11;
        write(errorAnswer(status, message), false);
    }

    void handOver()
    {
        if (front_.draining) // unanswered: a proxy sends it to another server
            return close();
        ++front_.callsUnanswered;
        answering_ = true;
        tcp().expires_never(); // the worker's time is bounded by the call's own limits
        const auto received = std::chrono::steady_clock::now();
        auto request = std::make_shared<http::request<http::string_body>>(parser_->release());
        parser_.reset();
        version_ = request->version();
        const bool keepAlive = request->keep_alive();
        const std::string client =
            clientAddress(peerAddress(), lastForwardedFor(*request), front_.options.trustedProxies);
        auto call = [self = this->shared_from_this(), request, keepAlive, client, received] {
            const auto view = [](beast::string_view text) {
                return std::string_view(text.data(), text.size());
            };
            // Writing counts in a records call's time, as waiting for the worker did: a client
            // that reads too slowly is cut off then, so that it cannot hold the worker.
            Streamer streamer(*self, keepAlive, received + self->front_.service.limits().maxTime);
            HttpAnswer answer = answerCall(self->front_.service,
                                           {view(request->method_string()), view(request->target()),
                                            view((*request)[http::field::authorization]),
                                            request->body(), client, received},
                                           self->version_ >= 11 ? &streamer : nullptr);
            if (answer.streamed || (!streamer.sentAny() && self->sendFromWorker(answer, keepAlive)))
                return;
            self->answerFromIo(std::move(answer), keepAlive);
        };
        if (checksPassword(std::string_view(request->target().data(), request->target().size())))
            return front_.logins->post(std::move(call));
        const std::string token =
            bearerToken(std::string_view((*request)[http::field::authorization].data(),
                                         (*request)[http::field::authorization].size()));
        auto expired = [self = this->shared_from_this(), keepAlive] {
            const Response timedOut = self->front_.service.timeLimitAnswer();
            self->answerFromIo(errorAnswer(timedOut.status, timedOut.body.value("error", "")),
                               keepAlive);
        };
        if (!front_.calls->submit(callOwner(token), received + front_.service.limits().maxTime,
                                  std::move(call), std::move(expired)))
            write(queueFullAnswer(), keepAlive);
    }

    // Whose call it is for the fair queue: a session's user as the service knows it, or the
    // session on its own until a call has confirmed it.
    CallOwner callOwner(const std::string &token) const
    {
        if (token.empty())
            return {};
        const std::optional<std::string> user = front_.service.sessionUser(token);
        return {user ? "user:" + *user : "session:" + token, token};
    }

    // The user's queue is full: by the end of the time limit every call now queued has run or
    // timed out.
    HttpAnswer queueFullAnswer() const
    {
        HttpAnswer answer = errorAnswer(429, "Hay demasiadas consultas de este usuario en espera; "
                                             "intente de nuevo en unos segundos.");
        const auto limit = std::chrono::ceil<std::chrono::seconds>(front_.service.limits().maxTime);
        answer.retryAfterSeconds = static_cast<int>(std::max<long long>(limit.count(), 1));
        return answer;
    }

    // From a worker or the queue's timer: the answer goes out on the I/O side.
    void answerFromIo(HttpAnswer answer, bool keepAlive)
    {
        net::post(stream_.get_executor(), [self = this->shared_from_this(),
                                           answer = std::move(answer), keepAlive]() mutable {
            if (self->streamHeader_) // a stream broken off by a fault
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
            : connection_(connection)
            , keepAlive_(keepAlive)
            , deadline_(deadline)
        {}
        bool send(std::string piece) override
        {
            sentAny_ = true;
            return connection_.queuePiece(std::move(piece), false, keepAlive_, deadline_);
        }
        void end(std::string last) override
        {
            sentAny_ = true;
            connection_.queuePiece(std::move(last), true, keepAlive_, deadline_);
        }
        bool sentAny() const { return sentAny_; }

    private:
        Connection &connection_;
        bool sentAny_ = false;
        bool keepAlive_;
        std::chrono::steady_clock::time_point deadline_;
    };

    // On the worker: waits while too much is unsent, then hands the piece to the I/O side.
    bool queuePiece(std::string piece, bool last, bool keepAlive,
                    std::chrono::steady_clock::time_point deadline)
    {
        {
            std::unique_lock lock(unsentMutex_);
            while (!streamBroken_ && unsentBytes_ >= kMaxUnsentBytes) {
                if (front_.stopping)
                    return false;
                if (std::chrono::steady_clock::now() >= deadline) {
                    streamBroken_ = true;
                    net::post(stream_.get_executor(),
                              [self = this->shared_from_this()] { self->close(); });
                    return false;
                }
                unsentWritten_.wait_for(lock, kStopCheck);
            }
            if (streamBroken_)
                return false;
            unsentBytes_ += piece.size();
        }
        net::post(stream_.get_executor(), [self = this->shared_from_this(),
                                           piece = std::move(piece), last, keepAlive]() mutable {
            self->streamKeepAlive_ = keepAlive;
            self->pieces_.push_back({std::move(piece), last});
            self->writeNextPiece();
        });
        return true;
    }

    // On the I/O side: the status line first, then each piece as one chunk, then the end.
    void writeNextPiece()
    {
        if (writingPiece_)
            return;
        writingPiece_ = true;
        tcp().expires_after(front_.options.writeTimeout);
        if (!streamHeader_) {
            streamHeader_.emplace(http::status::ok, version_);
            streamHeader_->set(http::field::content_type, "application/json");
            streamHeader_->keep_alive(streamKeepAlive_);
            streamHeader_->chunked(true);
            headerWriter_.emplace(*streamHeader_);
            http::async_write_header(
                stream_, *headerWriter_,
                [self = this->shared_from_this()](const beast::error_code &error, std::size_t) {
                    if (error)
                        return self->breakStream();
                    self->writingPiece_ = false;
                    self->writeNextPiece();
                });
            return;
        }
        if (pieces_.empty()) {
            writingPiece_ = false;
            return;
        }
        const auto written = [self = this->shared_from_this()](const beast::error_code &error,
                                                               std::size_t) {
            self->pieceWritten(error);
        };
        const std::string &text = pieces_.front().text;
        if (text.empty()) // an empty chunk would read as the end
            pieceWritten({});
        else
            net::async_write(stream_, http::make_chunk(net::buffer(text)), written);
    }

    void pieceWritten(const beast::error_code &error)
    {
        if (error)
            return breakStream();
        const Piece done = std::move(pieces_.front());
        pieces_.pop_front();
        {
            std::lock_guard lock(unsentMutex_);
            unsentBytes_ -= std::min(unsentBytes_, done.text.size());
        }
        unsentWritten_.notify_all();
        if (!done.last) {
            writingPiece_ = false;
            return writeNextPiece();
        }
        net::async_write(
            stream_, http::make_chunk_last(),
            [self = this->shared_from_this()](const beast::error_code &failed, std::size_t) {
                if (failed)
                    return self->breakStream();
                self->streamEnded();
            });
    }

    void streamEnded()
    {
        answered();
        const bool keep = streamHeader_->keep_alive();
        headerWriter_.reset();
        streamHeader_.reset();
        writingPiece_ = false;
        if (!keep)
            return finish();
        awaitRequest();
    }

    // The client stopped reading, or went: the worker stops reading rows.
    void breakStream()
    {
        {
            std::lock_guard lock(unsentMutex_);
            streamBroken_ = true;
        }
        unsentWritten_.notify_all();
        close();
    }

    void write(HttpAnswer answer, bool keepAlive)
    {
        prepareAnswer(std::move(answer), keepAlive);
        writeRestOfAnswer();
    }

    void prepareAnswer(HttpAnswer answer, bool keepAlive)
    {
        response_.emplace();
        response_->version(version_);
        response_->result(static_cast<unsigned>(answer.status));
        response_->set(http::field::content_type, "application/json");
        if (answer.retryAfterSeconds > 0)
            response_->set(http::field::retry_after, std::to_string(answer.retryAfterSeconds));
        response_->body() = std::move(answer.body);
        response_->keep_alive(keepAlive);
        response_->prepare_payload();
        serializer_.emplace(*response_);
    }

    void writeRestOfAnswer()
    {
        tcp().expires_after(front_.options.writeTimeout);
        http::async_write(
            stream_, *serializer_,
            [self = this->shared_from_this()](const beast::error_code &error, std::size_t) {
                self->answerWritten(error);
            });
    }

    void answerWritten(const beast::error_code &error)
    {
        answered();
        if (error)
            return close();
        const bool keep = response_->keep_alive();
        serializer_.reset();
        response_.reset();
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
            net::post(stream_.get_executor(), [self = this->shared_from_this(), sent] {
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
        while (!serializer_->is_done()) {
            beast::error_code error;
            ssize_t written = 0;
            int failure = 0;
            serializer_->next(error, [&](beast::error_code &, const auto &buffers) {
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
            serializer_->consume(static_cast<std::size_t>(written));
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
            stream_.async_shutdown(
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
            net::buffer(drained_),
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
        if (answering_) {
            answering_ = false;
            --front_.callsUnanswered;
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

    HttpServer::Impl &front_;
    Stream stream_;
    const std::string group_;
    const bool crowded_;
    beast::flat_buffer buffer_;
    std::size_t headChecked_ = 0; // of the buffered header, found incomplete and sound so far
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<http::response<http::empty_body>> interim_;
    std::optional<http::response<http::string_body>> response_;
    std::optional<http::response_serializer<http::string_body>> serializer_;
    std::chrono::steady_clock::time_point requestStarted_;
    unsigned version_ = 11;
    // A streamed answer: the worker's pieces wait here for the I/O side (on its strand).
    struct Piece
    {
        std::string text;
        bool last = false;
    };
    std::deque<Piece> pieces_;
    bool writingPiece_ = false;
    bool streamKeepAlive_ = true;
    std::optional<http::response<http::empty_body>> streamHeader_;
    std::optional<http::response_serializer<http::empty_body>> headerWriter_;
    // Shared by the worker and the I/O side.
    std::mutex unsentMutex_;
    std::condition_variable unsentWritten_;
    std::size_t unsentBytes_ = 0;
    bool streamBroken_ = false;
    std::array<char, 4096> drained_;
    bool answering_ = false; // on the I/O side, and in the destructor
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
