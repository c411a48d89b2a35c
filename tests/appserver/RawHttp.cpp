#include "RawHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace tarvel::appserver::test {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as waiting forever. After the deadline it
// is 0, which still picks up data that has already arrived.
int millisecondsUntil(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Starts at the first line break, which skips the status line, and compares the first 15
// characters of each header line in lower case. Without the header the length is 0, so the answer
// counts as complete with an empty body.
std::size_t contentLength(const std::string &head)
{
    for (std::size_t at = head.find("\r\n"); at != std::string::npos;
         at = head.find("\r\n", at + 2)) {
        constexpr std::string_view name = "content-length:";
        std::string line = head.substr(at + 2, name.size());
        for (char &c : line)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (line == name)
            return std::stoul(head.substr(at + 2 + name.size()));
    }
    return 0;
}

} // namespace

RawConnection::RawConnection(int port, const char *from)
{
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in own{};
    own.sin_family = AF_INET;
    const bool named = inet_pton(AF_INET, from, &own.sin_addr) == 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd < 0 || !named || bind(m_fd, reinterpret_cast<sockaddr *>(&own), sizeof own) != 0 ||
        connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        if (m_fd >= 0)
            close(m_fd);
        throw std::runtime_error(std::string("cannot connect from ") + from +
                                 " to 127.0.0.1:" + std::to_string(port));
    }
}

RawConnection::~RawConnection()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool RawConnection::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

RawAnswer RawConnection::readAnswer(std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    char buffer[65536];
    for (;;) {
        const std::size_t headEnd = m_received.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            const std::string head = m_received.substr(0, headEnd);
            const std::size_t length = contentLength(head);
            if (m_received.size() >= headEnd + 4 + length) {
                RawAnswer answer;
                std::sscanf(head.c_str(), "HTTP/%*d.%*d %d", &answer.status);
                answer.head = head;
                answer.body = m_received.substr(headEnd + 4, length);
                m_received.erase(0, headEnd + 4 + length);
                return answer;
            }
        }
        pollfd wait{m_fd, POLLIN, 0};
        if (poll(&wait, 1, millisecondsUntil(deadline)) <= 0)
            return {};
        const ssize_t got = recv(m_fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return {};
        m_received.append(buffer, static_cast<std::size_t>(got));
    }
}

bool RawConnection::headWithin(std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    char buffer[4096];
    while (m_received.find("\r\n\r\n") == std::string::npos) {
        pollfd wait{m_fd, POLLIN, 0};
        if (poll(&wait, 1, millisecondsUntil(deadline)) <= 0)
            return false;
        const ssize_t got = recv(m_fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        m_received.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

bool RawConnection::closedWithin(std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    char buffer[4096];
    for (;;) {
        pollfd wait{m_fd, POLLIN, 0};
        if (poll(&wait, 1, millisecondsUntil(deadline)) <= 0)
            return false;
        if (recv(m_fd, buffer, sizeof buffer, 0) <= 0)
            return true;
    }
}

RawAnswer rawPost(int port, const std::string &path, const std::string &token,
                  const std::string &body, bool chunked)
{
    RawConnection connection(port);
    std::string head =
        "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + "Content-Type: application/json\r\n";
    if (!token.empty())
        head += "Authorization: Bearer " + token + "\r\n";
    head += chunked ? std::string("Transfer-Encoding: chunked\r\n")
                    : "Content-Length: " + std::to_string(body.size()) + "\r\n";
    connection.send(head + "\r\n");
    constexpr std::size_t kChunk = 64 * 1024;
    bool open = true;
    // A failed send stops the upload but not the function: the server may have answered before
    // reading the whole body, and that answer is still read below.
    for (std::size_t at = 0; open && at < body.size(); at += kChunk) {
        const std::string_view piece = std::string_view(body).substr(at, kChunk);
        if (chunked) {
            // Chunk sizes are hexadecimal, so a full piece of 65536 bytes is announced as "10000".
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            open = connection.send(size) && connection.send(piece) && connection.send("\r\n");
        } else {
            open = connection.send(piece);
        }
    }
    // The chunk of size zero ends the body; an empty body consists of it alone.
    if (open && chunked)
        connection.send("0\r\n\r\n");
    return connection.readAnswer(std::chrono::seconds(60));
}

} // namespace tarvel::appserver::test
