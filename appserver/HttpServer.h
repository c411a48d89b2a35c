#pragma once

#include "TarvelAppServiceExport.h"

#include "appserver/FairQueue.h"
#include "appserver/Service.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tarvel::appserver {

struct TARVEL_APPSERVICE_EXPORT HttpServerOptions
{
    std::string host = "127.0.0.1";
    int port = 0;     // 0: any free port
    int threads = 16; // workers that run the calls, each with its own database connection
    // Calls of one session, and of all one user's sessions, run at once; more wait in a queue
    // shared out between users in turn, up to maxQueuedPerUser calls of a user (more: 429).
    int maxCallsPerSession = 4;
    int maxCallsPerUser = 8;
    int maxQueuedPerUser = 64;
    int loginThreads = 4; // workers that check passwords (64 MiB each while checking)
    int maxClients = 256; // connections served at once; more wait in the listen backlog
    // Connections at once from one client address (IPv6: one /64; a trusted proxy's are not
    // counted); one more is answered 503 and closed, without counting against maxClients.
    int maxConnectionsPerAddress = 64;
    std::size_t maxBodyBytes = 16 * 1024 * 1024; // also for chunked bodies
    // Between two requests of a kept-alive connection.
    std::chrono::milliseconds idleTimeout{5000};
    // From a request's first byte until its header is read, and until its body is read whole.
    std::chrono::milliseconds headerTimeout{5000};
    std::chrono::milliseconds requestTimeout{30000};
    // The longest pause between two reads of a body, so that a stalled body ends long before
    // the request's deadline.
    std::chrono::milliseconds bodyByteTimeout{5000};
    // For writing one answer.
    std::chrono::milliseconds writeTimeout{60000};
    std::string certFile; // both set: HTTPS
    std::string keyFile;
    // Peers whose X-Forwarded-For names the client (serve --trusted-proxy).
    std::vector<std::string> trustedProxies;
};

TARVEL_APPSERVICE_EXPORT bool isLoopbackHost(const std::string &host);

// HTTP/1.1 front of a Service (Boost.Beast): connections are served by a few event-driven I/O
// threads, so an idle or slow connection holds no worker; each request read whole goes to a
// worker. Keep-alive, no Nagle delay, a body limit, JSON in and out. Listening beyond loopback
// needs a certificate and key.
class TARVEL_APPSERVICE_EXPORT HttpServer
{
public:
    HttpServer(Service &service, HttpServerOptions options);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Binds, starts serving on threads of its own and returns the port; throws
    // std::runtime_error naming the address when it cannot listen.
    int start();
    // Takes no more connections or calls and waits up to `grace` for those read whole to be
    // answered; returns whether they all were. stop() then ends the rest.
    bool drain(std::chrono::milliseconds grace);
    void stop();
    int port() const;
    bool isTls() const;
    // The calls (logins apart) running and waiting now.
    FairQueue::Stats callStats() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace tarvel::appserver
