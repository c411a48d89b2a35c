#pragma once

// The HTTP front's shared parts: the server's state, which the connections (HttpConnection.h)
// and the accepting side (HttpServer.cpp) both use.

#include "appserver/FairQueue.h"
#include "appserver/HttpServer.h"
#include "appserver/WorkerPool.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tarvel::appserver {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

struct HttpServer::Impl
{
    Impl(Service &service, HttpServerOptions options);

    int start();
    bool drain(std::chrono::milliseconds grace);
    void stop();
    void runIo(net::io_context &context);
    // The context of the next connection: connections are dealt out in turn.
    net::io_context &nextContext();
    void accept();
    void admit(tcp::socket socket);
    // Counts a connection against its address's cap; false when the cap is reached.
    bool takeAddressSlot(const std::string &group);
    void connectionClosed(const std::string &group, bool crowded);

    Service &service;
    HttpServerOptions options;
    std::optional<net::ssl::context> tls;
    // One context per I/O thread, each with its own connections: no lock or wake-up is shared
    // between the threads.
    std::vector<std::unique_ptr<net::io_context>> contexts;
    std::size_t nextConnectionContext = 0; // on acceptStrand
    // At the cap with every connection's request on a worker, a context has nothing to wait
    // for: without this its thread would return and no answer would be written.
    std::vector<net::executor_work_guard<net::io_context::executor_type>> keepRunning;
    std::optional<net::strand<net::io_context::executor_type>> acceptStrand;
    std::optional<tcp::acceptor> acceptor;
    std::optional<net::steady_timer> acceptRetry;
    // Calls fairly between users; the logins on a pool of their own.
    std::unique_ptr<FairQueue> calls;
    std::unique_ptr<WorkerPool> logins;
    std::vector<std::thread> ioThreads;
    std::atomic<int> openConnections{0};
    // Connections per connectionGroup (ClientAddress.h), for maxConnectionsPerAddress.
    std::mutex addressSlotsMutex;
    std::unordered_map<std::string, int> addressSlots;
    // Connections being answered 503 for their address's cap: not counted in openConnections,
    // so that one address cannot fill maxClients with them, and bounded by maxClients of their
    // own, so that a flood of them cannot take every descriptor.
    std::atomic<int> crowdedConnections{0};
    std::atomic<bool> stopping{false};
    // Stopping: no new connection or call is taken; those read whole are answered.
    std::atomic<bool> draining{false};
    std::atomic<int> callsUnanswered{0};
    bool acceptPaused = false; // on acceptStrand
    int port = 0;
};

} // namespace tarvel::appserver
