#include "appserver/Database.h"

#include "appserver/Errors.h"
#include "appserver/PgConnection.h"
#include "appserver/SqliteConnection.h"

#include <stdexcept>

namespace tarvel::appserver {

FieldType typeOfValue(const Value &value)
{
    if (std::holds_alternative<std::int64_t>(value))
        return FieldType::Integer;
    if (std::holds_alternative<double>(value))
        return FieldType::Float;
    if (std::holds_alternative<Bytes>(value))
        return FieldType::Blob;
    return FieldType::Memo;
}

RowReader::~RowReader() = default;

void Connection::rollbackTo(const std::string &name)
{
    executeScript("ROLLBACK TO SAVEPOINT " + name);
}

std::string placeholder(Dialect dialect, int index)
{
    return (dialect == Dialect::Postgres ? "$" : "?") + std::to_string(index);
}

Dialect dialectOfUrl(const std::string &dbUrl)
{
    if (dbUrl.rfind("sqlite:", 0) == 0)
        return Dialect::Sqlite;
    if (dbUrl.rfind("postgresql://", 0) == 0 || dbUrl.rfind("postgres://", 0) == 0)
        return Dialect::Postgres;
    throw std::runtime_error("unknown database address (expected sqlite:PATH or postgresql://...)");
}

// mode and expectedStorage reach the SQLite connection alone; PostgreSQL gets the whole address
// and nothing else.
std::unique_ptr<Connection> openConnection(const std::string &dbUrl, OpenMode mode,
                                           const std::string &expectedStorage)
{
    if (dialectOfUrl(dbUrl) == Dialect::Sqlite) {
        const std::string path = dbUrl.substr(std::string("sqlite:").size());
        if (path.empty())
            throw std::runtime_error("sqlite: address without a file name");
        return std::make_unique<SqliteConnection>(path, mode, expectedStorage);
    }
    return std::make_unique<PgConnection>(dbUrl);
}

Transaction::Transaction(Connection &connection)
    : m_connection(connection)
{
    m_connection.begin();
}

Transaction::Transaction(Connection &connection, std::chrono::milliseconds lockWait)
    : m_connection(connection)
{
    m_connection.beginWaitingAtMost(lockWait);
}

Transaction::~Transaction()
{
    if (!m_open)
        return;
    try {
        m_connection.rollback();
    } catch (...) {
        // A broken connection has rolled back by itself.
    }
}

void Transaction::commit()
{
    m_connection.commit();
    m_open = false;
}

void Transaction::rollback()
{
    m_open = false;
    m_connection.rollback();
}

} // namespace tarvel::appserver
