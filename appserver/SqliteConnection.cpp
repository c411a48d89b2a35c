#include "appserver/SqliteConnection.h"

#include "appserver/Errors.h"
#include "appserver/FunctionCheck.h"
#include "appserver/MemoryBudget.h"
#include "appserver/SqlText.h"
#include "appserver/SqliteFile.h"
#include "platform/automation/Utf8.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvel::appserver {

namespace {

constexpr int kBusyTimeoutMs = 5000;

// Extended codes come first because their low byte is the general code: SQLITE_READONLY_DBMOVED is
// 1032, and 1032 & 0xff is 8, plain SQLITE_READONLY, so the second switch alone would report a
// moved file as NotWritable. Constraint failures other than the five named fall through both
// switches to Other.
DbErrorKind kindOf(int extendedCode)
{
    switch (extendedCode) {
    case SQLITE_READONLY_DBMOVED:
        return DbErrorKind::Gone;
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_UNIQUE:
        return DbErrorKind::Duplicate;
    case SQLITE_CONSTRAINT_NOTNULL:
        return DbErrorKind::NotNull;
    case SQLITE_CONSTRAINT_CHECK:
        return DbErrorKind::Check;
    case SQLITE_CONSTRAINT_FOREIGNKEY:
        return DbErrorKind::ForeignKey;
    }
    switch (extendedCode & 0xff) {
    case SQLITE_AUTH:
        return DbErrorKind::Permission;
    case SQLITE_READONLY: // a client's writing statement is refused before it runs
        return DbErrorKind::NotWritable;
    case SQLITE_FULL:
        return DbErrorKind::DiskFull;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return DbErrorKind::Busy;
    case SQLITE_INTERRUPT:
        return DbErrorKind::Timeout;
    case SQLITE_TOOBIG:
        return DbErrorKind::TooBig;
    case SQLITE_ERROR:
        return DbErrorKind::Syntax;
    }
    return DbErrorKind::Other;
}

// "device:inode" of what the path names now, "" when nothing is there.
std::string fileIdentity(const std::string &path)
{
    struct stat info
    {};
    if (stat(path.c_str(), &info) != 0)
        return {};
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

bool onlyBlanksAndSemicolons(const char *text)
{
    for (; text && *text; ++text)
        if (*text != ';' && *text != ' ' && *text != '\t' && *text != '\r' && *text != '\n')
            return false;
    return true;
}

// SQLite's upper() and lower() know only ASCII; the names here need the letters of
// Windows-1252 too (José, Núñez, Œ), as PostgreSQL's do.
char32_t changeCase(char32_t c, bool toUpper)
{
    // Letters whose other case is not 32 away: œ, š, ž and ÿ, lower case first. The ranges below
    // handle the regular ones, é (0xE9) less 32 being É (0xC9), and leave out 0xF7 and 0xD7, the
    // division and multiplication signs.
    static constexpr std::pair<char32_t, char32_t> pairs[] = {
        {0x153, 0x152}, {0x161, 0x160}, {0x17E, 0x17D}, {0xFF, 0x178}};
    if (toUpper) {
        if (c >= 'a' && c <= 'z')
            return c - 32;
        if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
            return c - 32;
    } else {
        if (c >= 'A' && c <= 'Z')
            return c + 32;
        if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
            return c + 32;
    }
    for (const auto &[lower, upper] : pairs) {
        if (toUpper && c == lower)
            return upper;
        if (!toUpper && c == upper)
            return lower;
    }
    return c;
}

std::string changeCase(std::string_view text, bool toUpper)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const automation::DecodedChar c = automation::decodeUtf8(text, i);
        if (c.valid)
            automation::appendUtf8(out, changeCase(c.value, toUpper));
        else
            out += text[i]; // left as it is
        i += c.length;
    }
    return out;
}

using FunctionData = SqliteConnection::FunctionData;

const FunctionData &dataOf(sqlite3_context *context)
{
    return *static_cast<const FunctionData *>(sqlite3_user_data(context));
}

// False, with the statement interrupted (a 408), once a client's time is up.
bool inTime(sqlite3_context *context)
{
    const SqliteConnection::ClientLimits &limits = *dataOf(context).limits;
    if (!limits.active || std::chrono::steady_clock::now() <= limits.deadline)
        return true;
    sqlite3_interrupt(sqlite3_context_db_handle(context));
    sqlite3_result_null(context);
    return false;
}

// A text longer than kMaxValueBytes, or a pattern or set of characters longer than
// kMaxPatternBytes, fails the statement.
bool withinCaps(sqlite3_context *context, sqlite3_value *text, sqlite3_value *pattern = nullptr)
{
    SqliteConnection::ClientLimits &limits = *dataOf(context).limits;
    if (!limits.active)
        return true;
    if (static_cast<std::size_t>(sqlite3_value_bytes(text)) > kMaxValueBytes) {
        limits.valueTooLong = true;
        sqlite3_result_error_toobig(context);
        return false;
    }
    if (pattern && static_cast<std::size_t>(sqlite3_value_bytes(pattern)) > kMaxPatternBytes) {
        limits.patternTooLong = true;
        sqlite3_result_error(context, "LIKE or GLOB pattern too complex", -1);
        return false;
    }
    return true;
}

std::string_view textOf(sqlite3_value *value)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
    return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)))
                : std::string_view();
}

void caseFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    if (!withinCaps(context, argv[0]) || !inTime(context))
        return;
    const bool toUpper = dataOf(context).function == SqliteConnection::Function::Upper;
    const std::string out = changeCase(textOf(argv[0]), toUpper);
    sqlite3_result_text(context, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

// "Y LIKE X [ESCAPE Z]" as like(X, Y[, Z]): SQLite's own match (sqlite3_strlike), after the
// checks of the pattern's length and the time.
void likeFunction(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    if (!withinCaps(context, argv[1], argv[0]))
        return;
    const auto *pattern = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));
    if (!pattern || !text)
        return; // null
    unsigned escape = 0;
    if (argc == 3) {
        const std::string_view given = textOf(argv[2]);
        if (given.data() == nullptr)
            return;
        const automation::DecodedChar c = automation::decodeUtf8(given, 0);
        if (given.empty() || c.length != given.size()) {
            sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = static_cast<unsigned>(c.value);
    }
    if (inTime(context))
        sqlite3_result_int(context, sqlite3_strlike(pattern, text, escape) == 0 ? 1 : 0);
}

// The length of the character at `at` when it is one of `set`'s, else 0.
std::size_t setCharAt(std::string_view text, std::size_t at, std::string_view set, bool backwards)
{
    for (std::size_t i = 0; i < set.size();) {
        const std::size_t length = std::max<std::size_t>(automation::decodeUtf8(set, i).length, 1);
        const std::string_view one = set.substr(i, length);
        if (backwards ? at >= one.size() && text.substr(at - one.size(), one.size()) == one
                      : text.substr(at, one.size()) == one)
            return one.size();
        i += length;
    }
    return 0;
}

// trim(X, Y), ltrim(X, Y), rtrim(X, Y): X without the characters of Y at its ends.
void trimFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return;
    if (!withinCaps(context, argv[0], argv[1]) || !inTime(context))
        return;
    const SqliteConnection::Function function = dataOf(context).function;
    const std::string_view text = textOf(argv[0]);
    const std::string_view set = textOf(argv[1]);
    std::string_view rest = text;
    if (function != SqliteConnection::Function::RightTrim)
        while (const std::size_t length = setCharAt(rest, 0, set, false))
            rest.remove_prefix(length);
    if (function != SqliteConnection::Function::LeftTrim)
        while (const std::size_t length = setCharAt(rest, rest.size(), set, true))
            rest.remove_suffix(length);
    sqlite3_result_text(context, rest.data(), static_cast<int>(rest.size()), SQLITE_TRANSIENT);
}

} // namespace

namespace {

constexpr std::size_t kCachedStatements = 64;
constexpr std::size_t kCachedTextBytes = 16 * 1024; // longer texts are prepared for each call

bool isClientFunction(const char *name)
{
    return name && isClientFunction(name, Dialect::Sqlite);
}

// A name the statement gives one of its own common table expressions, never one of the
// server's tables or SQLite's own.
bool isCommonTable(const SqliteConnection::ClientLimits &limits, const char *name)
{
    const std::string_view text(name);
    // The catalogue is asked first, so calling an expression after a hidden table does not open
    // that table: such a name is judged only by the table's clientReadable flag.
    if (findTable(text) || (text.size() >= 7 && equalsIgnoreCase(text.substr(0, 7), "sqlite_")))
        return false;
    return std::any_of(limits.commonTables.begin(), limits.commonTables.end(),
                       [&](const std::string &own) { return equalsIgnoreCase(own, text); });
}

// Installed once per connection: setting an authorizer expires every prepared statement, so
// it stays in place and the limits say whether a client's statement is being checked.
int authorize(void *limitsPointer, int action, const char *first, const char *second, const char *,
              const char *)
{
    // Points at the connection's limits_, which Guard makes active; while no Guard stands,
    // statements pass unchecked.
    auto *limits = static_cast<SqliteConnection::ClientLimits *>(limitsPointer);
    if (!limits->active)
        return SQLITE_OK;
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_FUNCTION:
        if (isClientFunction(second))
            return SQLITE_OK;
        limits->deniedWhat = std::string("la función ") + (second ? second : "?");
        return SQLITE_DENY;
    case SQLITE_READ: {
        const TableDef *table = first ? findTable(first) : nullptr;
        if (table && table->clientReadable)
            return SQLITE_OK;
        // A query that reads no column of a common table expression names the expression.
        if (first && second && !*second && isCommonTable(*limits, first))
            return SQLITE_OK;
        // Kept apart from deniedWhat because a refused table must get the same answer as an
        // unknown name, whereas a refused function may be named to the client.
        limits->deniedTable = true;
        limits->deniedWhat = std::string("la tabla ") + (first ? first : "?");
        return SQLITE_DENY;
    }
    default:
        limits->deniedWhat = "esta operación";
        return SQLITE_DENY;
    }
}

// Unknown names and hidden tables get one answer, so that a client cannot tell a hidden
// table's columns by the answer.
bool isUnknownName(const DbError &error)
{
    // Relies on the wording of SQLite's messages, since both cases carry the general code
    // SQLITE_ERROR, as a syntax error does.
    const std::string_view message = error.what();
    return error.kind() == DbErrorKind::Syntax &&
           (message.rfind("no such column", 0) == 0 || message.rfind("no such table", 0) == 0);
}

// SQLite calls this while a statement runs; a nonzero return interrupts it, which kindOf turns
// into Timeout.
int progress(void *limitsPointer)
{
    const auto *limits = static_cast<SqliteConnection::ClientLimits *>(limitsPointer);
    return std::chrono::steady_clock::now() > limits->deadline ? 1 : 0;
}

// Fills a slot of the reused row, keeping the capacity of the text it held before.
void readColumn(sqlite3_stmt *statement, int i, Value &slot)
{
    switch (sqlite3_column_type(statement, i)) {
    case SQLITE_INTEGER:
        slot = static_cast<std::int64_t>(sqlite3_column_int64(statement, i));
        break;
    case SQLITE_FLOAT:
        slot = sqlite3_column_double(statement, i);
        break;
    case SQLITE_TEXT: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, i));
        if (auto *kept = std::get_if<std::string>(&slot))
            kept->assign(text, size);
        else
            slot.emplace<std::string>(text, size);
        break;
    }
    case SQLITE_BLOB: {
        const auto *data = static_cast<const std::uint8_t *>(sqlite3_column_blob(statement, i));
        slot = Bytes{{data, data + sqlite3_column_bytes(statement, i)}};
        break;
    }
    default:
        slot = std::monostate{};
    }
}

// Keeps every row; an expression has no declared type, so its first value that is not null
// decides.
class Collector : public RowReader
{
public:
    void columns(const std::vector<ResultColumn> &columns) override
    {
        result.columns = columns;
        // columns must come before the first row: it sizes typed, which row indexes by column.
        typed.assign(columns.size(), false);
    }
    bool row(const std::vector<Value> &values) override
    {
        // For a column with NULL, 7, 'a' the first row decides nothing, the second gives it the
        // type of 7 and the third changes nothing. A column of NULLs alone keeps the driver type
        // it came with.
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (!typed[i] && !isNull(values[i])) {
                result.columns[i].driverType = typeOfValue(values[i]);
                typed[i] = true;
            }
        }
        result.rows.push_back(values);
        return true;
    }
    QueryResult result;

private:
    std::vector<bool> typed;
};

} // namespace

// The client's limits hold for the whole life of its statement, so that an automatic
// re-prepare is checked as well.
class SqliteConnection::Guard
{
public:
    Guard(sqlite3 *db, ClientLimits &limits, const AnswerLimits &answer)
        : m_db(db)
        , m_limits(limits)
    {
        m_limits.active = true;
        m_limits.deadline = answer.deadline;
        m_limits.deniedWhat.clear();
        m_limits.deniedTable = false;
        m_limits.patternTooLong = false;
        m_limits.valueTooLong = false;
        sqlite3_progress_handler(m_db, 1000, &progress, &m_limits);
        // What one step may cost: no row or value longer than kMaxRowBytes (nor than the whole
        // answer), which SQLite stops building (TOOBIG), and no longer LIKE pattern.
        const auto longest = std::min(answer.maxBytes, kMaxRowBytes);
        m_serverLength = sqlite3_limit(m_db, SQLITE_LIMIT_LENGTH, static_cast<int>(longest));
        m_serverPattern = sqlite3_limit(m_db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH,
                                        static_cast<int>(kMaxPatternBytes));
    }
    ~Guard()
    {
        m_limits.active = false;
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
        sqlite3_limit(m_db, SQLITE_LIMIT_LENGTH, m_serverLength);
        sqlite3_limit(m_db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, m_serverPattern);
    }
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;

private:
    sqlite3 *m_db;
    ClientLimits &m_limits;
    int m_serverLength;
    int m_serverPattern;
};

// A statement for the length of one call, handed back to the cache (reset) at its end.
class SqliteConnection::Use
{
public:
    Use(SqliteConnection &connection, const std::string &sql, bool client)
        : m_connection(connection)
        , m_sql(sql)
        , m_client(client)
        , m_statement(connection.acquire(sql, client, m_cached))
    {}
    ~Use() { m_connection.release(m_sql, m_client, m_statement, m_cached); }
    Use(const Use &) = delete;
    Use &operator=(const Use &) = delete;
    sqlite3_stmt *get() const { return m_statement; }

private:
    SqliteConnection &m_connection;
    const std::string &m_sql;
    bool m_client;
    bool m_cached = false;
    sqlite3_stmt *m_statement;
};

namespace {

DbError noLongerServed(const std::string &path)
{
    return DbError(DbErrorKind::Gone,
                   "the SQLite database " + path + " is no longer the file being served");
}

} // namespace

void limitSqliteHeap(std::size_t bytes)
{
    sqlite3_hard_heap_limit64(static_cast<sqlite3_int64>(bytes));
}

SqliteConnection::SqliteConnection(const std::string &path, OpenMode mode,
                                   const std::string &expectedStorage)
    : m_path(path)
{
    // Opening another file would read the served file's log into it, and closing it could
    // write that log there.
    if (!expectedStorage.empty() && fileIdentity(path) != expectedStorage)
        throw noLongerServed(path);
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (mode == OpenMode::Create)
        flags |= SQLITE_OPEN_CREATE;
    if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        const std::string folder = folderOf(path);
        const bool folderMissing = access(folder.c_str(), F_OK) != 0;
        if (mode == OpenMode::Existing && access(path.c_str(), F_OK) != 0)
            throw DbError(
                DbErrorKind::Gone,
                "the SQLite database " + path + " does not exist" +
                    (folderMissing
                         ? ", nor its folder " + folder +
                               ": create the folder, then the database with tarvel-appserver init"
                         : ": create it with tarvel-appserver init"));
        if (folderMissing)
            throw DbError(DbErrorKind::Other, "cannot create the SQLite database " + path +
                                                  ": the folder " + folder +
                                                  " does not exist (init creates only the file)");
        throw DbError(DbErrorKind::Other, "cannot open SQLite database " + path + ": " + message);
    }
    // The path may have been replaced between the look and the open: a connection to the new
    // file would share the served file's log (it goes by name) and, closing last, write that
    // log into the new file. Closed before its first read, it has not opened the log.
    m_opened = fileIdentity(path);
    if (!expectedStorage.empty() && m_opened != expectedStorage) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw noLongerServed(path);
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    sqlite3_set_authorizer(m_db, &authorize, &m_limits);
    addClientFunctions();
    try {
        executeScript(
            "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
    } catch (...) {
        sqlite3_close_v2(m_db);
        throw;
    }
}

void SqliteConnection::addClientFunctions()
{
    using Call = void (*)(sqlite3_context *, int, sqlite3_value **);
    struct Definition
    {
        const char *name;
        int arguments;
        Function function;
        Call call;
    };
    static constexpr Definition definitions[] = {{"upper", 1, Function::Upper, caseFunction},
                                                 {"lower", 1, Function::Lower, caseFunction},
                                                 {"like", 2, Function::Like, likeFunction},
                                                 {"like", 3, Function::Like, likeFunction},
                                                 {"trim", 2, Function::Trim, trimFunction},
                                                 {"ltrim", 2, Function::LeftTrim, trimFunction},
                                                 {"rtrim", 2, Function::RightTrim, trimFunction}};
    const int textFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    for (const Definition &definition : definitions) {
        FunctionData &data = m_functions[static_cast<int>(definition.function)];
        data = {&m_limits, definition.function};
        sqlite3_create_function(m_db, definition.name, definition.arguments, textFlags, &data,
                                definition.call, nullptr, nullptr);
    }
}

void SqliteConnection::settleIntoOpenedFile()
{
    try {
        executeScript("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const DbError &) {
        // Another connection is still writing; the log stays as it is.
    }
}

std::string SqliteConnection::storageAtPath() const
{
    return fileIdentity(m_path);
}

// An open connection keeps writing into a file made read-only meanwhile, while a new one is
// refused: asking the file before each write gives every worker the same answer.
void SqliteConnection::checkWritable()
{
    if (sqlite3_db_readonly(m_db, "main") == 1 ||
        faccessat(AT_FDCWD, m_path.c_str(), W_OK, AT_EACCESS) != 0)
        throw DbError(DbErrorKind::NotWritable, "the SQLite database " + m_path + " is read-only");
}

SqliteConnection::~SqliteConnection()
{
    for (Cache *cache : {&m_serverStatements, &m_clientStatements})
        for (auto &[text, cached] : *cache)
            sqlite3_finalize(cached.statement);
    // SQLite does not checkpoint at close a file that was moved or replaced, and leaves its log
    // under the path's name, where the next file opened there would take it in. The last
    // connection to close gets it into the file it belongs to and empties it.
    if (storageAtPath() != m_opened) {
        try {
            settleIntoOpenedFile();
        } catch (const std::exception &) {
            // Out of memory: the close goes on without it.
        }
    }
    sqlite3_close_v2(m_db);
}

void SqliteConnection::fail(int code, const std::string &context)
{
    if ((code & 0xff) == SQLITE_NOMEM || (sqlite3_extended_errcode(m_db) & 0xff) == SQLITE_NOMEM)
        throw databaseOutOfMemory();
    throw DbError(kindOf(sqlite3_extended_errcode(m_db) ? sqlite3_extended_errcode(m_db) : code),
                  context + sqlite3_errmsg(m_db));
}

void SqliteConnection::executeScript(const std::string &sql)
{
    char *message = nullptr;
    const int code = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message);
    if (code != SQLITE_OK) {
        const std::string text = message ? message : sqlite3_errstr(code);
        sqlite3_free(message);
        if ((code & 0xff) == SQLITE_NOMEM)
            throw databaseOutOfMemory();
        throw DbError(kindOf(sqlite3_extended_errcode(m_db)), text);
    }
}

sqlite3_stmt *SqliteConnection::prepare(const std::string &sql, bool client)
{
    sqlite3_stmt *statement = nullptr;
    const char *tail = nullptr;
    const int code =
        sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &statement, &tail);
    if (code != SQLITE_OK)
        fail(code, "");
    if (!statement)
        throw DbError(DbErrorKind::Syntax, "empty statement");
    if (client && !onlyBlanksAndSemicolons(tail)) {
        sqlite3_finalize(statement);
        throw DbError(DbErrorKind::Permission, "only one statement is allowed");
    }
    return statement;
}

sqlite3_stmt *SqliteConnection::acquire(const std::string &sql, bool client, bool &cached)
{
    Cache &cache = client ? m_clientStatements : m_serverStatements;
    cached = false;
    if (sql.size() > kCachedTextBytes)
        return prepare(sql, client);
    const auto found = cache.find(sql);
    if (found != cache.end()) {
        if (found->second.inUse) // a statement that is still being read: a fresh one
            return prepare(sql, client);
        found->second.inUse = true;
        cached = true;
        return found->second.statement;
    }
    sqlite3_stmt *statement = prepare(sql, client);
    if (cache.size() >= kCachedStatements) {
        // Client texts can be anything: a full cache starts over rather than grow.
        for (auto it = cache.begin(); it != cache.end();) {
            if (it->second.inUse) {
                ++it;
                continue;
            }
            sqlite3_finalize(it->second.statement);
            it = cache.erase(it);
        }
    }
    cache.emplace(sql, Cached{statement, true});
    cached = true;
    return statement;
}

void SqliteConnection::release(const std::string &sql, bool client, sqlite3_stmt *statement,
                               bool cached)
{
    if (!cached) {
        sqlite3_finalize(statement);
        return;
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    Cache &cache = client ? m_clientStatements : m_serverStatements;
    if (const auto found = cache.find(sql); found != cache.end())
        found->second.inUse = false;
}

// SQLite numbers parameters from 1, the vector from 0. Values beyond the statement's count are
// ignored, and placeholders without a value stay NULL.
void SqliteConnection::bind(sqlite3_stmt *statement, const std::vector<Value> &params)
{
    const int count = sqlite3_bind_parameter_count(statement);
    for (int i = 0; i < count && i < static_cast<int>(params.size()); ++i) {
        const Value &value = params[i];
        int code = SQLITE_OK;
        if (const auto *n = std::get_if<std::int64_t>(&value))
            code = sqlite3_bind_int64(statement, i + 1, *n);
        else if (const auto *d = std::get_if<double>(&value))
            code = sqlite3_bind_double(statement, i + 1, *d);
        else if (const auto *s = std::get_if<std::string>(&value))
            code = sqlite3_bind_text(statement, i + 1, s->data(), static_cast<int>(s->size()),
                                     SQLITE_TRANSIENT);
        else if (const auto *b = std::get_if<Bytes>(&value))
            code = sqlite3_bind_blob(statement, i + 1, b->data.data(),
                                     static_cast<int>(b->data.size()), SQLITE_TRANSIENT);
        else
            code = sqlite3_bind_null(statement, i + 1);
        if (code != SQLITE_OK)
            fail(code, "bind: ");
    }
}

void SqliteConnection::readRows(sqlite3_stmt *statement, RowReader &reader, bool client,
                                MemoryShare *memory)
{
    const int count = sqlite3_column_count(statement);
    std::vector<ResultColumn> columns;
    columns.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        ResultColumn column;
        column.name = sqlite3_column_name(statement, i);
        column.typedByValues = true;
        if (const char *table = sqlite3_column_table_name(statement, i))
            column.originTable = upper(table);
        if (const char *origin = sqlite3_column_origin_name(statement, i))
            column.originColumn = upper(origin);
        columns.push_back(std::move(column));
    }
    reader.columns(columns);
    std::vector<Value> row(static_cast<std::size_t>(count));
    int code;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        std::size_t bytes = 0;
        for (int i = 0; i < count; ++i) {
            const auto length = static_cast<std::size_t>(sqlite3_column_bytes(statement, i));
            if (client && length > kMaxValueBytes)
                throw valueTooLarge();
            if (memory) { // before the copy: a wide row is refused as it grows
                bytes += length + 32;
                memory->hold(MemoryShare::Read, bytes);
            }
            readColumn(statement, i, row[static_cast<std::size_t>(i)]);
        }
        if (!reader.row(row))
            return;
    }
    if (code != SQLITE_DONE)
        fail(code, "");
}

QueryResult SqliteConnection::query(const std::string &sql, const std::vector<Value> &params)
{
    Use statement(*this, sql, false);
    bind(statement.get(), params);
    Collector collector;
    readRows(statement.get(), collector);
    return std::move(collector.result);
}

std::int64_t SqliteConnection::execute(const std::string &sql, const std::vector<Value> &params)
{
    if (sqlite3_get_autocommit(m_db))
        checkWritable(); // a write of its own; a transaction was checked at its start
    Use statement(*this, sql, false);
    bind(statement.get(), params);
    const int code = sqlite3_step(statement.get());
    if (code != SQLITE_DONE && code != SQLITE_ROW)
        fail(code, "");
    return sqlite3_changes64(m_db);
}

void SqliteConnection::streamClientQuery(const std::string &sql,
                                         const std::vector<TypedValue> &params, RowReader &reader,
                                         const AnswerLimits &limits)
{
    Guard guard(m_db, m_limits, limits);
    m_limits.commonTables = commonTableNames(sql);
    std::unique_ptr<Use> statement;
    try {
        statement = std::make_unique<Use>(*this, sql, true);
    } catch (const DbError &error) {
        // A refused function fails the statement as an error of its own, not SQLITE_AUTH.
        if (m_limits.deniedTable || isUnknownName(error))
            throw DbError(DbErrorKind::Permission, kUnknownOrHiddenName);
        if (!m_limits.deniedWhat.empty())
            throw DbError(DbErrorKind::Permission, "no se permite " + m_limits.deniedWhat);
        if (m_limits.patternTooLong)
            throw patternTooLong();
        throw;
    }
    if (!sqlite3_stmt_readonly(statement->get()))
        throw DbError(DbErrorKind::ReadOnly, "the statement would write");
    std::vector<Value> values;
    values.reserve(params.size());
    for (const TypedValue &param : params)
        values.push_back(param.value);
    try {
        bind(statement->get(), values);
        readRows(statement->get(), reader, true, limits.memory);
    } catch (const DbError &) {
        if (m_limits.patternTooLong)
            throw patternTooLong();
        if (m_limits.valueTooLong)
            throw valueTooLarge();
        throw;
    }
}

void SqliteConnection::begin()
{
    checkWritable();
    // IMMEDIATE takes the write lock now, waiting up to kBusyTimeoutMs, so that the transaction
    // does not first meet another writer halfway through. execute counts on the check above and
    // does not repeat it inside a transaction.
    executeScript("BEGIN IMMEDIATE");
}

// BEGIN IMMEDIATE takes the write lock at once, so only it waits.
void SqliteConnection::beginWaitingAtMost(std::chrono::milliseconds lockWait)
{
    sqlite3_busy_timeout(
        m_db, static_cast<int>(std::min<std::int64_t>(lockWait.count(), kBusyTimeoutMs)));
    try {
        begin();
    } catch (...) {
        sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
        throw;
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
}

} // namespace tarvel::appserver
