#pragma once

#include "appserver/Database.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tarvel::appserver {

class SqliteConnection : public Connection
{
public:
    explicit SqliteConnection(const std::string &path);
    ~SqliteConnection() override;
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    Dialect dialect() const override { return Dialect::Sqlite; }
    bool isBroken() const override { return false; }
    void executeScript(const std::string &sql) override;
    QueryResult query(const std::string &sql, const std::vector<Value> &params) override;
    std::int64_t execute(const std::string &sql, const std::vector<Value> &params) override;
    QueryResult clientQuery(const std::string &sql, const std::vector<TypedValue> &params) override;
    void begin() override;

    // Used by the authorizer callback.
    struct Guard;

private:
    sqlite3_stmt *prepare(const std::string &sql, bool client);
    void bind(sqlite3_stmt *statement, const std::vector<Value> &params);
    QueryResult readAll(sqlite3_stmt *statement);
    [[noreturn]] void fail(int code, const std::string &context);

    sqlite3 *db_ = nullptr;
};

} // namespace tarvel::appserver
