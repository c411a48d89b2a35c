#include "appserver/Schema.h"

#include "appserver/Errors.h"
#include "appserver/PgConnection.h"
#include "appserver/Sessions.h"

#include <cstdlib>
#include <exception>
#include <functional>

namespace tarvel::appserver {

namespace {

struct ErrorRow
{
    std::int64_t code;
    const char *name;
    const char *description;
};

const ErrorRow kErrors[] = {
    {1, "Registro modificado", "El registro fue modificado por otro usuario."},
    {2, "Llave duplicada", "Ya existe un registro con la misma llave."},
    {3, "Campo obligatorio", "Falta un campo obligatorio."},
    {4, "Valor fuera de rango", "El valor está fuera del rango del campo."},
    {5, "Empresa no autorizada", "El usuario no tiene acceso a la empresa."},
    {6, "Registro eliminado", "El registro fue eliminado por otro usuario."},
};

void insertError(Connection &db, const ErrorRow &error)
{
    db.execute("INSERT INTO GN_ERROR (COD_ERRO, NOM_ERRO, DES_ERRO) VALUES (?, ?, ?)",
               {error.code, padRight(error.name, 60), std::string(error.description)});
}

void createTables(Connection &db)
{
    for (const TableDef &table : catalogue())
        db.executeScript(createTableSql(table, db.dialect()));
    for (const ErrorRow &error : kErrors)
        insertError(db, error);
    for (const ProgramRow &program : knownPrograms())
        db.execute(
            "INSERT INTO GN_PROGR (COD_PROG, NOM_PROG, PAT_PROG) VALUES (?, ?, ?)",
            {padRight(program.code, 10), padRight(program.name, 60), std::string(program.path)});
}

bool pgRoleExists(Connection &db, const std::string &role)
{
    return !db.query("SELECT 1 FROM pg_roles WHERE rolname = ?", {role}).rows.empty();
}

std::string quotedName(const std::string &name)
{
    std::string out = "\"";
    for (char c : name)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

void storeParameter(Connection &db, const std::string &name, const std::string &value)
{
    db.execute("DELETE FROM TV_PARAM WHERE NOM_PARA = ?", {name});
    db.execute("INSERT INTO TV_PARAM (NOM_PARA, VAL_PARA) VALUES (?, ?)", {name, value});
}

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

DbError withCreateRoleHint(const DbError &refused, const std::string &role)
{
    return DbError(DbErrorKind::Permission,
                   std::string(refused.what()) +
                       ": the database's owner needs CREATEROLE (createuser --createrole) to "
                       "create the reader role " +
                       role + ", or an administrator creates that role first");
}

// The reader's sessions start with these, whoever logs in as the role (the server sets a
// shorter statement_timeout for each call): what its owner may set on a role. A superuser's
// further limits are in docs/deploy.md.
constexpr const char *kReaderSettings[][2] = {{"statement_timeout", "60s"},
                                              {"lock_timeout", "5s"},
                                              {"idle_in_transaction_session_timeout", "60s"},
                                              {"work_mem", "4MB"},
                                              // LLVM ran out of 2 GB compiling a huge expression
                                              {"jit", "off"}};

void limitReaderRole(Connection &db, const std::string &quotedRole)
{
    for (const auto &[setting, value] : kReaderSettings)
        db.executeScript("ALTER ROLE " + quotedRole + " SET " + setting + " = '" + value + "'");
}

// The reader role may SELECT the module's tables and nothing else. Each database has its own
// (named after it unless TARVEL_PG_READER_ROLE says otherwise) with a password that init
// chooses, or takes from TARVEL_PG_READER_PASSWORD, and keeps in TV_PARAM: serve reads it
// there, so the operator handles no second secret. A later init keeps the kept password.
void grantReaderRole(Connection &db)
{
    const QueryResult current = db.query("SELECT current_database()");
    const std::string database = std::get<std::string>(current.rows.front().front());
    std::string role = environment("TARVEL_PG_READER_ROLE");
    if (role.empty())
        role = PgConnection::defaultReaderRole(database);
    const std::string name = quotedName(role);
    if (!pgRoleExists(db, role)) {
        db.savepoint("create_role");
        try {
            db.executeScript("CREATE ROLE " + name + " LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE");
            db.release("create_role");
        } catch (const DbError &refused) {
            db.rollbackTo("create_role");
            if (!pgRoleExists(db, role)) // another init may have created it meanwhile
                throw refused.kind() == DbErrorKind::Permission ? withCreateRoleHint(refused, role)
                                                                : refused;
        }
    }
    std::string password = environment("TARVEL_PG_READER_PASSWORD");
    if (password.empty())
        password = storedParameter(db, kReaderPasswordParameter).value_or(randomPassword());
    dynamic_cast<PgConnection &>(db).setRolePassword(role, password);
    storeParameter(db, kReaderRoleParameter, role);
    storeParameter(db, kReaderPasswordParameter, password);
    limitReaderRole(db, name);
    db.executeScript("GRANT CONNECT ON DATABASE " + quotedName(database) + " TO " + name);
    db.executeScript("GRANT USAGE ON SCHEMA public TO " + name);
    for (const TableDef &table : catalogue()) {
        db.executeScript("REVOKE ALL ON " + table.name + " FROM " + name);
        if (table.clientReadable)
            db.executeScript("GRANT SELECT ON " + table.name + " TO " + name);
    }
}

// SQLite cannot add a foreign key to a table: it is built again with them, rows kept. Rows
// written before, even those that name no parent, stay; every later write is checked.
void rebuildWithReferences(Connection &db, const TableDef &table)
{
    const std::string columns = columnList(table);
    const std::string fresh = table.name + "_NEW";
    db.executeScript(createTableWithReferencesSql(table, Dialect::Sqlite, fresh));
    db.executeScript("INSERT INTO " + fresh + " (" + columns + ") SELECT " + columns + " FROM " +
                     table.name);
    db.executeScript("DROP TABLE " + table.name);
    db.executeScript("ALTER TABLE " + fresh + " RENAME TO " + table.name);
}

// Version 2: the relation names an existing contract and category of its own company.
void addReferences(Connection &db)
{
    for (const TableDef &table : catalogue()) {
        if (table.references.empty())
            continue;
        if (db.dialect() == Dialect::Sqlite)
            rebuildWithReferences(db, table);
        for (const ReferenceDef &reference : table.references) {
            if (db.dialect() == Dialect::Postgres)
                db.executeScript(addReferenceSql(table, reference));
            // A parent's delete looks for its dependent rows through this index.
            if (const std::string index = referenceIndexSql(table, reference); !index.empty())
                db.executeScript(index);
        }
    }
}

void setVersion(Connection &db, int version)
{
    storeParameter(db, "schema_version", std::to_string(version));
}

void createLoginFailures(Connection &db)
{
    db.executeScript(createTableSql(*findTable("TV_FALLO"), db.dialect()));
}

bool hasColumn(Connection &db, const std::string &table, const std::string &column)
{
    if (db.dialect() == Dialect::Postgres) // unquoted names are kept in lower case
        return !db.query("SELECT 1 FROM information_schema.columns WHERE table_schema = "
                         "current_schema() AND upper(table_name) = ? AND upper(column_name) = ?",
                         {table, column})
                    .rows.empty();
    for (const auto &row : db.query("PRAGMA table_info(" + table + ")").rows)
        if (equalsIgnoreCase(std::get<std::string>(row.at(1)), column))
            return true;
    return false;
}

// Version 4: the tries in flight of each count (a table made by an earlier step already has
// them, as the catalogue has them now).
void addLoginTriesInFlight(Connection &db)
{
    for (const char *column : {"NUM_CURS INTEGER", "CUR_HORA BIGINT"}) {
        const std::string definition = column;
        if (!hasColumn(db, "TV_FALLO", definition.substr(0, definition.find(' '))))
            db.executeScript("ALTER TABLE TV_FALLO ADD COLUMN " + definition +
                             " NOT NULL DEFAULT 0");
    }
}

// Version 5: the messages an older table lacks ("El registro fue eliminado por otro usuario.");
// the rows it has, whatever their text now, stay as they are.
void addMissingErrors(Connection &db)
{
    for (const ErrorRow &error : kErrors)
        if (db.query("SELECT 1 FROM GN_ERROR WHERE COD_ERRO = ?", {error.code}).rows.empty())
            insertError(db, error);
}

// Each step takes the schema from version index to index + 1. The first creates every table
// of the catalogue as it is now; later steps add what older databases lack.
const std::vector<std::function<void(Connection &)>> &migrations()
{
    static const std::vector<std::function<void(Connection &)>> steps = {
        createTables, addReferences, createLoginFailures, addLoginTriesInFlight, addMissingErrors};
    return steps;
}

} // namespace

const std::vector<ProgramRow> &knownPrograms()
{
    static const std::vector<ProgramRow> programs = {
        {"ZNmContr", "Contratos", "Nómina\\Maestros\\Contratos"},
        {"ZBiEmple", "Empleados", "Básicos\\Empleados"},
        {"ZNmDcado", "Categorías Docentes", "Nómina\\Maestros\\Categorías Docentes"},
        {"ZNmDrdoc", "Relación Docente/Categoría", "Nómina\\Procesos\\Relación Docente, Categoría"},
    };
    return programs;
}

std::optional<std::string> storedParameter(Connection &db, const std::string &name)
{
    const QueryResult found = db.query("SELECT VAL_PARA FROM TV_PARAM WHERE NOM_PARA = ?", {name});
    if (found.rows.empty() || isNull(found.rows.front().front()))
        return std::nullopt;
    return std::get<std::string>(found.rows.front().front());
}

int schemaVersion(Connection &db)
{
    const bool hasParams =
        db.dialect() == Dialect::Postgres
            ? !isNull(db.query("SELECT to_regclass('tv_param')::text").rows.front().front())
            : !db.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'TV_PARAM'")
                   .rows.empty();
    if (!hasParams)
        return 0;
    const QueryResult found = db.query("SELECT VAL_PARA FROM TV_PARAM WHERE NOM_PARA = ?",
                                       {std::string("schema_version")});
    if (found.rows.empty())
        return 0;
    return std::stoi(std::get<std::string>(found.rows.front().front()));
}

int migrateSchema(Connection &db)
{
    const ForeignKeysOff whileMigrating(db);
    Transaction transaction(db);
    const int before = migrateWithinTransaction(db);
    transaction.commit();
    return before;
}

ForeignKeysOff::ForeignKeysOff(Connection &db)
    : m_db(db.dialect() == Dialect::Sqlite ? &db : nullptr)
{
    if (m_db)
        m_db->executeScript("PRAGMA foreign_keys = OFF");
}

ForeignKeysOff::~ForeignKeysOff()
{
    if (!m_db)
        return;
    try {
        m_db->executeScript("PRAGMA foreign_keys = ON");
    } catch (const std::exception &) {
        // Migrations run on a connection of their own, closed right afterwards.
    }
}

int migrateWithinTransaction(Connection &db)
{
    const int before = schemaVersion(db);
    if (before > kSchemaVersion)
        throw std::runtime_error("the database schema (version " + std::to_string(before) +
                                 ") is newer than this server (" + std::to_string(kSchemaVersion) +
                                 ")");
    for (int version = before; version < kSchemaVersion; ++version)
        migrations()[version](db);
    if (db.dialect() == Dialect::Postgres)
        grantReaderRole(db);
    // The purge of old apply answers looks them up by age; made by every init, so that
    // databases of an earlier init get it too.
    db.executeScript("CREATE INDEX IF NOT EXISTS TV_APLIC_HORA ON TV_APLIC (CRE_HORA)");
    if (before != kSchemaVersion)
        setVersion(db, kSchemaVersion);
    return before;
}

} // namespace tarvel::appserver
