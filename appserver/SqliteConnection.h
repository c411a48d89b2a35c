#pragma once

#include "appserver/Database.h"

#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tarvel::appserver {

class SqliteConnection : public Connection
{
public:
    SqliteConnection(const std::string &path, OpenMode mode,
                     const std::string &expectedStorage = {});
    ~SqliteConnection() override;
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    Dialect dialect() const override { return Dialect::Sqlite; }
    bool isBroken() override { return false; }
    std::string openedStorage() const override { return opened_; }
    std::string storageAtPath() const override;
    void checkWritable() override;
    void settleIntoOpenedFile() override;
    void executeScript(const std::string &sql) override;
    QueryResult query(const std::string &sql, const std::vector<Value> &params) override;
    std::int64_t execute(const std::string &sql, const std::vector<Value> &params) override;
    void streamClientQuery(const std::string &sql, const std::vector<TypedValue> &params,
                           RowReader &reader, const AnswerLimits &limits) override;
    void begin() override;
    void beginWaitingAtMost(std::chrono::milliseconds lockWait) override;

    // What the authorizer allows: everything for the server's own statements, reading the
    // client-readable tables while a client's statement is prepared or runs.
    struct ClientLimits
    {
        bool active = false;
        std::chrono::steady_clock::time_point deadline;
        std::string deniedWhat;
        bool deniedTable = false;
        std::vector<std::string> commonTables; // the statement's own names
    };
    class Guard;
    class Use;

private:
    struct Cached
    {
        sqlite3_stmt *statement = nullptr;
        bool inUse = false;
    };
    using Cache = std::unordered_map<std::string, Cached>;

    sqlite3_stmt *prepare(const std::string &sql, bool client);
    // A prepared statement for the text, from the cache when it is there and free.
    sqlite3_stmt *acquire(const std::string &sql, bool client, bool &cached);
    void release(const std::string &sql, bool client, sqlite3_stmt *statement, bool cached);
    void bind(sqlite3_stmt *statement, const std::vector<Value> &params);
    void readRows(sqlite3_stmt *statement, RowReader &reader);
    [[noreturn]] void fail(int code, const std::string &context);

    sqlite3 *db_ = nullptr;
    std::string path_;
    std::string opened_; // device and inode of the file when it was opened
    ClientLimits limits_;
    // Statements are kept prepared per connection; client texts have a cache of their own,
    // prepared under the client's limits.
    Cache serverStatements_;
    Cache clientStatements_;
};

} // namespace tarvel::appserver
