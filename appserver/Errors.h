#pragma once

#include "TarvelAppServiceExport.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvel::appserver {

// A message with each NUL character shown as U+2400 (␀): a message is read as a C string,
// which a NUL inside a value would cut short.
TARVEL_APPSERVICE_EXPORT std::string visibleNul(std::string message);

// A request the server answers with a 4xx status and this message.
class TARVEL_APPSERVICE_EXPORT RequestError : public std::runtime_error
{
public:
    RequestError(int status, const std::string &message)
        : std::runtime_error(visibleNul(message))
        , m_status(status)
    {}
    int status() const { return m_status; }

private:
    int m_status;
};

enum class DbErrorKind {
    Duplicate, // primary key already taken
    NotNull,
    Check,       // range, length or check constraint
    ForeignKey,  // a row names a parent that does not exist, or a parent still has rows
    Permission,  // a table or statement the caller may not use
    ReadOnly,    // a write inside a read-only statement
    Syntax,      // the text is no valid statement
    UnknownName, // a table or column that does not exist
    Timeout,
    TooBig,       // a value longer than the answer may be
    ProgramLimit, // past a limit of the database's own (stack depth, a value's length)
    Busy,         // lock or serialisation conflict
    // Storage faults: the request is not the cause, and nothing of it was written.
    Connection,  // the database cannot be reached (link lost, server down or restarting)
    NotWritable, // the database file or server accepts no writes
    DiskFull,    // no space left for the database
    Gone,        // the database file was moved, removed or replaced while serving
    Resources,   // the database server is out of memory, lock slots or connections
    Other
};

// The one answer to a client's text that names a table or column that does not exist or that it
// may not read: telling them apart would show the hidden tables' columns.
constexpr const char *kUnknownOrHiddenName =
    "la consulta nombra una tabla, columna o función que no existe o que no se puede usar";

class TARVEL_APPSERVICE_EXPORT DbError : public std::runtime_error
{
public:
    DbError(DbErrorKind kind, const std::string &message)
        : std::runtime_error(visibleNul(message))
        , m_kind(kind)
    {}
    DbErrorKind kind() const { return m_kind; }

private:
    DbErrorKind m_kind;
};

struct TARVEL_APPSERVICE_EXPORT StorageAnswer
{
    int status;
    const char *fault; // "unreachable", "read-only", "full", "gone" or "exhausted"
    const char *message;
};

// The answer of a storage fault, the same on every worker; nullopt for other kinds.
TARVEL_APPSERVICE_EXPORT std::optional<StorageAnswer> storageAnswer(DbErrorKind kind);

// The kind of a PostgreSQL error by its SQLSTATE: a few codes of their own, else by class
// (22 and 42 a statement's fault, 53 the server's resources, 54 a limit of its own).
TARVEL_APPSERVICE_EXPORT DbErrorKind kindOfSqlState(std::string_view state);

} // namespace tarvel::appserver
