#include "appserver/Apply.h"

#include "appserver/Errors.h"

#include <set>
#include <stdexcept>

namespace tarvel::appserver {

using nlohmann::json;

namespace {

constexpr std::size_t kMaxApplyIdLength = 128;

// A refused row: its message goes into the answer, the other rows carry on.
class RowError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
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

class RowWriter
{
public:
    RowWriter(Connection &db, const TableDef &table, std::set<std::int64_t> companies)
        : db_(db)
        , table_(table)
        , companies_(std::move(companies))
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
    const ColumnDef &columnOf(const std::string &name) const
    {
        const ColumnDef *column = table_.column(name);
        if (!column)
            throw RowError("El campo " + name + " no existe en " + table_.name + ".");
        return *column;
    }

    Value convert(const ColumnDef &column, const json &value) const
    {
        try {
            return valueFromJson(value, column.type, column.width, column.name);
        } catch (const std::invalid_argument &error) {
            throw RowError(error.what());
        }
    }

    void checkCompany(const Value &company) const
    {
        if (!table_.hasCompany())
            return;
        const auto *code = std::get_if<std::int64_t>(&company);
        if (!code || !companies_.count(*code))
            throw RowError("El usuario no tiene acceso a la empresa " +
                           (code ? std::to_string(*code) : std::string("indicada")) + ".");
    }

    // WHERE over the key and the compared fields with their old values.
    std::string whereClause(const json &old, std::vector<Value> &params) const
    {
        std::string where;
        for (const ColumnDef &column : table_.columns) {
            const auto found = findIgnoringCase(old, column.name);
            if (!found) {
                if (column.key)
                    throw RowError("Falta el valor anterior del campo llave " + column.name + ".");
                continue;
            }
            if (!comparedInWhere(column))
                continue;
            const Value value = convert(column, *found);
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
        for (const ColumnDef &column : table_.columns) {
            const auto found = findIgnoringCase(fresh, column.name);
            const Value value = found ? convert(column, *found) : Value();
            if (column.required && isNull(value))
                throw RowError("El campo " + column.name + " es obligatorio.");
            if (!found)
                continue;
            names += (names.empty() ? "" : ", ") + column.name;
            marks += marks.empty() ? "?" : ", ?";
            params.push_back(value);
        }
        checkCompany(companyOf(fresh));
        run("INSERT INTO " + table_.name + " (" + names + ") VALUES (" + marks + ")", params);
    }

    void modify(const json &old, const json &fresh)
    {
        checkFieldNames(old);
        checkFieldNames(fresh);
        checkCompany(companyOf(old));
        if (findIgnoringCase(fresh, "COD_EMPR"))
            checkCompany(companyOf(fresh));
        std::string assignments;
        std::vector<Value> params;
        for (const ColumnDef &column : table_.columns) {
            const auto found = findIgnoringCase(fresh, column.name);
            if (!found)
                continue;
            const Value value = convert(column, *found);
            if (column.required && isNull(value))
                throw RowError("El campo " + column.name + " es obligatorio.");
            assignments += (assignments.empty() ? "" : ", ") + column.name + " = ?";
            params.push_back(value);
        }
        if (assignments.empty()) // nothing changed: still tell a vanished row apart
            assignments = table_.columns.front().name + " = " + table_.columns.front().name;
        const std::string where = whereClause(old, params);
        if (run("UPDATE " + table_.name + " SET " + assignments + where, params) == 0)
            throw RowError(kConflictMessage);
    }

    void remove(const json &old)
    {
        checkFieldNames(old);
        checkCompany(companyOf(old));
        std::vector<Value> params;
        const std::string where = whereClause(old, params);
        if (run("DELETE FROM " + table_.name + where, params) == 0)
            throw RowError(kConflictMessage);
    }

    std::int64_t run(const std::string &sql, const std::vector<Value> &params)
    {
        try {
            return db_.execute(sql, params);
        } catch (const DbError &error) {
            switch (error.kind()) {
            case DbErrorKind::Duplicate:
                throw RowError("Ya existe un registro con la misma llave.");
            case DbErrorKind::NotNull:
                throw RowError("Falta un campo obligatorio.");
            case DbErrorKind::Check:
                throw RowError("Un valor está fuera del rango o de la longitud del campo.");
            default:
                throw; // not the row's fault: the whole apply fails
            }
        }
    }

    Connection &db_;
    const TableDef &table_;
    std::set<std::int64_t> companies_;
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
    RowWriter writer(db, *table, companiesOf(db, user));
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
            errors.push_back({{"index", i}, {"message", error.what()}});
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
