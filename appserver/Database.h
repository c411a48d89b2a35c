#pragma once

#include "TarvelAppServiceExport.h"

#include "appserver/Catalogue.h"
#include "appserver/Value.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvel::appserver {

// The field type that a value of an expression column suggests (no catalogue column behind it).
TARVEL_APPSERVICE_EXPORT FieldType typeOfValue(const Value &value);

struct TARVEL_APPSERVICE_EXPORT ResultColumn
{
    std::string name;         // as the back end names it
    std::string originTable;  // upper case, empty for an expression
    std::string originColumn; // upper case, empty for an expression
    FieldType driverType = FieldType::Memo;
    int driverWidth = 0;
    bool typedByValues = false; // SQLite: the first value that is not null decides driverType
};

struct TARVEL_APPSERVICE_EXPORT QueryResult
{
    std::vector<ResultColumn> columns;
    std::vector<std::vector<Value>> rows;
};

struct TARVEL_APPSERVICE_EXPORT TypedValue
{
    Value value;
    std::optional<FieldType> type;
};

// Takes a result as it is read: its columns once, then each row in turn. The row vector is
// the same one refilled, so a reader copies what it keeps. An expression column's driverType
// is not known before its values are.
class TARVEL_APPSERVICE_EXPORT RowReader
{
public:
    virtual ~RowReader();
    virtual void columns(const std::vector<ResultColumn> &columns) = 0;
    // Returning false stops the reading.
    virtual bool row(const std::vector<Value> &values) = 0;
};

class ProviderCache; // Providers.cpp
class MemoryShare;   // MemoryBudget.h

// How much one records answer may hold and until when its request may be worked on.
struct TARVEL_APPSERVICE_EXPORT AnswerLimits
{
    std::size_t maxRows = 2'000'000;
    std::size_t maxBytes = std::size_t{256} << 20; // the values as the JSON answer carries them
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    // The call's part of the server's memory budget, or none.
    MemoryShare *memory = nullptr;
};

// One connection, used by one thread at a time.
class TARVEL_APPSERVICE_EXPORT Connection
{
public:
    virtual ~Connection() = default;
    virtual Dialect dialect() const = 0;
    // Whether the link is known to be lost (PostgreSQL: also what the server sent while the
    // connection was idle, such as its goodbye at a restart): a new connection is then needed.
    virtual bool isBroken() = 0;
    // Where the data lives, for a file its device and inode: as the connection opened it, and
    // as the path names it now ("" when nothing is there). Both empty for a database server.
    virtual std::string openedStorage() const { return {}; }
    virtual std::string storageAtPath() const { return {}; }
    // Throws DbError NotWritable when the database would refuse a write now.
    virtual void checkWritable() {}
    // Once the file at the path is another one: writes what only the write-ahead log holds
    // into the file this connection opened and empties the log, so that a moved file is whole
    // and a file put in its place never takes the old log.
    virtual void settleIntoOpenedFile() {}

    // Trusted text of the server's own (DDL, several statements allowed, no parameters).
    virtual void executeScript(const std::string &sql) = 0;
    // Trusted text with '?' placeholders, or with the numbered ones placeholder() gives.
    virtual QueryResult query(const std::string &sql, const std::vector<Value> &params = {}) = 0;
    virtual std::int64_t execute(const std::string &sql, const std::vector<Value> &params = {}) = 0;
    // A client's text (the placeholders of planParameters): one read-only statement over the
    // tables a client may read, each row handed to `reader` as it comes. Stops at the limits'
    // deadline (DbError Timeout) and at a value longer than maxBytes or kMaxValueBytes (DbError
    // TooBig or RequestError 422); throws DbError Permission/ReadOnly when refused, RequestError
    // when the memory budget is used up.
    virtual void streamClientQuery(const std::string &sql, const std::vector<TypedValue> &params,
                                   RowReader &reader, const AnswerLimits &limits) = 0;

    // Write transaction; BEGIN IMMEDIATE on SQLite so writers queue instead of deadlocking.
    virtual void begin() = 0;
    // The same, but a lock held elsewhere is waited for at most `lockWait` (then DbError Busy).
    virtual void beginWaitingAtMost(std::chrono::milliseconds lockWait) = 0;
    void commit()
    {
        ++m_commits;
        executeScript("COMMIT");
    }
    // COMMITs sent so far: a request that sent none has changed nothing.
    std::uint64_t commitsSent() const { return m_commits; }
    void rollback() { executeScript("ROLLBACK"); }
    void savepoint(const std::string &name) { executeScript("SAVEPOINT " + name); }
    void rollbackTo(const std::string &name);
    void release(const std::string &name) { executeScript("RELEASE SAVEPOINT " + name); }

    // What the providers worked out for the texts run on this connection (its dialect, the
    // catalogue): kept as long as the connection, made on first use.
    std::shared_ptr<ProviderCache> providerCache;

private:
    std::uint64_t m_commits = 0;
};

// Placeholder number `index` (from 1) in the back end's own spelling.
TARVEL_APPSERVICE_EXPORT std::string placeholder(Dialect dialect, int index);

// Only init and the host's first run create a database; serving opens an existing one, so that
// a file removed while serving is never replaced by an empty one.
enum class OpenMode { Existing, Create };

// "sqlite:PATH" or a "postgresql://" / "postgres://" address.
TARVEL_APPSERVICE_EXPORT Dialect dialectOfUrl(const std::string &dbUrl);
// Throws DbError Gone (no database file there, or another file than `expectedStorage` when
// one is given: a worker never opens a file put in the place of the one being served) or
// Connection (the server cannot be reached).
TARVEL_APPSERVICE_EXPORT std::unique_ptr<Connection>
openConnection(const std::string &dbUrl, OpenMode mode = OpenMode::Existing,
               const std::string &expectedStorage = {});

// Rolls back on scope exit unless committed.
class TARVEL_APPSERVICE_EXPORT Transaction
{
public:
    explicit Transaction(Connection &connection);
    // A lock held elsewhere is waited for at most `lockWait`.
    Transaction(Connection &connection, std::chrono::milliseconds lockWait);
    ~Transaction();
    void commit();
    void rollback();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

private:
    Connection &m_connection;
    bool m_open = true;
};

} // namespace tarvel::appserver
