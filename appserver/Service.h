#pragma once

#include "TarvelAppServiceExport.h"

#include "appserver/LoginPolicy.h"
#include "appserver/MemoryBudget.h"
#include "appserver/Value.h"
#include "protocol/Protocol.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvel::appserver {

// The server answers the protocol's requests under its own namespace.
using protocol::Request;
using protocol::Response;
using protocol::RowSink;

struct TARVEL_APPSERVICE_EXPORT ServiceOptions
{
    LoginPolicy login;
    // Milliseconds since 1970 for the login counts; empty means the system clock.
    std::function<std::int64_t()> clockMs;
};

// What one request may take (docs/protocol.md, "Limits").
struct TARVEL_APPSERVICE_EXPORT RequestLimits
{
    std::size_t maxRows = 2'000'000;                     // rows of one records answer
    std::size_t maxAnswerBytes = std::size_t{256} << 20; // values of one records answer
    std::chrono::milliseconds maxTime{10'000}; // a records call, from its start to its end
    // What the answers of all calls hold at once (MemoryBudget.h); SQLite's own memory is
    // bounded by half of it besides. 0: no bound.
    std::size_t memoryBudgetBytes = kDefaultMemoryBudgetBytes;
};

// The application server's calls, the same in-process and behind HttpServer.
class TARVEL_APPSERVICE_EXPORT Service
{
public:
    // Throws std::runtime_error.
    static std::unique_ptr<Service> open(const std::string &dbUrl, ServiceOptions options = {});
    ~Service();
    Service(const Service &) = delete;
    Service &operator=(const Service &) = delete;

    Response handle(const Request &request); // thread-safe; never throws
    // The calling thread makes no more calls: its database connection is kept for the next
    // thread that calls (a short-lived reading thread would otherwise leave one behind).
    void releaseThread();
    // Before serving.
    void setLimits(const RequestLimits &limits);
    const RequestLimits &limits() const;
    // The user code of a session token as the session cache knows it, without asking the
    // database; nullopt while no call of this server has confirmed the token.
    std::optional<std::string> sessionUser(const std::string &token) const;
    // The answer of a call whose time limit ran out (408), also one that waited for it whole.
    Response timeLimitAnswer() const;
    // Shared by every call; the HTTP front reserves the answer text it writes from it.
    MemoryBudget &memoryBudget();

    struct Impl;

private:
    explicit Service(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// Gives a password when one is needed (read from a terminal, say).
using PasswordSource = std::function<std::string()>;

// TARVEL_DEMO_PASSWORD, else TARVEL_PASSWORD; empty when neither is set.
TARVEL_APPSERVICE_EXPORT std::string demoPasswordFromEnvironment();

// Creates the database file (SQLite, readable by its owner only; never its folder) and its
// schema or upgrades the schema, and adds the demo data when asked (once); DEMO's password as
// insertDemoData takes it. All or nothing: a new SQLite file gets its name only when complete,
// an existing database is changed in one transaction. PostgreSQL: the database must store
// UTF8 with a UTF-8 character type (for an existing schema the latter is only a warning).
// Returns the warnings. Serving never creates a database.
TARVEL_APPSERVICE_EXPORT std::vector<std::string>
initDatabase(const std::string &dbUrl, bool withDemoData, const PasswordSource &demoPassword = {});

// Brings an existing database of an older schema up to date, as init does; a database
// without a schema is left as it is. The embedded server runs it on its own file.
TARVEL_APPSERVICE_EXPORT void upgradeDatabase(const std::string &dbUrl);

// Changes an existing user's password (tarvel-appserver passwd); false when there is no such
// user.
TARVEL_APPSERVICE_EXPORT bool changePassword(const std::string &dbUrl, const std::string &code,
                                             const std::string &password);

// Adds or replaces a user with the companies it may use (tarvel-appserver add-user); throws
// UnknownCompany when one of them is not in the database.
TARVEL_APPSERVICE_EXPORT void addUser(const std::string &dbUrl, const std::string &code,
                                      const std::string &type, const std::string &password,
                                      const std::vector<int> &companies);

class TARVEL_APPSERVICE_EXPORT UnknownCompany : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Lifts the login lock of a user code or a client address (tarvel-appserver unlock); either
// may be empty. Returns whether any failures were counted.
TARVEL_APPSERVICE_EXPORT bool unlockLogin(const std::string &dbUrl, const std::string &user,
                                          const std::string &address);

} // namespace tarvel::appserver
