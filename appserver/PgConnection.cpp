#include "appserver/PgConnection.h"

#include "appserver/Errors.h"
#include "appserver/MemoryBudget.h"
#include "appserver/PgDatabaseCheck.h"
#include "appserver/Schema.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>

namespace tarvel::appserver {

namespace {

// Type oids of pg_type.
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25,
              kFloat4 = 700, kFloat8 = 701, kBpchar = 1042, kVarchar = 1043, kDate = 1082,
              kTimestamp = 1114, kTimestampTz = 1184, kNumeric = 1700, kRecord = 2249, kName = 19,
              kChar = 18, kOid = 26, kTime = 1083, kInterval = 1186, kUuid = 2950;

// Columns of a table whose values may be long (text, bytea, any type not known to be short)
// that one row may have: each holds up to kMaxValueBytes, which libpq reads whole.
constexpr int kMaxWideColumns = 8;
// How much longer than its source a computed value of a client's text may be: PostgreSQL's
// upper() and lower() map a character of UTF-8 to at most one and a half times its bytes, and
// the functions of the list otherwise keep, cut or choose their arguments.
constexpr std::size_t kValueGrowth = 2;

bool isWide(Oid type, int modifier)
{
    switch (type) {
    case kBool:
    case kInt2:
    case kInt4:
    case kInt8:
    case kFloat4:
    case kFloat8:
    case kNumeric:
    case kDate:
    case kTime:
    case kTimestamp:
    case kTimestampTz:
    case kInterval:
    case kUuid:
    case kOid:
    case kName:
    case kChar:
        return false;
    case kBpchar:
    case kVarchar:
        return modifier < 0; // CHAR(n) and VARCHAR(n) are short
    default:
        return true;
    }
}

struct ResultDeleter
{
    void operator()(PGresult *result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

void ignoreNotice(void *, const char *) {}

std::string trimMessage(std::string message)
{
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return message;
}

// The primary message alone: without the "ERROR:" prefix and the position lines.
DbError errorOf(const PGresult *result)
{
    const char *primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    const char *state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    return DbError(kindOfSqlState(state ? state : ""),
                   primary ? primary : trimMessage(PQresultErrorMessage(result)));
}

// The operator's next step for the refusals a first set-up meets.
std::string whatToDo(const std::string &message)
{
    if (const auto name = message.find("database \"");
        name != std::string::npos && message.find("does not exist") != std::string::npos) {
        const auto start = name + std::string("database \"").size();
        return " (create it with " +
               createdbLine(message.substr(start, message.find('"', start) - start)) +
               ", then run tarvel-appserver init)";
    }
    if (message.find("password authentication failed") != std::string::npos ||
        message.find("no password supplied") != std::string::npos)
        return " (give the role's password in PGPASSWORD or ~/.pgpass, never in the address)";
    return {};
}

PGconn *connect(const std::vector<std::pair<const char *, std::string>> &settings)
{
    std::vector<const char *> keys, values;
    for (const auto &[key, value] : settings) {
        keys.push_back(key);
        values.push_back(value.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn *conn = PQconnectdbParams(keys.data(), values.data(), 1);
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        const std::string message = conn ? trimMessage(PQerrorMessage(conn)) : "out of memory";
        PQfinish(conn);
        throw DbError(DbErrorKind::Connection,
                      "cannot connect to PostgreSQL: " + message + whatToDo(message));
    }
    PQsetNoticeProcessor(conn, ignoreNotice, nullptr);
    PQsetClientEncoding(conn, "UTF8");
    return conn;
}

// A failed statement on a link that is gone is a lost connection, whatever the result says.
// A failed call: the link lost, a message of libpq's own (no SQLSTATE), or the server's error.
DbError failureOf(PGconn *conn, const PGresult *result)
{
    if (PQstatus(conn) != CONNECTION_OK)
        return DbError(DbErrorKind::Connection, trimMessage(PQerrorMessage(conn)));
    if (!result || !PQresultErrorField(result, PG_DIAG_SQLSTATE))
        return DbError(DbErrorKind::Other, trimMessage(PQerrorMessage(conn)));
    return errorOf(result);
}

[[noreturn]] void fail(PGconn *conn, const PGresult *result)
{
    throw failureOf(conn, result);
}

void runPlain(PGconn *conn, const std::string &sql)
{
    Result result(PQexec(conn, sql.c_str()));
    const auto status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        fail(conn, result.get());
}

// An idle connection learns of a server restart only from what the server sent meanwhile
// (its goodbye, then the end of the stream): read that without waiting.
bool linkLost(PGconn *conn)
{
    if (PQstatus(conn) != CONNECTION_OK)
        return true;
    pollfd waiting{PQsocket(conn), POLLIN, 0};
    if (poll(&waiting, 1, 0) > 0)
        PQconsumeInput(conn);
    return PQstatus(conn) != CONNECTION_OK;
}

// Internal statements are written with '?'; PostgreSQL wants $1, $2, ...
std::string numberPlaceholders(const std::string &sql)
{
    std::string out;
    int index = 0;
    for (char c : sql) {
        if (c == '?')
            out += "$" + std::to_string(++index);
        else
            out += c;
    }
    return out;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

Value decodeBytea(const char *text, int length)
{
    Bytes bytes;
    if (length >= 2 && text[0] == '\\' && text[1] == 'x') {
        for (int i = 2; i + 1 < length; i += 2)
            bytes.data.push_back(
                static_cast<std::uint8_t>(hexDigit(text[i]) * 16 + hexDigit(text[i + 1])));
    }
    return bytes;
}

// PostgreSQL writes numbers without blanks or a plus sign; NaN and Infinity read too.
std::int64_t integerOfText(const char *text, int length)
{
    std::int64_t number = 0;
    std::from_chars(text, text + length, number);
    return number;
}

double doubleOfText(const char *text, int length)
{
    double number = 0;
    if (std::from_chars(text, text + length, number).ec != std::errc())
        return std::strtod(text, nullptr);
    return number;
}

// Into the row's slot, which is refilled row after row: text keeps the slot's capacity.
void decodeInto(Oid type, const char *text, int length, Value &out)
{
    switch (type) {
    case kInt2:
    case kInt4:
    case kInt8:
        out = integerOfText(text, length);
        return;
    case kFloat4:
    case kFloat8:
    case kNumeric:
        out = doubleOfText(text, length);
        return;
    case kBool:
        out = static_cast<std::int64_t>(text[0] == 't' ? 1 : 0);
        return;
    case kBytea:
        out = decodeBytea(text, length);
        return;
    case kTimestamp:
    case kTimestampTz:
    case kDate: {
        char wire[kWireDateTimeLength];
        if (writeWireDateTime(std::string_view(text, length), wire))
            assignText(out, std::string_view(wire, sizeof wire));
        else
            assignText(out, std::string_view(text, length));
        return;
    }
    default:
        assignText(out, std::string_view(text, length));
    }
}

FieldType fieldTypeOf(Oid type)
{
    switch (type) {
    case kInt2:
    case kBool:
        return FieldType::SmallInt;
    case kInt4:
    case kInt8:
        return FieldType::Integer;
    case kFloat4:
    case kFloat8:
    case kNumeric:
        return FieldType::Float;
    case kBpchar:
        return FieldType::String;
    case kTimestamp:
    case kTimestampTz:
    case kDate:
        return FieldType::DateTime;
    case kBytea:
        return FieldType::Blob;
    default:
        return FieldType::Memo;
    }
}

Oid oidOf(const std::optional<FieldType> &type)
{
    if (!type)
        return 0;
    switch (*type) {
    case FieldType::SmallInt:
        return kInt2;
    case FieldType::Integer:
        return kInt4;
    case FieldType::BigInt:
        return kInt8;
    case FieldType::Float:
        return kFloat8;
    case FieldType::DateTime:
        return kTimestamp;
    case FieldType::Blob:
        return kBytea;
    default:
        return 0; // let the server infer CHAR, VARCHAR or TEXT from the context
    }
}

} // namespace

std::string PgConnection::defaultReaderRole(const std::string &database)
{
    // A name longer than 63 bytes would be cut by the server; cut it here, between characters.
    constexpr std::size_t kMaxName = 63;
    const std::string suffix = "_reader";
    std::size_t keep = std::min(database.size(), kMaxName - suffix.size());
    while (keep > 0 && keep < database.size() && (database[keep] & 0xC0) == 0x80)
        --keep;
    return database.substr(0, keep) + suffix;
}

void PgConnection::setRolePassword(const std::string &role, const std::string &password)
{
    char *verifier = PQencryptPasswordConn(m_conn, password.c_str(), role.c_str(), nullptr);
    if (!verifier)
        throw DbError(DbErrorKind::Other, trimMessage(PQerrorMessage(m_conn)));
    const std::string encrypted = verifier;
    PQfreemem(verifier);
    const QueryResult statement =
        query("SELECT format('ALTER ROLE %I PASSWORD %L', ?::text, ?::text)", {role, encrypted});
    executeScript(std::get<std::string>(statement.rows.front().front()));
}

PgConnection::PgConnection(const std::string &url)
    : m_url(url)
{
    m_conn = connect({{"dbname", url}});
    runPlain(m_conn, "SET datestyle TO ISO, YMD");
}

PgConnection::~PgConnection()
{
    PQfinish(m_reader);
    PQfinish(m_conn);
}

void PgConnection::beginWaitingAtMost(std::chrono::milliseconds lockWait)
{
    begin();
    executeScript("SET LOCAL lock_timeout = " + std::to_string(lockWait.count()));
}

bool PgConnection::isBroken()
{
    if (m_reader && linkLost(m_reader)) { // opened again when next needed
        PQfinish(m_reader);
        m_reader = nullptr;
    }
    return linkLost(m_conn);
}

void PgConnection::checkWritable()
{
    const QueryResult mode = query("SELECT current_setting('transaction_read_only')", {});
    if (std::get<std::string>(mode.rows.front().front()) == "on")
        throw DbError(DbErrorKind::NotWritable, "the PostgreSQL database is read-only");
}

// As init set it up, the environment's settings winning; read once per connection.
PgConnection::ReaderLogin PgConnection::readerLogin()
{
    if (m_readerLogin)
        return *m_readerLogin;
    ReaderLogin login;
    login.role = storedParameter(*this, kReaderRoleParameter).value_or("");
    login.password = storedParameter(*this, kReaderPasswordParameter).value_or("");
    if (const char *role = std::getenv("TARVEL_PG_READER_ROLE"); role && *role)
        login.role = role;
    if (login.role.empty())
        login.role = "tarvel_reader"; // a database of an older init
    if (const char *password = std::getenv("TARVEL_PG_READER_PASSWORD"); password && *password)
        login.password = password;
    m_readerLogin = login;
    return login;
}

pg_conn *PgConnection::reader()
{
    if (m_reader && PQstatus(m_reader) != CONNECTION_OK) {
        PQfinish(m_reader);
        m_reader = nullptr;
    }
    if (!m_reader) {
        // The reader logs in as its own role: a SET ROLE on the owner's session could be
        // undone by the client's own statement.
        const char *readerUrl = std::getenv("TARVEL_PG_READER_URL");
        std::vector<std::pair<const char *, std::string>> settings;
        if (readerUrl && *readerUrl) {
            settings.push_back({"dbname", readerUrl});
        } else {
            const ReaderLogin login = readerLogin();
            settings.push_back({"dbname", m_url});
            settings.push_back({"user", login.role});
            if (!login.password.empty())
                settings.push_back({"password", login.password});
        }
        m_reader = connect(settings);
        runPlain(m_reader, "SET datestyle TO ISO, YMD");
        runPlain(m_reader, "SET default_transaction_read_only = on");
        // The client's texts are checked on tokens that read a backslash as a plain character.
        runPlain(m_reader, "SET standard_conforming_strings = on");
    }
    return m_reader;
}

// Parameter values in libpq's text form (bytes in binary form), kept for the length of a call.
struct PgConnection::WireParameters
{
    WireParameters(const std::vector<Value> &params, const std::vector<unsigned> &types)
        : texts(params.size())
        , values(params.size(), nullptr)
        , lengths(params.size(), 0)
        , formats(params.size(), 0)
        , oids(params.size(), 0)
    {
        for (std::size_t i = 0; i < params.size(); ++i) {
            const Value &value = params[i];
            if (i < types.size())
                oids[i] = types[i];
            if (const auto *n = std::get_if<std::int64_t>(&value))
                texts[i] = std::to_string(*n);
            else if (const auto *d = std::get_if<double>(&value))
                texts[i] = formatDouble(*d);
            else if (const auto *s = std::get_if<std::string>(&value))
                texts[i] = *s;
            else if (const auto *b = std::get_if<Bytes>(&value)) {
                texts[i].assign(b->data.begin(), b->data.end());
                formats[i] = 1; // raw bytes, no escaping needed
                oids[i] = kBytea;
            } else
                continue; // null
            values[i] = texts[i].data();
            lengths[i] = static_cast<int>(texts[i].size());
        }
    }
    int count() const { return static_cast<int>(values.size()); }

    std::vector<std::string> texts;
    std::vector<const char *> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    std::vector<Oid> oids;
};

namespace {

void discardResults(PGconn *conn)
{
    while (PGresult *rest = PQgetResult(conn))
        PQclear(rest);
}

} // namespace

pg_result *PgConnection::run(pg_conn *conn, const std::string &sql,
                             const std::vector<Value> &params, const std::vector<unsigned> &types)
{
    const WireParameters wire(params, types);
    PGresult *result =
        PQexecParams(conn, sql.c_str(), wire.count(), wire.oids.data(), wire.values.data(),
                     wire.lengths.data(), wire.formats.data(), 0);
    const auto status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        Result owned(result);
        fail(conn, result);
    }
    return result;
}

void PgConnection::loadOrigins()
{
    Result result(run(m_conn,
                      "SELECT c.oid, upper(c.relname), a.attnum, upper(a.attname) "
                      "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                      "JOIN pg_attribute a ON a.attrelid = c.oid "
                      "WHERE n.nspname = current_schema() AND c.relkind = 'r' "
                      "AND a.attnum > 0 AND NOT a.attisdropped",
                      {}, {}));
    m_origins.clear();
    for (int row = 0; row < PQntuples(result.get()); ++row)
        m_origins[{
            static_cast<unsigned>(std::strtoul(PQgetvalue(result.get(), row, 0), nullptr, 10)),
            std::atoi(PQgetvalue(result.get(), row, 2))}] = {PQgetvalue(result.get(), row, 1),
                                                             PQgetvalue(result.get(), row, 3)};
}

std::vector<ResultColumn> PgConnection::columnsOf(pg_result *result)
{
    std::vector<ResultColumn> out;
    const int columns = PQnfields(result);
    bool reloaded = false;
    for (int i = 0; i < columns; ++i) {
        ResultColumn column;
        column.name = PQfname(result, i);
        column.driverType = fieldTypeOf(PQftype(result, i));
        if (PQftype(result, i) == kBpchar && PQfmod(result, i) > 4)
            column.driverWidth = PQfmod(result, i) - 4;
        const Oid table = PQftable(result, i);
        if (table != InvalidOid) {
            const std::pair<unsigned, int> key{table, PQftablecol(result, i)};
            if (!m_origins.count(key) && !reloaded) {
                loadOrigins();
                reloaded = true;
            }
            if (const auto found = m_origins.find(key); found != m_origins.end()) {
                column.originTable = found->second.first;
                column.originColumn = found->second.second;
            }
        }
        out.push_back(std::move(column));
    }
    return out;
}

namespace {

// libpq holds the whole row by now: a value past the cap is refused before it is copied, and
// the row (libpq's and the copy to come) is reserved from the call's memory, at least
// `reserved` (what the description said a row may take).
void checkRowSize(pg_result *result, MemoryShare *memory, std::size_t reserved)
{
    std::size_t bytes = 0;
    for (int i = 0; i < PQnfields(result); ++i) {
        const auto length = static_cast<std::size_t>(PQgetlength(result, 0, i));
        // bytea comes as \x and two hex digits a byte
        const std::size_t value = PQftype(result, i) == kBytea ? length / 2 : length;
        if (value > kMaxValueBytes)
            throw valueTooLarge();
        bytes += 2 * length + 32;
    }
    if (memory)
        memory->hold(MemoryShare::Read, std::max(bytes, reserved));
}

void readRow(pg_result *result, int row, std::vector<Value> &values)
{
    const int columns = PQnfields(result);
    values.resize(static_cast<std::size_t>(columns));
    for (int i = 0; i < columns; ++i) {
        if (PQgetisnull(result, row, i))
            values[i] = std::monostate{};
        else
            decodeInto(PQftype(result, i), PQgetvalue(result, row, i), PQgetlength(result, row, i),
                       values[i]);
    }
}

} // namespace

QueryResult PgConnection::readResult(pg_result *result)
{
    QueryResult out;
    out.columns = columnsOf(result);
    const int rows = PQntuples(result);
    out.rows.resize(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row)
        readRow(result, row, out.rows[row]);
    return out;
}

void PgConnection::executeScript(const std::string &sql)
{
    runPlain(m_conn, sql);
}

QueryResult PgConnection::query(const std::string &sql, const std::vector<Value> &params)
{
    Result result(run(m_conn, numberPlaceholders(sql), params, {}));
    return readResult(result.get());
}

std::int64_t PgConnection::execute(const std::string &sql, const std::vector<Value> &params)
{
    Result result(run(m_conn, numberPlaceholders(sql), params, {}));
    const char *tuples = PQcmdTuples(result.get());
    return tuples && *tuples ? std::strtoll(tuples, nullptr, 10) : 0;
}

namespace {

bool sendCommand(PGconn *conn, const std::string &sql)
{
    return PQsendQueryParams(conn, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
}

// The result of a command sent in a pipeline, then the null that ends its results.
void expectCommand(PGconn *conn)
{
    Result result(PQgetResult(conn));
    if (!result)
        throw failureOf(conn, nullptr);
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
        const DbError error = failureOf(conn, result.get());
        discardResults(conn);
        throw error;
    }
    discardResults(conn);
}

// Reads what is left of a pipeline up to its end and leaves pipeline mode; false when the
// connection cannot be used again. Each command's results end with a null, so more nulls than
// commands mean that the end is not coming.
bool finishPipeline(PGconn *conn, int commands)
{
    if (PQpipelineStatus(conn) == PQ_PIPELINE_OFF)
        return true;
    for (int nulls = 0; nulls <= commands;) {
        PGresult *result = PQgetResult(conn);
        if (!result) {
            if (PQstatus(conn) != CONNECTION_OK)
                return false;
            ++nulls;
            continue;
        }
        const bool end = PQresultStatus(result) == PGRES_PIPELINE_SYNC;
        PQclear(result);
        if (end)
            return PQexitPipelineMode(conn) == 1;
    }
    return false;
}

constexpr int kClientQueryCommands = 2; // after the description: the statement, ROLLBACK

} // namespace

void PgConnection::streamClientQuery(const std::string &sql, const std::vector<TypedValue> &params,
                                     RowReader &reader, const AnswerLimits &limits)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        limits.deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        throw DbError(DbErrorKind::Timeout, "the request's time is up");
    pg_conn *conn = this->reader();
    std::vector<Value> values;
    std::vector<unsigned> types;
    values.reserve(params.size());
    types.reserve(params.size());
    for (const TypedValue &param : params) {
        values.push_back(param.value);
        types.push_back(oidOf(param.type));
    }
    const WireParameters wire(values, types);
    // What is left of the request's time; the ROLLBACK undoes it with any SET of the text.
    if (!sendClientQuery(conn, std::min<long long>(left.count(), INT32_MAX), sql, wire)) {
        // A pipeline sent in part would never be answered in full.
        const DbError error = failureOf(conn, nullptr);
        dropReader();
        throw error;
    }
    bool running = false;
    try {
        expectCommand(conn); // BEGIN READ ONLY
        expectCommand(conn); // SET LOCAL statement_timeout
        expectCommand(conn); // the statement prepared
        // its description, before it runs: a row's longest values reserved
        const std::size_t rowBytes = checkColumns(conn, sql.size(), limits.memory);
        if (!runPrepared(conn, wire)) {
            const DbError error = failureOf(conn, nullptr);
            dropReader();
            throw error;
        }
        running = true;
        // The rows come one at a time, so that an answer past its limits is stopped before it
        // is all in memory.
        if (!PQsetSingleRowMode(conn))
            throw DbError(DbErrorKind::Other, "cannot read the rows one at a time");
        readClientRows(conn, reader, running, limits.memory, rowBytes);
    } catch (const DbError &error) {
        endClientQuery(conn, running);
        if (error.kind() == DbErrorKind::UnknownName || error.kind() == DbErrorKind::Permission)
            throw DbError(DbErrorKind::Permission, kUnknownOrHiddenName);
        if (error.kind() == DbErrorKind::NotWritable) // the text tried to write
            throw DbError(DbErrorKind::ReadOnly, error.what());
        if (error.kind() == DbErrorKind::Check) // a read breaks no constraint: a value out of range
            throw DbError(DbErrorKind::Syntax, error.what());
        throw;
    } catch (...) {
        endClientQuery(conn, running);
        throw;
    }
    endClientQuery(conn, running);
}

// The first round trip: the read-only transaction, its time limit, the client's statement
// prepared and described. Like PQexecParams, the statement is exactly one. False when it could
// not all be sent.
bool PgConnection::sendClientQuery(pg_conn *conn, long long timeoutMs, const std::string &sql,
                                   const WireParameters &wire)
{
    return PQenterPipelineMode(conn) == 1 && sendCommand(conn, "BEGIN READ ONLY") &&
           sendCommand(conn, "SET LOCAL statement_timeout = " + std::to_string(timeoutMs)) &&
           PQsendPrepare(conn, "", sql.c_str(), wire.count(), wire.oids.data()) == 1 &&
           PQsendDescribePrepared(conn, "") == 1 && PQpipelineSync(conn) == 1;
}

// The second: the statement run, then the ROLLBACK.
bool PgConnection::runPrepared(pg_conn *conn, const WireParameters &wire)
{
    return PQsendQueryPrepared(conn, "", wire.count(), wire.values.data(), wire.lengths.data(),
                               wire.formats.data(), 0) == 1 &&
           sendCommand(conn, "ROLLBACK") && PQpipelineSync(conn) == 1;
}

// A row of libpq's is read whole before the server can look at it: the description bounds how
// many of a table's memo or blob columns it may have (kMaxWideColumns of at most kMaxValueBytes
// each), and a composite value, which could hold any number, is refused. Every column of a
// type without a length bound, a table's or an expression's, may hold a value built from the
// longest stored value or the text itself, grown by kValueGrowth: that row, and its copy, is
// reserved from the call's memory before the statement runs (waiting, then 422, as the budget
// does). On a refusal the transaction is rolled back in the same pipeline.
std::size_t PgConnection::checkColumns(pg_conn *conn, std::size_t textBytes, MemoryShare *memory)
{
    Result description(PQgetResult(conn));
    if (!description || PQresultStatus(description.get()) != PGRES_COMMAND_OK) {
        const DbError error = failureOf(conn, description.get());
        discardResults(conn);
        throw error;
    }
    discardResults(conn);           // the null after the description
    Result sync(PQgetResult(conn)); // the first round trip's end
    int wide = 0;
    std::size_t unbounded = 0;
    bool composite = false;
    for (int i = 0; i < PQnfields(description.get()); ++i) {
        const Oid type = PQftype(description.get(), i);
        composite = composite || type == kRecord;
        if (!isWide(type, PQfmod(description.get(), i)))
            continue;
        ++unbounded;
        if (PQftable(description.get(), i) != InvalidOid)
            ++wide;
    }
    const std::size_t longest = kValueGrowth * std::max(kMaxValueBytes, textBytes);
    const std::size_t rowBytes = unbounded * (2 * longest + 32);
    try {
        if (composite)
            throw RequestError(422, "La consulta devuelve un valor compuesto (ROW); "
                                    "devuelva sus campos como columnas.");
        if (wide > kMaxWideColumns)
            throw RequestError(422, "La consulta devuelve más de " +
                                        std::to_string(kMaxWideColumns) +
                                        " columnas de notas o imágenes (memo o blob) por fila; "
                                        "acótela.");
        if (memory && rowBytes > 0)
            memory->hold(MemoryShare::Read, rowBytes);
    } catch (const RequestError &) {
        if (!sendCommand(conn, "ROLLBACK") || PQpipelineSync(conn) != 1)
            dropReader();
        throw;
    }
    return rowBytes;
}

// Hands each row to the reader; `running` turns false once the statement has ended.
void PgConnection::readClientRows(pg_conn *conn, RowReader &reader, bool &running,
                                  MemoryShare *memory, std::size_t rowBytes)
{
    bool haveColumns = false;
    std::vector<Value> row;
    while (PGresult *next = PQgetResult(conn)) {
        Result result(next);
        const auto status = PQresultStatus(next);
        if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
            const DbError error = failureOf(conn, next);
            discardResults(conn);
            running = false;
            throw error;
        }
        if (!haveColumns) {
            reader.columns(columnsOf(next));
            haveColumns = true;
        }
        if (status == PGRES_TUPLES_OK)
            continue; // the end: PQgetResult answers null next
        checkRowSize(next, memory, rowBytes);
        readRow(next, 0, row);
        if (!reader.row(row))
            return;
    }
    running = false;
}

// A statement stopped before its end is cancelled and its connection closed: reading the rest
// of a large answer would cost what the limits saved. Otherwise the pipeline is read to its
// end; a failed statement skipped the pipeline's ROLLBACK, which then follows on its own.
void PgConnection::endClientQuery(pg_conn *conn, bool running)
{
    if (running) {
        if (PGcancel *cancel = PQgetCancel(conn)) {
            char message[256];
            PQcancel(cancel, message, sizeof message);
            PQfreeCancel(cancel);
        }
        dropReader();
        return;
    }
    try {
        if (!finishPipeline(conn, kClientQueryCommands))
            return dropReader();
        if (PQtransactionStatus(conn) != PQTRANS_IDLE)
            runPlain(conn, "ROLLBACK");
    } catch (const DbError &) {
        dropReader();
    }
}

void PgConnection::dropReader()
{
    PQfinish(m_reader);
    m_reader = nullptr;
}

} // namespace tarvel::appserver
