#pragma once

#include "TarvelAppServiceExport.h"

#include "appserver/Database.h"

#include <map>
#include <optional>
#include <utility>

struct pg_conn;
struct pg_result;

namespace tarvel::appserver {

// The owner connection runs the server's own statements; a client's text runs on a second
// connection that logs in as the reader role, which may only SELECT the module's tables.
class TARVEL_APPSERVICE_EXPORT PgConnection : public Connection
{
public:
    explicit PgConnection(const std::string &url);
    ~PgConnection() override;
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    Dialect dialect() const override { return Dialect::Postgres; }
    bool isBroken() override;
    void checkWritable() override;
    void executeScript(const std::string &sql) override;
    QueryResult query(const std::string &sql, const std::vector<Value> &params) override;
    std::int64_t execute(const std::string &sql, const std::vector<Value> &params) override;
    void streamClientQuery(const std::string &sql, const std::vector<TypedValue> &params,
                           RowReader &reader, const AnswerLimits &limits) override;
    void begin() override { executeScript("BEGIN"); }
    void beginWaitingAtMost(std::chrono::milliseconds lockWait) override;

    // The reader role's name when TARVEL_PG_READER_ROLE gives none: "<database>_reader".
    static std::string defaultReaderRole(const std::string &database);
    // Stores the SCRAM verifier that libpq computes here: the password itself never reaches
    // the server's statement log.
    void setRolePassword(const std::string &role, const std::string &password);

private:
    struct ReaderLogin
    {
        std::string role;
        std::string password;
    };
    ReaderLogin readerLogin();
    std::optional<ReaderLogin> m_readerLogin;
    pg_result *run(pg_conn *conn, const std::string &sql, const std::vector<Value> &params,
                   const std::vector<unsigned> &types);
    std::vector<ResultColumn> columnsOf(pg_result *result);
    QueryResult readResult(pg_result *result);
    void loadOrigins();
    pg_conn *reader();
    void dropReader();
    struct WireParameters;
    bool sendClientQuery(pg_conn *conn, long long timeoutMs, const std::string &sql,
                         const WireParameters &wire);
    bool runPrepared(pg_conn *conn, const WireParameters &wire);
    std::size_t checkColumns(pg_conn *conn, std::size_t textBytes, MemoryShare *memory);
    void readClientRows(pg_conn *conn, RowReader &reader, bool &running, MemoryShare *memory,
                        std::size_t rowBytes);
    void endClientQuery(pg_conn *conn, bool running);

    std::string m_url;
    pg_conn *m_conn = nullptr;
    pg_conn *m_reader = nullptr;
    std::map<std::pair<unsigned, int>, std::pair<std::string, std::string>> m_origins;
};

} // namespace tarvel::appserver
