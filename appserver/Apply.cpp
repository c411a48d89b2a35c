#include "appserver/Apply.h"

#include "appserver/Errors.h"
#include "platform/automation/Utf8.h"

#include <set>
#include <stdexcept>

namespace tarvel::appserver {

using nlohmann::json;

namespace {

constexpr std::size_t kMaxApplyIdLength = 128;

// A refused row: its code and message go into the answer, the other rows carry on.
class RowError : public std::runtime_error
{
public:
    RowError(const char *code, const std::string &message)
        : std::runtime_error(visibleNul(message))
        , m_code(code)
    {}
    const char *code() const { return m_code; }

private:
    const char *m_code;
};

struct ApplyRequest
{
    std::string applyId;
    long long maxErrors = 0;
    const json *delta = nullptr; // in the request's body, which outlives the apply
};

ApplyRequest readRequest(const json &body)
{
    ApplyRequest request;
    if (!body.contains("applyId") || !body["applyId"].is_string() ||
        body["applyId"].get<std::string>().empty())
        throw RequestError(400, "\"applyId\" must be a non-empty string");
    request.applyId = body["applyId"];
    if (request.applyId.size() > kMaxApplyIdLength)
        throw RequestError(400, "\"applyId\" is longer than 128 characters");
    if (body.contains("maxErrors")) {
        if (!body["maxErrors"].is_number_integer())
            throw RequestError(400, "\"maxErrors\" must be an integer");
        request.maxErrors = body["maxErrors"];
    }
    if (!body.contains("delta") || !body["delta"].is_array())
        throw RequestError(400, "\"delta\" must be an array");
    request.delta = &body["delta"];
    for (std::size_t i = 0; i < request.delta->size(); ++i) {
        const json &change = (*request.delta)[i];
        const std::string where = "delta[" + std::to_string(i) + "]";
        if (!change.is_object() || !change.contains("op") || !change["op"].is_string())
            throw RequestError(400, where + " needs an \"op\"");
        const std::string op = change["op"];
        const bool needsNew = op == "insert" || op == "modify";
        const bool needsOld = op == "modify" || op == "delete";
        if (!needsNew && !needsOld)
            throw RequestError(400, where + ": unknown op \"" + op + "\"");
        if (needsNew && !(change.contains("new") && change["new"].is_object()))
            throw RequestError(400, where + " needs a \"new\" object");
        if (needsOld && !(change.contains("old") && change["old"].is_object()))
            throw RequestError(400, where + " needs an \"old\" object");
    }
    return request;
}

bool tooManyErrors(long long maxErrors, std::size_t errorCount)
{
    if (errorCount == 0 || maxErrors < 0)
        return false;
    return static_cast<long long>(errorCount) > maxErrors;
}

std::string valueText(const Value &value)
{
    if (const auto *integer = std::get_if<std::int64_t>(&value))
        return std::to_string(*integer);
    if (const auto *number = std::get_if<double>(&value))
        return formatDouble(*number);
    if (const auto *text = std::get_if<std::string>(&value))
        return trimRight(*text);
    return {};
}

// What the session may write into the audit stamps of a row.
struct StampRules
{
    std::string user;         // the session's user code, as ACT_USUA holds it
    std::string latestMoment; // wire form: a later ACT_HORA is refused
};

StampRules stampRulesOf(const SessionUser &user)
{
    return {
        std::string(automation::utf8Prefix(user.code, static_cast<std::size_t>(kUserCodeWidth))),
        localWireDateTime(unixNow() + kStampClockAllowanceSeconds)};
}

class RowWriter
{
public:
    RowWriter(Connection &db, const TableDef &table, std::set<std::int64_t> companies,
              StampRules stamps)
        : m_db(db)
        , m_table(table)
        , m_companies(std::move(companies))
        , m_stamps(std::move(stamps))
    {}

    void apply(const json &change)
    {
        const std::string op = change["op"];
        if (op == "insert")
            insert(change["new"]);
        else if (op == "modify")
            modify(change["old"], change["new"]);
        else
            remove(change["old"]);
    }

private:
    // One value per catalogue column, null where the change gives none.
    using Row = std::vector<Value>;

    const ColumnDef &columnOf(const std::string &name) const
    {
        const ColumnDef *column = m_table.column(name);
        if (!column)
            throw RowError(apply_code::kUnknownField,
                           "El campo " + name + " no existe en " + m_table.name + ".");
        return *column;
    }

    std::size_t indexOf(const ColumnDef &column) const
    {
        return static_cast<std::size_t>(&column - m_table.columns.data());
    }

    Value convert(const ColumnDef &column, const json &value) const
    {
        try {
            return valueFromJson(value, column.type, column.width, column.name);
        } catch (const std::invalid_argument &error) {
            throw RowError(apply_code::kValue, error.what());
        }
    }

    void checkCompany(const Value &company) const
    {
        if (!m_table.hasCompany())
            return;
        const auto *code = std::get_if<std::int64_t>(&company);
        if (!code || !m_companies.count(*code))
            throw RowError(apply_code::kCompany,
                           "El usuario no tiene acceso a la empresa " +
                               (code ? std::to_string(*code) : std::string("indicada")) + ".");
    }

    // The stamps say who wrote the row and when: the session's user, not later than now.
    void checkStamps(const Row &row) const
    {
        if (const ColumnDef *user = m_table.column("ACT_USUA")) {
            const std::string written = valueText(row[indexOf(*user)]);
            if (written.empty())
                throw RowError(apply_code::kStamp,
                               "Falta el usuario del registro, que debe ser el de la sesión (" +
                                   m_stamps.user + ").");
            if (written != m_stamps.user)
                throw RowError(apply_code::kStamp, "El usuario del registro (" + written +
                                                       ") no es el de la sesión (" + m_stamps.user +
                                                       ").");
        }
        if (const ColumnDef *moment = m_table.column("ACT_HORA")) {
            const auto *written = std::get_if<std::string>(&row[indexOf(*moment)]);
            if (written && *written > m_stamps.latestMoment)
                throw RowError(apply_code::kStamp, "La fecha del registro (" +
                                                       written->substr(0, 10) + " " +
                                                       written->substr(11, 8) +
                                                       ") es posterior a la hora del servidor.");
        }
    }

    // Each reference must name an existing parent row; one with a null column names none.
    void checkReferences(const Row &row) const
    {
        for (const ReferenceDef &reference : m_table.references) {
            std::string where;
            std::vector<Value> params;
            for (const std::string &name : reference.columns) {
                const Value &value = row[indexOf(columnOf(name))];
                if (isNull(value))
                    break;
                where += (where.empty() ? " WHERE " : " AND ") + name + " = ?";
                params.push_back(value);
            }
            if (params.size() < reference.columns.size())
                continue;
            if (m_db.query("SELECT 1 FROM " + reference.parent + where, params).rows.empty())
                throw RowError(apply_code::kReference, describe(reference.missingMessage, row));
        }
    }

    std::string describe(std::string message, const Row &row) const
    {
        for (const ColumnDef &column : m_table.columns) {
            const std::string mark = "{" + column.name + "}";
            for (auto at = message.find(mark); at != std::string::npos; at = message.find(mark))
                message.replace(at, mark.size(), valueText(row[indexOf(column)]));
        }
        return message;
    }

    // WHERE over the key and the compared fields with their old values; fills `old`.
    std::string whereClause(const json &oldValues, std::vector<Value> &params, Row &old) const
    {
        std::string where;
        old.assign(m_table.columns.size(), Value());
        for (const ColumnDef &column : m_table.columns) {
            if (!comparedInWhere(column))
                continue;
            const auto found = findIgnoringCase(oldValues, column.name);
            if (!found)
                throw RowError(apply_code::kMissingOld,
                               "Falta el valor anterior del campo " + column.name + ".");
            const Value value = convert(column, *found);
            old[indexOf(column)] = value;
            where += where.empty() ? " WHERE " : " AND ";
            if (isNull(value)) {
                where += column.name + " IS NULL";
            } else {
                where += column.name + " = ?";
                params.push_back(value);
            }
        }
        return where;
    }

    static const json *findIgnoringCase(const json &object, const std::string &name)
    {
        for (auto it = object.begin(); it != object.end(); ++it)
            if (equalsIgnoreCase(it.key(), name))
                return &it.value();
        return nullptr;
    }

    void checkFieldNames(const json &object) const
    {
        for (auto it = object.begin(); it != object.end(); ++it)
            columnOf(it.key());
    }

    Value companyOf(const json &object) const
    {
        const auto found = findIgnoringCase(object, "COD_EMPR");
        return found ? convert(columnOf("COD_EMPR"), *found) : Value();
    }

    void insert(const json &fresh)
    {
        checkFieldNames(fresh);
        std::string names, marks;
        std::vector<Value> params;
        Row row(m_table.columns.size());
        for (const ColumnDef &column : m_table.columns) {
            const auto found = findIgnoringCase(fresh, column.name);
            const Value value = found ? convert(column, *found) : Value();
            if (column.required && isNull(value))
                throw RowError(apply_code::kRequired,
                               "El campo " + column.name + " es obligatorio.");
            if (!found)
                continue;
            names += (names.empty() ? "" : ", ") + column.name;
            marks += marks.empty() ? "?" : ", ?";
            params.push_back(value);
            row[indexOf(column)] = value;
        }
        checkCompany(companyOf(fresh));
        checkStamps(row);
        checkReferences(row);
        run("INSERT INTO " + m_table.name + " (" + names + ") VALUES (" + marks + ")", params);
    }

    void modify(const json &oldValues, const json &fresh)
    {
        checkFieldNames(oldValues);
        checkFieldNames(fresh);
        checkCompany(companyOf(oldValues));
        if (findIgnoringCase(fresh, "COD_EMPR"))
            checkCompany(companyOf(fresh));
        std::string assignments;
        std::vector<Value> params;
        std::vector<std::pair<std::size_t, Value>> changes;
        for (const ColumnDef &column : m_table.columns) {
            const auto found = findIgnoringCase(fresh, column.name);
            if (!found)
                continue;
            const Value value = convert(column, *found);
            if (column.required && isNull(value))
                throw RowError(apply_code::kRequired,
                               "El campo " + column.name + " es obligatorio.");
            assignments += (assignments.empty() ? "" : ", ") + column.name + " = ?";
            params.push_back(value);
            changes.emplace_back(indexOf(column), value);
        }
        if (assignments.empty()) // nothing changed: still tell a vanished row apart
            assignments = m_table.columns.front().name + " = " + m_table.columns.front().name;
        Row row;
        const std::string where = whereClause(oldValues, params, row);
        for (auto &[index, value] : changes)
            row[index] = std::move(value);
        checkStamps(row);
        checkReferences(row);
        if (run("UPDATE " + m_table.name + " SET " + assignments + where, params) == 0)
            throw vanished(oldValues);
    }

    void remove(const json &oldValues)
    {
        checkFieldNames(oldValues);
        checkCompany(companyOf(oldValues));
        std::vector<Value> params;
        Row old;
        const std::string where = whereClause(oldValues, params, old);
        if (run("DELETE FROM " + m_table.name + where, params) == 0)
            throw vanished(oldValues);
    }

    // No row had every old value: one with the old key was changed meanwhile, none was deleted
    // (or had its key changed, which the client cannot tell from a deletion either).
    RowError vanished(const json &oldValues) const
    {
        std::string where;
        std::vector<Value> params;
        for (const ColumnDef &column : m_table.columns) {
            if (!column.key)
                continue;
            const Value value = convert(column, *findIgnoringCase(oldValues, column.name));
            where += (where.empty() ? " WHERE " : " AND ") + column.name + " = ?";
            params.push_back(value);
        }
        if (m_db.query("SELECT 1 FROM " + m_table.name + where, params).rows.empty())
            return RowError(apply_code::kDeleted, kDeletedMessage);
        return RowError(apply_code::kChanged, kConflictMessage);
    }

    std::int64_t run(const std::string &sql, const std::vector<Value> &params)
    {
        try {
            return m_db.execute(sql, params);
        } catch (const DbError &error) {
            switch (error.kind()) {
            case DbErrorKind::Duplicate:
                throw RowError(apply_code::kDuplicate, "Ya existe un registro con la misma llave.");
            case DbErrorKind::NotNull:
                throw RowError(apply_code::kRequired, "Falta un campo obligatorio.");
            case DbErrorKind::Check:
                throw RowError(apply_code::kValue,
                               "Un valor está fuera del rango o de la longitud del campo.");
            case DbErrorKind::ForeignKey:
                // The checks above name what is missing; this is a parent still in use, or a
                // parent removed meanwhile by another apply.
                if (m_table.references.empty())
                    throw RowError(apply_code::kInUse,
                                   "Otros registros dependen de este: no se puede borrar ni "
                                   "cambiar su llave.");
                throw RowError(apply_code::kReference,
                               "El registro se refiere a un dato que ya no existe.");
            default:
                throw; // not the row's fault: the whole apply fails
            }
        }
    }

    Connection &m_db;
    const TableDef &m_table;
    std::set<std::int64_t> m_companies;
    StampRules m_stamps;
};

std::set<std::int64_t> companiesOf(Connection &db, const SessionUser &user)
{
    std::set<std::int64_t> companies;
    for (const auto &row :
         db.query("SELECT COD_EMPR FROM GN_UEMPR WHERE COD_USUA = ?", {padRight(user.code, 8)})
             .rows)
        if (const auto *code = std::get_if<std::int64_t>(&row.front()))
            companies.insert(*code);
    return companies;
}

std::optional<json> storedAnswer(Connection &db, const SessionUser &user, const std::string &id)
{
    const QueryResult found =
        db.query("SELECT RESPUESTA FROM TV_APLIC WHERE COD_USUA = ? AND IDE_APLI = ?",
                 {padRight(user.code, 8), id});
    if (found.rows.empty())
        return std::nullopt;
    return json::parse(std::get<std::string>(found.rows.front().front()));
}

} // namespace

json applyDelta(Connection &db, const ProviderDef &provider, const SessionUser &user,
                const json &body)
{
    if (!provider.writable)
        throw RequestError(403, provider.name + " is read-only");
    const ApplyRequest request = readRequest(body);
    const TableDef *table = findTable(provider.mainTable);
    if (!table)
        throw std::logic_error("provider without a catalogued table: " + provider.name);

    Transaction transaction(db);
    if (auto answer = storedAnswer(db, user, request.applyId))
        return *answer;
    RowWriter writer(db, *table, companiesOf(db, user), stampRulesOf(user));
    json errors = json::array();
    bool aborted = false;
    db.savepoint("apply_all");
    for (std::size_t i = 0; i < request.delta->size() && !aborted; ++i) {
        db.savepoint("apply_row");
        try {
            writer.apply((*request.delta)[i]);
            db.release("apply_row");
        } catch (const RowError &error) {
            db.rollbackTo("apply_row");
            db.release("apply_row");
            errors.push_back({{"index", i}, {"code", error.code()}, {"message", error.what()}});
            aborted = tooManyErrors(request.maxErrors, errors.size());
        }
    }
    if (aborted)
        db.rollbackTo("apply_all");
    db.release("apply_all");
    json answer = {{"errorCount", errors.size()}, {"errors", errors}, {"applied", !aborted}};
    try {
        db.execute("INSERT INTO TV_APLIC (COD_USUA, IDE_APLI, CRE_HORA, RESPUESTA) "
                   "VALUES (?, ?, ?, ?)",
                   {padRight(user.code, 8), request.applyId, unixNow(), answer.dump()});
        transaction.commit();
    } catch (const DbError &error) {
        if (error.kind() != DbErrorKind::Duplicate)
            throw;
        // The same applyId ran at the same time on another connection: its answer wins.
        transaction.rollback();
        if (auto first = storedAnswer(db, user, request.applyId))
            return *first;
        throw;
    }
    return answer;
}

} // namespace tarvel::appserver
