#include "appserver/HttpServer.h"

#include "appserver/JsonRowWriter.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

namespace tarvel::appserver {

using nlohmann::json;

namespace {

constexpr std::size_t kKeepAliveRequests = 100000;

void sendJson(httplib::Response &res, int status, const json &body)
{
    res.status = status;
    // Text the back end could not vouch for is replaced, never a reason to fail the answer.
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

std::string bearerToken(const httplib::Request &req)
{
    const std::string header = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    if (header.size() > prefix.size() && header.compare(0, prefix.size(), prefix) == 0)
        return header.substr(prefix.size());
    return {};
}

bool isRecordsPath(const std::string &path)
{
    const std::string suffix = "/records";
    return path.size() > suffix.size() &&
           path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string statusMessage(int status)
{
    switch (status) {
    case 404:
        return "unknown path";
    case 405:
        return "method not allowed: use POST";
    case 413:
        return "the body is too large";
    default:
        return "the request could not be served";
    }
}

} // namespace

bool isLoopbackHost(const std::string &host)
{
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

HttpServer::HttpServer(Service &service, HttpServerOptions options)
    : service_(service)
    , options_(std::move(options))
{
    const bool tls = !options_.certFile.empty() || !options_.keyFile.empty();
    if (tls && (options_.certFile.empty() || options_.keyFile.empty()))
        throw std::runtime_error("HTTPS needs both a certificate and a key");
    if (!tls && !isLoopbackHost(options_.host))
        throw std::runtime_error("listening beyond loopback needs --cert and --key (HTTPS)");
    if (tls) {
        auto server = std::make_unique<httplib::SSLServer>(options_.certFile.c_str(),
                                                           options_.keyFile.c_str());
        if (!server->is_valid())
            throw std::runtime_error("cannot load the certificate or key");
        server_ = std::move(server);
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    installRoutes();
}

HttpServer::~HttpServer()
{
    stop();
}

bool HttpServer::isTls() const
{
    return !options_.certFile.empty();
}

void HttpServer::installRoutes()
{
    const int threads = options_.threads > 0 ? options_.threads : 1;
    server_->new_task_queue = [threads] {
        return new httplib::ThreadPool(threads);
    };
    server_->set_keep_alive_max_count(kKeepAliveRequests);
    server_->set_tcp_nodelay(true);
    server_->set_payload_max_length(options_.maxBodyBytes);

    server_->Post(R"(/v1/.*)", [this](const httplib::Request &req, httplib::Response &res) {
        Request request{req.path, bearerToken(req), {}};
        request.body = json::parse(req.body, nullptr, false);
        if (request.body.is_discarded()) {
            sendJson(res, 400, {{"error", "the body is not valid JSON"}});
            return;
        }
        // A records answer is written row by row as the database reads them.
        JsonRowWriter rows;
        if (isRecordsPath(request.path))
            request.rowSink = &rows;
        const Response response = service_.handle(request);
        if (response.status == 200 && rows.receivedFields()) {
            res.status = 200;
            res.body = rows.takeAnswer();
            res.set_header("Content-Type", "application/json");
            return;
        }
        sendJson(res, response.status, response.body);
    });
    server_->Get("/v1/health", [](const httplib::Request &, httplib::Response &res) {
        sendJson(res, 200, {{"status", "ok"}});
    });
    server_->set_error_handler([](const httplib::Request &, httplib::Response &res) {
        if (res.body.empty())
            sendJson(res, res.status, {{"error", statusMessage(res.status)}});
    });
    server_->set_exception_handler(
        [](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
            sendJson(res, 500, {{"error", "internal server error"}});
        });
}

int HttpServer::start()
{
    if (thread_.joinable())
        return port_;
    if (options_.port == 0) {
        port_ = server_->bind_to_any_port(options_.host);
    } else {
        port_ = server_->bind_to_port(options_.host, options_.port) ? options_.port : -1;
    }
    if (port_ <= 0)
        throw std::runtime_error("cannot listen on " + options_.host + ":" +
                                 std::to_string(options_.port));
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_->is_running()) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the HTTP server did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return port_;
}

void HttpServer::stop()
{
    if (!thread_.joinable())
        return;
    server_->stop();
    thread_.join();
}

} // namespace tarvel::appserver
