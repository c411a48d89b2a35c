#pragma once

#include "TarvelAppServiceExport.h"

#include "appserver/Database.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tarvel::appserver {

// The bound of SQLite's own memory in this process, all connections together
// (sqlite3_hard_heap_limit64): past it a statement fails with a 503, never the process.
TARVEL_APPSERVICE_EXPORT void limitSqliteHeap(std::size_t bytes);

class TARVEL_APPSERVICE_EXPORT SqliteConnection : public Connection
{
public:
    SqliteConnection(const std::string &path, OpenMode mode,
                     const std::string &expectedStorage = {});
    ~SqliteConnection() override;
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    Dialect dialect() const override { return Dialect::Sqlite; }
    bool isBroken() override { return false; }
    std::string openedStorage() const override { return m_opened; }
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
        bool patternTooLong = false;           // a LIKE pattern or trim() set past its bound
        bool valueTooLong = false;             // a value past kMaxValueBytes given to one
        std::vector<std::string> commonTables; // the statement's own names
    };
    // The functions of the server's own that stand in for SQLite's: each checks the client's
    // deadline, as one call can take longer than many steps of the statement.
    enum class Function { Upper, Lower, Like, Trim, LeftTrim, RightTrim, kCount };
    struct FunctionData
    {
        ClientLimits *limits = nullptr;
        Function function = Function::Upper;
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
    // With `memory`, what each row holds is reserved from it before it is copied.
    // A client's rows: a value past kMaxValueBytes is refused.
    void readRows(sqlite3_stmt *statement, RowReader &reader, bool client = false,
                  MemoryShare *memory = nullptr);
    void addClientFunctions();
    [[noreturn]] void fail(int code, const std::string &context);

    sqlite3 *m_db = nullptr;
    std::string m_path;
    std::string m_opened; // device and inode of the file when it was opened
    ClientLimits m_limits;
    FunctionData m_functions[static_cast<int>(Function::kCount)];
    // Statements are kept prepared per connection; client texts have a cache of their own,
    // prepared under the client's limits.
    Cache m_serverStatements;
    Cache m_clientStatements;
};

} // namespace tarvel::appserver
