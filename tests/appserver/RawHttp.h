#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace tarvel::appserver::test {

struct RawAnswer
{
    int status = 0;   // 0: the connection ended before a whole answer came
    std::string head; // the status line and header fields
    std::string body;
};

// A bare TCP connection to the server on loopback, for what a well-behaved client library
// would not send: chunked floods, header lines one at a time, silence.
class RawConnection
{
public:
    // From `from` (a loopback address other than 127.0.0.1 stands for another client);
    // throws std::runtime_error when it cannot connect.
    explicit RawConnection(int port, const char *from = "127.0.0.1");
    ~RawConnection();
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    // False once the server has closed or reset the connection.
    bool send(std::string_view bytes);
    // One answer (its body by Content-Length), waiting at most `limit`.
    RawAnswer readAnswer(std::chrono::milliseconds limit);
    // Whether an answer's head arrives within `limit`: the server has begun to answer. What
    // arrived stays for readAnswer.
    bool headWithin(std::chrono::milliseconds limit);
    // Whether the server ends the connection within `limit`; what it sends meanwhile is dropped.
    bool closedWithin(std::chrono::milliseconds limit);

private:
    int m_fd = -1;
    std::string m_received;
};

// POST with a JSON body, as a whole (Content-Length) or in 64 KiB chunks
// (Transfer-Encoding: chunked); the answer, or status 0 when none came within 60 s.
RawAnswer rawPost(int port, const std::string &path, const std::string &token,
                  const std::string &body, bool chunked);

} // namespace tarvel::appserver::test
