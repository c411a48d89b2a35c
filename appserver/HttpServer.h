#pragma once

#include "appserver/Service.h"

#include <cstddef>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace tarvel::appserver {

struct HttpServerOptions
{
    std::string host = "127.0.0.1";
    int port = 0; // 0: any free port
    int threads = 16;
    std::size_t maxBodyBytes = 16 * 1024 * 1024;
    std::string certFile; // both set: HTTPS
    std::string keyFile;
};

bool isLoopbackHost(const std::string &host);

// HTTP/1.1 front of a Service: keep-alive, no Nagle delay, a body limit, JSON in and out.
// Listening beyond loopback needs a certificate and key.
class HttpServer
{
public:
    HttpServer(Service &service, HttpServerOptions options);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Binds, starts serving on a thread of its own and returns the port; throws on failure.
    int start();
    void stop();
    int port() const { return port_; }
    bool isTls() const;

private:
    void installRoutes();

    Service &service_;
    HttpServerOptions options_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

} // namespace tarvel::appserver
