#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace tarvel::appserver {

struct Request
{
    std::string path;
    std::string bearerToken;
    nlohmann::json body;
};

struct Response
{
    int status = 200;
    nlohmann::json body; // errors: {"error": "message"}
};

// The application server's calls, the same in-process and behind HttpServer.
class Service
{
public:
    static std::unique_ptr<Service> open(const std::string &dbUrl); // throws std::runtime_error
    ~Service();
    Service(const Service &) = delete;
    Service &operator=(const Service &) = delete;

    Response handle(const Request &request); // thread-safe; never throws

    struct Impl;

private:
    explicit Service(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Creates or upgrades the schema, and adds the demo data when asked (once).
void initDatabase(const std::string &dbUrl, bool withDemoData);

// Adds or replaces a user with the companies it may use (tarvel-appserver add-user).
void addUser(const std::string &dbUrl, const std::string &code, const std::string &type,
             const std::string &password, const std::vector<int> &companies);

} // namespace tarvel::appserver
