#include "appserver/Service.h"

#include "appserver/Apply.h"
#include "appserver/Database.h"
#include "appserver/DemoData.h"
#include "appserver/Errors.h"
#include "appserver/Methods.h"
#include "appserver/Providers.h"
#include "appserver/Schema.h"
#include "appserver/Sessions.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

namespace tarvel::appserver {

using nlohmann::json;

namespace {

constexpr const char *kLoginRefused = "Usuario o contraseña no válidos.";
constexpr const char *kSessionRefused = "La sesión no es válida o ha expirado.";

Response errorResponse(int status, const std::string &message)
{
    return {status, {{"error", message}}};
}

std::vector<std::string> splitPath(const std::string &path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string requiredText(const json &body, const char *name)
{
    if (!body.contains(name) || !body[name].is_string())
        throw RequestError(400, std::string("\"") + name + "\" must be a string");
    return body[name];
}

} // namespace

RowSink::~RowSink() = default;

struct Service::Impl
{
    std::string dbUrl;
    std::unique_ptr<SessionStore> sessions;
    std::mutex poolMutex;
    std::map<std::thread::id, std::unique_ptr<Connection>> pool;

    // One connection per worker thread, opened on its first call.
    Connection &connection()
    {
        std::lock_guard lock(poolMutex);
        auto &slot = pool[std::this_thread::get_id()];
        if (slot && slot->isBroken())
            slot.reset();
        if (!slot)
            slot = openConnection(dbUrl);
        return *slot;
    }

    void dropConnection()
    {
        std::lock_guard lock(poolMutex);
        pool.erase(std::this_thread::get_id());
    }

    Response route(const Request &request)
    {
        const json &body = request.content();
        if (!body.is_object())
            throw RequestError(400, "the body must be a JSON object");
        const std::vector<std::string> parts = splitPath(request.path);
        if (parts.size() < 2 || parts[0] != "v1")
            throw RequestError(404, "unknown path " + request.path);
        Connection &db = connection();
        if (parts.size() == 2 && parts[1] == "login")
            return login(db, requiredText(body, "user"), requiredText(body, "password"));
        if (parts.size() == 3 && parts[1] == "methods" && parts[2] == "Login")
            return loginMethod(db, body);

        const SessionUser user = authenticate(db, request.bearerToken);
        if (parts.size() == 4 && parts[1] == "providers") {
            const ProviderDef *provider = findProvider(parts[2]);
            if (!provider)
                throw RequestError(404, "unknown provider " + parts[2]);
            if (parts[3] == "records")
                return {200, fetchRecords(db, *provider, user, body, request.rowSink)};
            if (parts[3] == "apply")
                return {200, applyDelta(db, *provider, user, body)};
        }
        if (parts.size() == 3 && parts[1] == "methods")
            return {200, callMethod(db, parts[2], user, body)};
        throw RequestError(404, "unknown path " + request.path);
    }

    SessionUser authenticate(Connection &db, const std::string &token)
    {
        if (token.empty())
            throw RequestError(401, "Falta la sesión: inicie sesión primero.");
        auto user = sessions->check(db, token);
        if (!user)
            throw RequestError(401, kSessionRefused);
        return *user;
    }

    Response login(Connection &db, const std::string &user, const std::string &password)
    {
        const auto answer = sessions->login(db, user, password);
        if (!answer)
            return errorResponse(401, kLoginRefused);
        return {200,
                {{"token", answer->token},
                 {"userCode", answer->user.code},
                 {"userType", answer->user.type}}};
    }

    // Login as a late-bound method: args [user, password]; the password is not handed back.
    Response loginMethod(Connection &db, const json &body)
    {
        if (!body.contains("args") || !body["args"].is_array() || body["args"].size() != 2 ||
            !body["args"][0].is_string() || !body["args"][1].is_string())
            throw RequestError(400, "Login takes two text arguments: user and password");
        Response answer = login(db, body["args"][0], body["args"][1]);
        if (answer.status != 200)
            return answer;
        return {200, {{"result", answer.body}, {"args", json::array({body["args"][0], nullptr})}}};
    }
};

Service::Service(std::unique_ptr<Impl> impl)
    : impl_(std::move(impl))
{}

Service::~Service() = default;

std::unique_ptr<Service> Service::open(const std::string &dbUrl)
{
    auto impl = std::make_unique<Impl>();
    impl->dbUrl = dbUrl;
    std::unique_ptr<Connection> db = openConnection(dbUrl);
    const int version = schemaVersion(*db);
    if (version == 0)
        throw std::runtime_error("the database has no schema yet: run tarvel-appserver init");
    if (version != kSchemaVersion)
        throw std::runtime_error("the database schema is version " + std::to_string(version) +
                                 ", this server needs " + std::to_string(kSchemaVersion) +
                                 ": run tarvel-appserver init");
    impl->sessions = std::make_unique<SessionStore>(loadOrCreateSessionKey(*db));
    return std::unique_ptr<Service>(new Service(std::move(impl)));
}

Response Service::handle(const Request &request)
{
    try {
        return impl_->route(request);
    } catch (const RequestError &error) {
        return errorResponse(error.status(), error.what());
    } catch (const DbError &error) {
        switch (error.kind()) {
        case DbErrorKind::Permission:
        case DbErrorKind::ReadOnly:
            return errorResponse(403, std::string("Sentencia rechazada: ") + error.what());
        case DbErrorKind::Syntax:
        case DbErrorKind::UnknownName:
            return errorResponse(400, std::string("Sentencia no válida: ") + error.what());
        case DbErrorKind::Timeout:
            return errorResponse(408, "La consulta superó el tiempo permitido.");
        case DbErrorKind::Busy:
            return errorResponse(503, "La base de datos está ocupada; intente de nuevo.");
        case DbErrorKind::Connection:
            impl_->dropConnection();
            return errorResponse(503, "Se perdió la conexión con la base de datos.");
        default:
            std::fprintf(stderr, "tarvel-appserver: %s: %s\n", request.path.c_str(), error.what());
            return errorResponse(500, "internal server error");
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "tarvel-appserver: %s: %s\n", request.path.c_str(), error.what());
        return errorResponse(500, "internal server error");
    } catch (...) {
        return errorResponse(500, "internal server error");
    }
}

void initDatabase(const std::string &dbUrl, bool withDemoData)
{
    std::unique_ptr<Connection> db = openConnection(dbUrl);
    migrateSchema(*db);
    loadOrCreateSessionKey(*db);
    if (withDemoData)
        insertDemoData(*db);
}

void upgradeDatabase(const std::string &dbUrl)
{
    std::unique_ptr<Connection> db = openConnection(dbUrl);
    const int version = schemaVersion(*db);
    if (version > 0 && version < kSchemaVersion)
        migrateSchema(*db);
}

void addUser(const std::string &dbUrl, const std::string &code, const std::string &type,
             const std::string &password, const std::vector<int> &companies)
{
    std::unique_ptr<Connection> db = openConnection(dbUrl);
    if (schemaVersion(*db) != kSchemaVersion)
        throw std::runtime_error("the database is not initialised: run tarvel-appserver init");
    storeUser(*db, code, type, password, companies);
}

} // namespace tarvel::appserver
