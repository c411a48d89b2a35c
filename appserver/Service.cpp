#include "appserver/Service.h"

#include "appserver/Apply.h"
#include "appserver/Database.h"
#include "appserver/DemoData.h"
#include "appserver/Errors.h"
#include "appserver/LoginThrottle.h"
#include "appserver/MemoryBudget.h"
#include "appserver/Methods.h"
#include "appserver/PgDatabaseCheck.h"
#include "appserver/Providers.h"
#include "appserver/Schema.h"
#include "appserver/Sessions.h"
#include "appserver/SqliteConnection.h"
#include "appserver/SqliteFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace tarvel::appserver {

using nlohmann::json;

namespace {

constexpr const char *kLoginRefused = "Usuario o contraseña no válidos.";
constexpr const char *kSessionRefused = "La sesión no es válida o ha expirado.";
// Answers kept for repeated applies, and how often the older ones are deleted.
constexpr std::int64_t kApplyRetryWindowSeconds = 24 * 3600;
constexpr std::int64_t kApplyPurgeEverySeconds = 600;
constexpr int kTooManyRequests = 429;
// A login waiting for the tries in flight of its user or address: at most this long, asking the
// database again at least this often (tries on other servers settle unseen).
constexpr std::chrono::seconds kLoginSettleWait{10};
constexpr std::chrono::milliseconds kLoginSettleRecheck{50};
// Connections kept for threads to come; more than a few readers at once are rare in-process.
constexpr std::size_t kIdleConnections = 4;
// A read answers from the file its connection opened, so it asks the path at most this often;
// a write asks every time.
constexpr std::chrono::milliseconds kReadStorageRecheck{200};
// The health probe's write waits this long for a lock held elsewhere: under a proxy's check
// timeout (HAProxy: its check interval, 2 s in docs/deploy.md).
constexpr std::chrono::milliseconds kHealthLockWait{1000};
// SQLite's own memory is bounded apart from the answers': half the budget, for all of the
// process's connections (their page caches take up to 2 MiB each), and never less than this.
constexpr std::size_t kSmallestSqliteHeap = std::size_t{64} << 20;

Response errorResponse(int status, const std::string &message)
{
    return {status, {{"error", message}}};
}

// Empty segments are dropped, so "/v1//login/" and "v1/login" both give {"v1", "login"}, and an
// empty path gives no parts.
std::vector<std::string> splitPath(const std::string &path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        // min() turns npos into the path's size for the last segment; `start` then becomes size +
        // 1 and the loop ends.
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string requiredText(const json &body, const char *name)
{
    // contains() has to come first: operator[] on a const json object must not be given a missing
    // key.
    if (!body.contains(name) || !body[name].is_string())
        throw RequestError(400, std::string("\"") + name + "\" must be a string");
    return body[name];
}

std::string durationText(std::chrono::milliseconds time)
{
    // 10000 ms reads "10 s", while 1500 ms stays "1500 ms" rather than losing the half second.
    if (time.count() % 1000 == 0)
        return std::to_string(time.count() / 1000) + " s";
    return std::to_string(time.count()) + " ms";
}

bool isApplyPath(const std::string &path)
{
    const std::string suffix = "/apply";
    // Longer than the suffix, not equal: "/apply" by itself names no provider and does not count.
    return path.size() > suffix.size() &&
           path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Tells whether the caller has been handed anything: after that a request cannot be repeated.
class WatchedSink : public RowSink
{
public:
    explicit WatchedSink(RowSink &target)
        : m_target(target)
    {}
    void fields(const json &fields) override
    {
        used = true;
        m_target.fields(fields);
    }
    bool row(const std::vector<Value> &values) override
    {
        used = true;
        return m_target.row(values);
    }
    bool used = false;

private:
    RowSink &m_target;
};

Response timeLimitResponse(std::chrono::milliseconds maxTime)
{
    return errorResponse(408,
                         "La consulta superó el tiempo permitido (" + durationText(maxTime) + ").");
}

Response answerOf(const DbError &error, const std::string &path, std::chrono::milliseconds maxTime)
{
    if (const auto storage = storageAnswer(error.kind())) {
        std::string message = storage->message;
        if (error.kind() == DbErrorKind::Resources) // which resource, as the database says it
            message += std::string(" (") + error.what() + ")";
        return {storage->status, {{"error", message}, {"fault", storage->fault}}};
    }
    switch (error.kind()) {
    case DbErrorKind::Permission:
    case DbErrorKind::ReadOnly:
        return errorResponse(403, std::string("Sentencia rechazada: ") + error.what());
    case DbErrorKind::Syntax:
    case DbErrorKind::UnknownName:
        return errorResponse(400, std::string("Sentencia no válida: ") + error.what());
    case DbErrorKind::ProgramLimit:
        return errorResponse(422, std::string("La consulta supera un límite de la base de "
                                              "datos: ") +
                                      error.what());
    case DbErrorKind::Timeout:
        return timeLimitResponse(maxTime);
    case DbErrorKind::Busy:
        return errorResponse(503, "La base de datos está ocupada; intente de nuevo.");
    default:
        std::fprintf(stderr, "tarvel-appserver: %s: %s\n", path.c_str(), error.what());
        return errorResponse(500, "internal server error");
    }
}

// "8 segundos", "15 minutos": the wait as the clerk reads it.
std::string waitText(std::int64_t seconds)
{
    if (seconds < 60)
        return std::to_string(seconds) + (seconds == 1 ? " segundo" : " segundos");
    // Rounded up, so nobody is told to return too early: 60 s gives "1 minuto", 61 s gives (61 +
    // 59) / 60 = "2 minutos".
    const std::int64_t minutes = (seconds + 59) / 60;
    return std::to_string(minutes) + (minutes == 1 ? " minuto" : " minutos");
}

// The health probe's write failed for a cause that is no storage fault: a lock held too long, or
// a database that refuses writes (PostgreSQL out of lock memory, say).
Response healthFailure(DbErrorKind kind)
{
    if (kind == DbErrorKind::Busy || kind == DbErrorKind::Timeout)
        return {503,
                {{"error", "La base de datos está ocupada; intente de nuevo."}, {"fault", "busy"}}};
    return {503,
            {{"error", "La base de datos no admite escritura ahora: los ingresos y los cambios "
                       "fallarían. Avise al administrador."},
             {"fault", "write-failed"}}};
}

// The wait goes out rounded in the text and as exact seconds in the body and in the response's own
// field. `byAddress` matters only for a lock, where it decides whether the machine or the user is
// named.
Response loginWaitResponse(const LoginWait &wait)
{
    const std::string when = waitText(wait.retryAfterSeconds);
    std::string message;
    if (!wait.locked)
        message = "Demasiados intentos de ingreso fallidos. Espere " + when +
                  " antes de intentar de nuevo.";
    else if (wait.byAddress)
        message = "Este equipo quedó bloqueado por intentos de ingreso fallidos. Intente de "
                  "nuevo en " +
                  when + " o pida al administrador que lo desbloquee.";
    else
        message = "El usuario quedó bloqueado por intentos de ingreso fallidos. Intente de "
                  "nuevo en " +
                  when + " o pida al administrador que lo desbloquee.";
    Response response = errorResponse(kTooManyRequests, message);
    response.body["retryAfter"] = wait.retryAfterSeconds;
    response.body["locked"] = wait.locked;
    response.retryAfterSeconds = static_cast<int>(wait.retryAfterSeconds);
    return response;
}

} // namespace

struct Service::Impl
{
    std::string dbUrl;
    std::string storage; // where the database file was when the service opened it
    std::atomic<bool> gone{false};
    std::atomic<bool> settled{false}; // the log written into the served file once it was gone
    std::atomic<std::int64_t> nextPurge{0};
    // Until when a read may skip asking the path (steady clock, nanoseconds since its epoch).
    std::atomic<std::int64_t> storageTrustedUntil{0};
    RequestLimits limits;
    std::unique_ptr<MemoryBudget> budget = std::make_unique<MemoryBudget>(limits.memoryBudgetBytes);
    std::unique_ptr<SessionStore> sessions;
    std::unique_ptr<LoginThrottle> throttle;
    // The health probe's rows, each of its own so that probes at once never wait for another.
    std::string healthProbeKey = "health " + randomPassword() + " ";
    std::atomic<std::uint64_t> healthProbes{0};
    std::atomic<bool> healthFailing{false};
    std::mutex poolMutex;
    std::map<std::thread::id, std::unique_ptr<Connection>> pool;
    // Connections of threads that have finished with the service, for the next new thread.
    std::vector<std::unique_ptr<Connection>> idle;

    // One connection per worker thread, opened on its first call (or taken from those that
    // finished threads left) and again after a lost link.
    Connection &connection(bool reading)
    {
        Connection *db = nullptr;
        try {
            std::lock_guard lock(poolMutex);
            auto &slot = pool[std::this_thread::get_id()];
            // A broken connection is closed first, so that the steps below can fill the slot from
            // `idle` or with a new one.
            if (slot && slot->isBroken())
                slot.reset();
            if (!slot && !idle.empty()) {
                slot = std::move(idle.back());
                idle.pop_back();
            }
            // Once the file is gone nothing new is opened; the slot stays null and the Gone error
            // below is thrown.
            if (!slot && !gone)
                slot = openConnection(dbUrl, OpenMode::Existing, storage);
            db = slot.get();
        } catch (const DbError &error) {
            // An opening that finds the wrong file stops the service for all threads. There is no
            // connection to settle the log with, so a thread that still holds one does that at its
            // next checkStorage.
            if (error.kind() == DbErrorKind::Gone)
                markGone(error.what(), nullptr);
            throw;
        }
        if (!db)
            throw DbError(DbErrorKind::Gone, "the database file is no longer the one opened");
        // Done after the mutex is released, so asking the path does not hold up other threads.
        checkStorage(*db, reading);
        return *db;
    }

    // A file removed or replaced while serving would take every later write with it: once
    // seen, no worker serves again until the server is restarted on the right file.
    void checkStorage(Connection &db, bool reading = false)
    {
        // Cheapest tests first: the flag, then the file this connection opened, then for reads the
        // recent answer, and the path itself last. A write never uses the recent answer.
        if (!gone && db.openedStorage() == storage &&
            ((reading && storageRecentlyAsked()) || pathNamesStorage(db)))
            return;
        markGone("the database file was moved, removed or replaced while serving", &db);
        throw DbError(DbErrorKind::Gone, "the database file is no longer the one opened");
    }

    static std::int64_t steadyNanoseconds()
    {
        // The steady clock ignores changes of the system time, which could otherwise stretch or
        // cut the 200 ms.
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    bool storageRecentlyAsked() const
    {
        // Relaxed order is enough: the number stands alone and announces no other data.
        return steadyNanoseconds() < storageTrustedUntil.load(std::memory_order_relaxed);
    }

    bool pathNamesStorage(Connection &db)
    {
        // Taken before the path is asked, because the answer may be as old as that moment. If
        // asking takes 30 ms, reads may skip the question for 170 ms more, not 200.
        const std::int64_t asked = steadyNanoseconds();
        if (db.storageAtPath() != storage)
            return false;
        storageTrustedUntil.store(asked + std::chrono::nanoseconds(kReadStorageRecheck).count(),
                                  std::memory_order_relaxed);
        return true;
    }

    // `db`: a connection of the served file, which then takes in what its log holds.
    void markGone(const char *why, Connection *db)
    {
        // exchange() returns the former value, so one thread alone writes the message however many
        // notice the loss together.
        if (!gone.exchange(true))
            std::fprintf(stderr, "tarvel-appserver: %s; every request is refused from now on\n",
                         why);
        // `settled` is exchanged last: a missing connection, or one on another file, must not use
        // up the single chance to settle the log.
        if (db && db->openedStorage() == storage && !settled.exchange(true))
            db->settleIntoOpenedFile();
    }

    // Forgets the calling thread's connection, so that its next call to connection() takes an idle
    // one or opens another.
    void dropConnection()
    {
        std::lock_guard lock(poolMutex);
        pool.erase(std::this_thread::get_id());
    }

    void releaseConnection()
    {
        std::unique_ptr<Connection> released; // one not kept closes after the lock
        {
            std::lock_guard lock(poolMutex);
            const auto found = pool.find(std::this_thread::get_id());
            // A thread that never made a call, or was already released, has nothing to give back.
            if (found == pool.end())
                return;
            released = std::move(found->second);
            pool.erase(found);
            // The pointer can be null when opening failed after the slot was made. A broken
            // connection, or a fifth idle one, stays in `released` and is closed on return.
            if (released && !released->isBroken() && idle.size() < kIdleConnections)
                idle.push_back(std::move(released));
        }
    }

    // `repeatable` is cleared when a failed request may have changed something or has handed
    // rows to the caller. An apply may be repeated: its applyId finds a committed first run.
    Response serve(const Request &request, bool &repeatable)
    {
        std::optional<WatchedSink> watched;
        Request view{request.path, request.bearerToken, {}, nullptr, &request.content()};
        view.clientAddress = request.clientAddress;
        view.receivedAt = request.receivedAt;
        if (request.rowSink)
            view.rowSink = &watched.emplace(*request.rowSink);
        // A records call only reads (the statements are checked read-only).
        Connection &db = connection(request.rowSink != nullptr);
        const std::uint64_t commits = db.commitsSent();
        try {
            Response response = route(db, view);
            if (!request.rowSink) // a write is confirmed only if it went into the right file
                checkStorage(db);
            return response;
        } catch (const DbError &) {
            repeatable = !(watched && watched->used) &&
                         (db.commitsSent() == commits || isApplyPath(request.path));
            throw;
        }
    }

    // Whether logins and applies would go through: a read, whether the database takes writes,
    // and a write like a login's first (a row of the login counts) rolled back.
    Response health(Connection &db)
    {
        db.query("SELECT 1");
        db.checkWritable();
        try {
            Transaction probe(db, kHealthLockWait);
            db.execute("INSERT INTO TV_FALLO (TIP_FALL, CLA_FALL, NUM_FALL, ULT_HORA, NUM_CURS, "
                       "CUR_HORA) VALUES ('H', ?, 0, 0, 0, 0)",
                       {healthProbeKey + std::to_string(++healthProbes)});
            probe.rollback();
        } catch (const DbError &error) {
            if (storageAnswer(error.kind()))
                throw; // answered as every call answers it
            noteHealth(false, error.what());
            return healthFailure(error.kind());
        }
        noteHealth(true, "");
        return {200, {{"status", "ok"}}};
    }

    // Logged when the probe's answer changes, not at every check of a proxy.
    void noteHealth(bool ok, const char *why)
    {
        if (healthFailing.exchange(!ok) == !ok)
            return;
        if (ok)
            std::fprintf(stderr, "tarvel-appserver: /v1/health: the database takes writes again\n");
        else
            std::fprintf(stderr, "tarvel-appserver: /v1/health: a write fails: %s\n", why);
    }

    // Now and then, not on every call: the answers older than the retry window go.
    void purgeOldApplyAnswers(Connection &db)
    {
        const std::int64_t now = unixNow();
        std::int64_t due = nextPurge.load();
        // Several threads may find the purge due; the exchange lets one of them through and the
        // rest return. With `now` at 1000, the next purge is due at 1600.
        if (now < due || !nextPurge.compare_exchange_strong(due, now + kApplyPurgeEverySeconds))
            return;
        // The apply is already done and its answer must still go out, so a failure here is only
        // logged. nextPurge has moved on by then, and the next try comes ten minutes later.
        try {
            db.execute("DELETE FROM TV_APLIC WHERE CRE_HORA < ?", {now - kApplyRetryWindowSeconds});
        } catch (const DbError &error) {
            std::fprintf(stderr, "tarvel-appserver: purging old apply answers: %s\n", error.what());
        }
    }

    Response route(Connection &db, const Request &request)
    {
        // The time limit counts from the request's arrival (else from here): the wait for a
        // worker, the database's work, the rows' conversion and their writing all take from it.
        const auto started = request.receivedAt != std::chrono::steady_clock::time_point{}
                                 ? request.receivedAt
                                 : std::chrono::steady_clock::now();
        AnswerLimits answer{limits.maxRows, limits.maxAnswerBytes, started + limits.maxTime};
        MemoryShare memory(budget.get(), answer.deadline);
        answer.memory = &memory;
        const json &body = request.content();
        if (!body.is_object())
            throw RequestError(400, "the body must be a JSON object");
        const std::vector<std::string> parts = splitPath(request.path);
        if (parts.size() < 2 || parts[0] != "v1")
            throw RequestError(404, "unknown path " + request.path);
        if (parts.size() == 2 && parts[1] == "health")
            return health(db);
        if (parts.size() == 2 && parts[1] == "login")
            return login(db, {requiredText(body, "user"), request.clientAddress},
                         requiredText(body, "password"));
        if (parts.size() == 3 && parts[1] == "methods" && parts[2] == "Login")
            return loginMethod(db, body, request.clientAddress);

        const SessionUser user = authenticate(db, request.bearerToken);
        if (parts.size() == 2 && parts[1] == "logout")
            return logout(db, request.bearerToken, {{"loggedOut", true}});
        if (parts.size() == 3 && parts[1] == "methods" && parts[2] == "Logout")
            return logout(db, request.bearerToken, {{"result", true}, {"args", json::array()}});
        if (parts.size() == 4 && parts[1] == "providers") {
            const ProviderDef *provider = findProvider(parts[2]);
            if (!provider)
                throw RequestError(404, "unknown provider " + parts[2]);
            if (parts[3] == "records")
                return {200, fetchRecords(db, *provider, user, body, answer, request.rowSink)};
            if (parts[3] == "apply") {
                Response answer{200, applyDelta(db, *provider, user, body)};
                purgeOldApplyAnswers(db);
                return answer;
            }
        }
        if (parts.size() == 3 && parts[1] == "methods")
            return {200, callMethod(db, parts[2], user, body)};
        throw RequestError(404, "unknown path " + request.path);
    }

    SessionUser authenticate(Connection &db, const std::string &token)
    {
        // A missing token gets its own text, telling the user to log in, and costs no lookup.
        if (token.empty())
            throw RequestError(401, "Falta la sesión: inicie sesión primero.");
        auto user = sessions->check(db, token);
        if (!user)
            throw RequestError(401, kSessionRefused);
        return *user;
    }

    // Throttled per user code and client address before the password is even checked.
    Response login(Connection &db, const LoginAttempt &attempt, const std::string &password)
    {
        const LoginAdmission admission = admitOnceSettled(db, attempt);
        if (!admission.admitted())
            return loginWaitResponse(*admission.wait);
        std::optional<LoginAnswer> answer;
        try {
            answer = sessions->login(db, attempt.user, password);
            throttle->settle(db, attempt, answer ? LoginOutcome::Succeeded : LoginOutcome::Failed);
        } catch (...) {
            withdraw(db, attempt);
            throw;
        }
        if (!answer)
            return errorResponse(401, kLoginRefused);
        return {200,
                {{"token", answer->token},
                 {"userCode", answer->user.code},
                 {"userType", answer->user.type}}};
    }

    // A try past the free failures only if the tries being checked fail waits for them: right
    // passwords sent at once are all let in, guesses sent at once are refused once those fail.
    LoginAdmission admitOnceSettled(Connection &db, const LoginAttempt &attempt)
    {
        const auto giveUp = std::chrono::steady_clock::now() + kLoginSettleWait;
        for (;;) {
            const LoginAdmission admission = throttle->admit(db, attempt);
            if (!admission.awaitsOthers || std::chrono::steady_clock::now() >= giveUp)
                return admission;
            throttle->awaitSettling(admission, kLoginSettleRecheck);
        }
    }

    // A check broken off by a database fault answered the client nothing: its try is taken
    // back if the database lets it (else it counts as failed once unsettled for long).
    void withdraw(Connection &db, const LoginAttempt &attempt)
    {
        try {
            throttle->settle(db, attempt, LoginOutcome::Unjudged);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "tarvel-appserver: taking back a login try: %s\n", error.what());
        }
    }

    // Login as a late-bound method: args [user, password]; the password is not handed back.
    Response loginMethod(Connection &db, const json &body, const std::string &clientAddress)
    {
        // The sizes and types are checked here because the arguments are converted to strings
        // below without another test.
        if (!body.contains("args") || !body["args"].is_array() || body["args"].size() != 2 ||
            !body["args"][0].is_string() || !body["args"][1].is_string())
            throw RequestError(400, "Login takes two text arguments: user and password");
        // Goes through login(), so this route is throttled exactly like /v1/login.
        Response answer = login(db, {body["args"][0], clientAddress}, body["args"][1]);
        // A refusal, 401 or 429, goes out as it is, without the "result" and "args" wrapping of a
        // method's answer.
        if (answer.status != 200)
            return answer;
        return {200, {{"result", answer.body}, {"args", json::array({body["args"][0], nullptr})}}};
    }

    Response logout(Connection &db, const std::string &token, json answer)
    {
        // The caller supplies the answer because the plain path and the method call reply in
        // different shapes.
        sessions->logout(db, token);
        return {200, std::move(answer)};
    }
};

Service::Service(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{}

// Defined here because unique_ptr needs the complete Impl to delete it; the header only declares
// that type.
Service::~Service() = default;

std::unique_ptr<Service> Service::open(const std::string &dbUrl, ServiceOptions options)
{
    returnBigAllocations();
    auto impl = std::make_unique<Impl>();
    impl->throttle =
        std::make_unique<LoginThrottle>(std::move(options.login), std::move(options.clockMs));
    impl->dbUrl = dbUrl;
    std::unique_ptr<Connection> db = openConnection(dbUrl);
    impl->storage = db->openedStorage();
    const int version = schemaVersion(*db);
    if (version == 0)
        throw std::runtime_error("the database has no schema yet: run tarvel-appserver init");
    if (version != kSchemaVersion)
        throw std::runtime_error("the database schema is version " + std::to_string(version) +
                                 ", this server needs " + std::to_string(kSchemaVersion) +
                                 ": run tarvel-appserver init");
    impl->sessions = std::make_unique<SessionStore>(loadOrCreateSessionKey(*db));
    std::unique_ptr<Service> service(new Service(std::move(impl)));
    service->setLimits(service->limits()); // SQLite's heap bound
    return service;
}

const RequestLimits &Service::limits() const
{
    return m_impl->limits;
}

void Service::setLimits(const RequestLimits &limits)
{
    if (limits.memoryBudgetBytes != m_impl->limits.memoryBudgetBytes)
        m_impl->budget = std::make_unique<MemoryBudget>(limits.memoryBudgetBytes);
    m_impl->limits = limits;
    if (dialectOfUrl(m_impl->dbUrl) == Dialect::Sqlite)
        limitSqliteHeap(limits.memoryBudgetBytes == 0
                            ? 0
                            : std::max(limits.memoryBudgetBytes / 2, kSmallestSqliteHeap));
}

MemoryBudget &Service::memoryBudget()
{
    return *m_impl->budget;
}

std::optional<std::string> Service::sessionUser(const std::string &token) const
{
    return m_impl->sessions->knownUser(token);
}

Response Service::timeLimitAnswer() const
{
    return timeLimitResponse(m_impl->limits.maxTime);
}

void Service::releaseThread()
{
    m_impl->releaseConnection();
}

Response Service::handle(const Request &request)
{
    for (int attempt = 1;; ++attempt) {
        bool repeatable = true;
        try {
            return m_impl->serve(request, repeatable);
        } catch (const RequestError &error) {
            return errorResponse(error.status(), error.what());
        } catch (const DbError &error) {
            if (error.kind() == DbErrorKind::Connection) {
                // A restarted database server: once more on a new connection.
                m_impl->dropConnection();
                if (attempt == 1 && repeatable)
                    continue;
            }
            return answerOf(error, request.path, m_impl->limits.maxTime);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "tarvel-appserver: %s: %s\n", request.path.c_str(), error.what());
            return errorResponse(500, "internal server error");
        } catch (...) {
            return errorResponse(500, "internal server error");
        }
    }
}

namespace {

// insertDemoData asks for DEMO's password only when it adds the companies and the user.
bool demoNeedsPassword(Connection &db)
{
    if (schemaVersion(db) == 0)
        return true;
    return db.query("SELECT 1 FROM GN_EMPRE").rows.empty() &&
           db.query("SELECT 1 FROM GN_USUAR WHERE COD_USUA = ?", {padRight(demo::kUser, 8)})
               .rows.empty();
}

// Everything in one transaction: a failure anywhere leaves the database as it was. DEMO's
// password is read before it begins, so that no lock waits on a person typing.
std::vector<std::string> initInPlace(const std::string &dbUrl, bool withDemoData,
                                     const PasswordSource &demoPassword)
{
    std::unique_ptr<Connection> db = openConnection(dbUrl);
    std::vector<std::string> warnings;
    if (db->dialect() == Dialect::Postgres)
        warnings = checkPgDatabase(*db, schemaVersion(*db) > 0);
    PasswordSource password = demoPassword;
    if (withDemoData && demoPassword && demoNeedsPassword(*db)) {
        const std::string given = demoPassword();
        password = [given] {
            return given;
        };
    }
    const ForeignKeysOff whileMigrating(*db);
    Transaction transaction(*db);
    migrateWithinTransaction(*db);
    loadOrCreateSessionKey(*db);
    if (withDemoData)
        insertDemoData(*db, password);
    transaction.commit();
    return warnings;
}

} // namespace

std::vector<std::string> initDatabase(const std::string &dbUrl, bool withDemoData,
                                      const PasswordSource &demoPassword)
{
    if (dialectOfUrl(dbUrl) == Dialect::Sqlite) {
        const std::string path = dbUrl.substr(std::string("sqlite:").size());
        if (!path.empty() && access(path.c_str(), F_OK) != 0 && errno == ENOENT) {
            NewSqliteFile fresh(path);
            initInPlace("sqlite:" + fresh.path(), withDemoData, demoPassword);
            fresh.place();
            return {};
        }
    }
    return initInPlace(dbUrl, withDemoData, demoPassword);
}

void upgradeDatabase(const std::string &dbUrl)
{
    std::unique_ptr<Connection> db = openConnection(dbUrl);
    const int version = schemaVersion(*db);
    // With kSchemaVersion at 3 this migrates versions 1 and 2; an empty, current or newer database
    // is left alone.
    if (version > 0 && version < kSchemaVersion)
        migrateSchema(*db);
}

namespace {

// The version must match exactly, so the administrative commands refuse an older schema just as
// they refuse an empty database.
std::unique_ptr<Connection> openInitialised(const std::string &dbUrl)
{
    std::unique_ptr<Connection> db = openConnection(dbUrl);
    if (schemaVersion(*db) != kSchemaVersion)
        throw std::runtime_error("the database is not initialised: run tarvel-appserver init");
    return db;
}

// Collects all the missing numbers before throwing. Asked for 1, 7 and 9 where 1 and 2 exist, it
// says "no company 7, 9 in the database (it has 1, 2)". An empty list passes.
void checkCompaniesExist(Connection &db, const std::vector<int> &companies)
{
    std::string missing;
    for (int company : companies)
        if (db.query("SELECT 1 FROM GN_EMPRE WHERE COD_EMPR = ?", {std::int64_t{company}})
                .rows.empty())
            missing += (missing.empty() ? "" : ", ") + std::to_string(company);
    if (missing.empty())
        return;
    std::string known;
    for (const auto &row : db.query("SELECT COD_EMPR FROM GN_EMPRE ORDER BY COD_EMPR").rows)
        known += (known.empty() ? "" : ", ") + std::to_string(integerOf(row.front()));
    throw UnknownCompany("no company " + missing + " in the database (it has " +
                         (known.empty() ? std::string("none") : known) + ")");
}

} // namespace

void addUser(const std::string &dbUrl, const std::string &code, const std::string &type,
             const std::string &password, const std::vector<int> &companies)
{
    std::unique_ptr<Connection> db = openInitialised(dbUrl);
    // Checked before anything is written, so a wrong company number leaves an existing user
    // untouched.
    checkCompaniesExist(*db, companies);
    storeUser(*db, code, type, password, companies);
}

bool changePassword(const std::string &dbUrl, const std::string &code, const std::string &password)
{
    // The temporary connection lives until the end of the full expression, so the reference stays
    // valid during the call.
    return changeUserPassword(*openInitialised(dbUrl), code, password);
}

bool unlockLogin(const std::string &dbUrl, const std::string &user, const std::string &address)
{
    std::unique_ptr<Connection> db = openInitialised(dbUrl);
    bool cleared = false;
    if (!user.empty())
        cleared = clearLoginFailures(*db, 'U', user) || cleared;
    // The call stands before `|| cleared` on purpose: the other way round, a cleared user would
    // short-circuit it and leave the address locked.
    if (!address.empty())
        cleared = clearLoginFailures(*db, 'A', address) || cleared;
    return cleared;
}

} // namespace tarvel::appserver
