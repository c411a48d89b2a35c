#include "appserver/PgDatabaseCheck.h"

#include "appserver/Errors.h"

#include <algorithm>
#include <cctype>

namespace tarvel::appserver {

namespace {

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "C.UTF-8", "es_ES.utf8": the locale's code set after the dot.
bool isUtf8Locale(const std::string &locale)
{
    const auto dot = locale.find('.');
    if (dot == std::string::npos)
        return false;
    const std::string codeSet = lowerCase(locale.substr(dot + 1, locale.find('@') - dot - 1));
    return codeSet == "utf-8" || codeSet == "utf8";
}

std::string text(const Value &value)
{
    return std::get<std::string>(value);
}

} // namespace

std::string createdbLine(const std::string &database)
{
    return "createdb --owner ROLE --encoding UTF8 --locale C.UTF-8 --template template0 " +
           database;
}

std::vector<std::string> checkPgDatabase(Connection &db, bool holdsSchema)
{
    const QueryResult found =
        db.query("SELECT current_database(), pg_encoding_to_char(encoding), datctype "
                 "FROM pg_database WHERE datname = current_database()");
    const auto &row = found.rows.front();
    const std::string database = text(row.at(0));
    const std::string encoding = text(row.at(1));
    const std::string ctype = text(row.at(2));
    const std::string remake = "make it again with " + createdbLine(database);
    if (encoding != "UTF8")
        throw DbError(DbErrorKind::Other, "the PostgreSQL database " + database +
                                              " stores its text as " + encoding +
                                              ", not UTF8: " + remake);
    if (isUtf8Locale(ctype))
        return {};
    const std::string problem = "the PostgreSQL database " + database + " has the character type " +
                                ctype +
                                ", not a UTF-8 locale: the clients' upper-cased searches "
                                "would not fold ñ and é";
    if (!holdsSchema)
        throw DbError(DbErrorKind::Other, problem + "; " + remake);
    return {problem + " (to change it, dump the database, " + remake + " and restore the dump)"};
}

} // namespace tarvel::appserver
