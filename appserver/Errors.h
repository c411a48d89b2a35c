#pragma once

#include <stdexcept>
#include <string>

namespace tarvel::appserver {

// A request the server answers with a 4xx status and this message.
class RequestError : public std::runtime_error
{
public:
    RequestError(int status, const std::string &message)
        : std::runtime_error(message)
        , status_(status)
    {}
    int status() const { return status_; }

private:
    int status_;
};

enum class DbErrorKind {
    Duplicate, // primary key already taken
    NotNull,
    Check,      // range, length or check constraint
    Permission, // a table or statement the caller may not use
    ReadOnly,   // a write inside a read-only statement
    Syntax,     // the text is no valid statement
    Timeout,
    Busy,       // lock or serialisation conflict
    Connection, // the link to the database is gone
    Other
};

class DbError : public std::runtime_error
{
public:
    DbError(DbErrorKind kind, const std::string &message)
        : std::runtime_error(message)
        , kind_(kind)
    {}
    DbErrorKind kind() const { return kind_; }

private:
    DbErrorKind kind_;
};

} // namespace tarvel::appserver
