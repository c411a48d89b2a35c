// One address that holds many connections (idle, or stalling its body or header) against a
// normal client on another address: how long the normal client's calls take. The crowd's
// connections are opened again whenever the server cuts them, so the pressure stays.
// Usage: CrowdBench PORT MODE SOCKETS SECONDS [CROWD_ADDRESS]
//   MODE: idle | body | header; CROWD_ADDRESS: 127.0.0.2 by default; the normal client is 127.0.0.1
// Prints one line: calls, failures, p50 / p99 / max in ms, refusals the crowd received (503).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int connectFrom(const char *from, int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in own{};
    own.sin_family = AF_INET;
    inet_pton(AF_INET, from, &own.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&own), sizeof own) != 0 ||
        connect(fd, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

std::string openingOf(const std::string &mode)
{
    if (mode == "body")
        return "POST /v1/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
               "Content-Length: 1000\r\n\r\n{\"user\": \"DE";
    if (mode == "header")
        return "POST /v1/login HTTP/1.1\r\nHost: x\r\n";
    return {};
}

// The crowd: SOCKETS connections, each opened again once the server ends it.
void crowd(int port, const char *from, const std::string &mode, int sockets,
           const std::atomic<bool> &running, std::atomic<long> &refused)
{
    const std::string opening = openingOf(mode);
    std::vector<pollfd> fds;
    const auto open = [&] {
        const int fd = connectFrom(from, port);
        if (fd >= 0 && !opening.empty())
            send(fd, opening.data(), opening.size(), MSG_NOSIGNAL);
        return fd;
    };
    for (int i = 0; i < sockets; ++i)
        fds.push_back({open(), POLLIN, 0});
    char buffer[4096];
    while (running) {
        poll(fds.data(), fds.size(), 50);
        for (pollfd &entry : fds) {
            if (entry.fd < 0) {
                entry.fd = open();
                continue;
            }
            if (!(entry.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t got = recv(entry.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0 && std::strncmp(buffer, "HTTP/1.1 503", 12) == 0)
                ++refused;
            if (got <= 0 || std::strncmp(buffer, "HTTP/1.1 503", 12) == 0) {
                close(entry.fd);
                entry.fd = open();
            }
            entry.revents = 0;
        }
    }
    for (const pollfd &entry : fds)
        if (entry.fd >= 0)
            close(entry.fd);
}

// One call of the normal client on a connection of its own: GET /v1/health, answered 200.
bool normalCall(int port, std::chrono::milliseconds limit)
{
    const int fd = connectFrom("127.0.0.1", port);
    if (fd < 0)
        return false;
    const std::string request = "GET /v1/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    const auto deadline = Clock::now() + limit;
    while (answer.find("\r\n\r\n") == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd wait{fd, POLLIN, 0};
        if (left <= 0 || poll(&wait, 1, static_cast<int>(left)) <= 0)
            break;
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return answer.rfind("HTTP/1.1 200", 0) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: CrowdBench PORT idle|body|header SOCKETS SECONDS [FROM]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string mode = argv[2];
    const int sockets = std::atoi(argv[3]);
    const int seconds = std::atoi(argv[4]);
    const char *from = argc > 5 ? argv[5] : "127.0.0.2";
    std::atomic<bool> running = true;
    std::atomic<long> refused = 0;
    std::thread crowding(crowd, port, from, mode, sockets, std::cref(running), std::ref(refused));
    std::this_thread::sleep_for(std::chrono::seconds(1)); // the crowd in place first

    std::vector<double> milliseconds;
    int failures = 0;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        const auto started = Clock::now();
        const bool served = normalCall(port, std::chrono::seconds(35));
        const std::chrono::duration<double, std::milli> took = Clock::now() - started;
        if (served)
            milliseconds.push_back(took.count());
        else
            ++failures;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    running = false;
    crowding.join();
    std::sort(milliseconds.begin(), milliseconds.end());
    const auto at = [&](double share) {
        if (milliseconds.empty())
            return 0.0;
        return milliseconds[std::min(milliseconds.size() - 1,
                                     static_cast<std::size_t>(share * milliseconds.size()))];
    };
    std::printf("%-6s %5d sockets from %s: %zu calls served, %d failed; p50 %.1f ms, p99 %.1f ms, "
                "max %.1f ms; crowd refused 503 %ld times\n",
                mode.c_str(), sockets, from, milliseconds.size(), failures, at(0.5), at(0.99),
                milliseconds.empty() ? 0.0 : milliseconds.back(), refused.load());
    return 0;
}
