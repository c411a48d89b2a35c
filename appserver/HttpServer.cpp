#include "appserver/HttpServer.h"

#include "appserver/ClientAddress.h"
#include "appserver/HttpConnection.h"
#include "appserver/HttpFront.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace tarvel::appserver {

namespace {

constexpr int kIoThreads = 2;
constexpr std::chrono::milliseconds kAcceptRetry{100};
constexpr std::chrono::milliseconds kDrainCheck{10};

// The kernel caps a backlog at net.core.somaxconn: ask for all of it.
int systemBacklog()
{
    int backlog = 0;
    std::ifstream("/proc/sys/net/core/somaxconn") >> backlog;
    return backlog > 0 ? backlog : SOMAXCONN;
}

} // namespace

HttpServer::Impl::Impl(Service &service, HttpServerOptions options)
    : service(service)
    , options(std::move(options))
{
    this->options.maxClients = std::max(this->options.maxClients, 1);
    this->options.maxConnectionsPerAddress = std::max(this->options.maxConnectionsPerAddress, 1);
    const HttpServerOptions &o = this->options;
    const bool wantsTls = !o.certFile.empty() || !o.keyFile.empty();
    if (wantsTls && (o.certFile.empty() || o.keyFile.empty()))
        throw std::runtime_error("HTTPS needs both a certificate and a key");
    if (!wantsTls && !isLoopbackHost(o.host))
        throw std::runtime_error("listening beyond loopback needs --cert and --key (HTTPS)");
    if (wantsTls) {
        tls.emplace(net::ssl::context::tls_server);
        tls->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                         net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                         net::ssl::context::no_tlsv1_1 | net::ssl::context::no_compression |
                         net::ssl::context::single_dh_use);
        beast::error_code error;
        tls->use_certificate_chain_file(o.certFile, error);
        if (!error)
            tls->use_private_key_file(o.keyFile, net::ssl::context::pem, error);
        if (error)
            throw std::runtime_error("cannot load the certificate or key: " + error.message());
    }
    for (int i = 0; i < kIoThreads; ++i)
        contexts.push_back(std::make_unique<net::io_context>(1));
    acceptStrand.emplace(net::make_strand(*contexts.front()));
}

int HttpServer::Impl::start()
{
    const std::string address = options.host + ":" + std::to_string(options.port);
    try {
        tcp::resolver resolver(*contexts.front());
        const tcp::endpoint endpoint =
            resolver.resolve(options.host, std::to_string(options.port), tcp::resolver::passive)
                ->endpoint();
        acceptor.emplace(*acceptStrand);
        acceptor->open(endpoint.protocol());
        // SO_REUSEADDR only: with SO_REUSEPORT a second server on the same port would start
        // and take half of the connections.
        acceptor->set_option(net::socket_base::reuse_address(true));
        acceptor->bind(endpoint);
        acceptor->listen(systemBacklog());
        port = acceptor->local_endpoint().port();
    } catch (const boost::system::system_error &error) {
        acceptor.reset();
        throw std::runtime_error("cannot listen on " + address + ": " + error.code().message());
    }
    acceptRetry.emplace(*acceptStrand);
    calls =
        std::make_unique<FairQueue>(FairLimits{options.threads, options.maxCallsPerSession,
                                               options.maxCallsPerUser, options.maxQueuedPerUser});
    logins = std::make_unique<WorkerPool>(options.loginThreads);
    for (const auto &context : contexts)
        keepRunning.push_back(net::make_work_guard(*context));
    net::post(*acceptStrand, [this] { accept(); });
    for (const auto &context : contexts)
        ioThreads.emplace_back([this, &context = *context] { runIo(context); });
    return port;
}

// A handler that throws (out of memory, say) costs its connection, never the I/O thread.
void HttpServer::Impl::runIo(net::io_context &context)
{
    for (;;) {
        try {
            context.run();
            return;
        } catch (const std::exception &error) {
            std::fprintf(stderr, "tarvel-appserver: HTTP front: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "tarvel-appserver: HTTP front: unknown error\n");
        }
    }
}

// On acceptStrand. At the cap it pauses: further clients wait in the listen backlog until a
// connection ends.
void HttpServer::Impl::accept()
{
    if (stopping || draining)
        return;
    if (openConnections >= options.maxClients) {
        acceptPaused = true;
        return;
    }
    acceptor->async_accept(
        nextContext(), [this](const beast::error_code &error, tcp::socket socket) {
            if (error == net::error::operation_aborted || stopping || draining)
                return;
            if (error) { // out of descriptors, say: try again shortly instead of spinning
                acceptRetry->expires_after(kAcceptRetry);
                acceptRetry->async_wait([this](const beast::error_code &waited) {
                    if (!waited)
                        accept();
                });
                return;
            }
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            admit(std::move(socket));
            accept();
        });
}

// On acceptStrand: a slot of its address and of maxClients, or a 503.
void HttpServer::Impl::admit(tcp::socket socket)
{
    beast::error_code error;
    const tcp::endpoint peer = socket.remote_endpoint(error);
    std::string group =
        error ? std::string() : connectionGroup(peer.address().to_string(), options.trustedProxies);
    if (takeAddressSlot(group)) {
        ++openConnections;
        return startConnection(*this, std::move(socket), std::move(group), false);
    }
    if (crowdedConnections >= options.maxClients)
        return; // closed unanswered: already as many 503s on their way as slots
    ++crowdedConnections;
    startConnection(*this, std::move(socket), std::move(group), true);
}

bool HttpServer::Impl::takeAddressSlot(const std::string &group)
{
    if (group.empty())
        return true;
    std::lock_guard lock(addressSlotsMutex);
    int &count = addressSlots[group]; // a new group's entry is made with its first slot
    if (count >= options.maxConnectionsPerAddress)
        return false;
    ++count;
    return true;
}

net::io_context &HttpServer::Impl::nextContext()
{
    return *contexts[nextConnectionContext++ % contexts.size()];
}

void HttpServer::Impl::connectionClosed(const std::string &group, bool crowded)
{
    if (crowded) {
        --crowdedConnections;
        return;
    }
    if (!group.empty()) {
        std::lock_guard lock(addressSlotsMutex);
        if (const auto found = addressSlots.find(group);
            found != addressSlots.end() && --found->second <= 0)
            addressSlots.erase(found);
    }
    --openConnections;
    if (stopping)
        return;
    net::post(*acceptStrand, [this] {
        if (acceptPaused && openConnections < options.maxClients) {
            acceptPaused = false;
            accept();
        }
    });
}

bool HttpServer::Impl::drain(std::chrono::milliseconds grace)
{
    if (ioThreads.empty())
        return true;
    draining = true;
    net::post(*acceptStrand, [this] {
        beast::error_code ignored;
        acceptor->close(ignored);
    });
    const auto until = std::chrono::steady_clock::now() + grace;
    while (callsUnanswered > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(kDrainCheck);
    return callsUnanswered == 0;
}

void HttpServer::Impl::stop()
{
    if (ioThreads.empty())
        return;
    stopping = true;
    keepRunning.clear();
    for (const auto &context : contexts)
        context->stop();
    for (std::thread &thread : ioThreads)
        thread.join();
    ioThreads.clear();
    calls->stop();
    logins->stop();
    acceptRetry.reset();
    acceptor.reset();
    // Destroying the context destroys the connections its pending handlers still hold.
    acceptStrand.reset();
    contexts.clear();
}

bool isLoopbackHost(const std::string &host)
{
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

HttpServer::HttpServer(Service &service, HttpServerOptions options)
    : m_impl(std::make_unique<Impl>(service, std::move(options)))
{}

HttpServer::~HttpServer()
{
    stop();
}

int HttpServer::start()
{
    if (!m_impl->ioThreads.empty())
        return m_impl->port;
    if (m_impl->contexts.empty())
        throw std::logic_error("an HTTP server starts only once");
    return m_impl->start();
}

bool HttpServer::drain(std::chrono::milliseconds grace)
{
    return m_impl->drain(grace);
}

void HttpServer::stop()
{
    m_impl->stop();
}

int HttpServer::port() const
{
    return m_impl->port;
}

bool HttpServer::isTls() const
{
    return m_impl->tls.has_value();
}

FairQueue::Stats HttpServer::callStats() const
{
    return m_impl->calls ? m_impl->calls->stats() : FairQueue::Stats{};
}

} // namespace tarvel::appserver
