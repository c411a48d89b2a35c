#include "appserver/Catalogue.h"

#include "appserver/Value.h"

#include <algorithm>

namespace tarvel::appserver {

namespace {

using F = FieldType;

ColumnDef key(std::string name, FieldType type, int width = 0)
{
    return {std::move(name), type, width, true, true};
}

ColumnDef required(std::string name, FieldType type, int width = 0)
{
    return {std::move(name), type, width, true, false};
}

ColumnDef optional(std::string name, FieldType type, int width = 0)
{
    return {std::move(name), type, width, false, false};
}

// A relation names a contract of its employee and a category of its own company.
std::vector<ReferenceDef> relationReferences()
{
    return {{{"COD_EMPR", "COD_EMPL", "NRO_CONT"},
             "NM_CONTR",
             "El contrato {NRO_CONT} del empleado {COD_EMPL} no existe en la empresa {COD_EMPR}."},
            {{"COD_EMPR", "COD_CADO"},
             "NM_DCADO",
             "La categoría {COD_CADO} no existe en la empresa {COD_EMPR}."}};
}

std::vector<TableDef> buildCatalogue()
{
    std::vector<TableDef> tables = {
        {"NM_DRDOC",
         {optional("ACT_USUA", F::String, 8), optional("ACT_HORA", F::DateTime),
          optional("ACT_ESTA", F::String, 1), key("COD_EMPR", F::SmallInt),
          key("COD_EMPL", F::Float), key("NRO_CONT", F::String, 12),
          optional("COD_CADO", F::SmallInt)},
         true},
        {"NM_CONTR",
         {key("COD_EMPR", F::SmallInt), key("COD_EMPL", F::Float), key("NRO_CONT", F::String, 12),
          optional("FEC_INIC", F::DateTime)},
         true},
        {"BI_EMPLE",
         {key("COD_EMPR", F::SmallInt), key("COD_EMPL", F::Float),
          required("NOM_EMPL", F::String, 25), required("APE_EMPL", F::String, 25),
          optional("COD_INTE", F::String, 6)},
         true},
        {"NM_DCADO",
         {key("COD_EMPR", F::SmallInt), key("COD_CADO", F::SmallInt),
          optional("NOM_CADO", F::String, 40), optional("VAL_CADO", F::Float)},
         true},
        {"GN_EMPRE",
         {key("COD_EMPR", F::SmallInt), required("NOM_EMPR", F::String, 60),
          optional("NIT_EMPR", F::String, 15), optional("INI_EMPR", F::String, 10),
          optional("BMP_REPO", F::Blob)},
         true},
        {"GN_UEMPR", {key("COD_USUA", F::String, 8), key("COD_EMPR", F::SmallInt)}, true},
        {"GN_ERROR",
         {key("COD_ERRO", F::Integer), optional("NOM_ERRO", F::String, 60),
          optional("DES_ERRO", F::Memo)},
         true},
        {"GN_PROGR",
         {key("COD_PROG", F::String, 10), optional("NOM_PROG", F::String, 60),
          optional("PAT_PROG", F::Memo)},
         true},
        {"GN_NOTAS",
         {key("COD_EMPR", F::SmallInt), key("FORMA", F::String, 30), key("CAMPO", F::String, 30),
          key("LLAVE", F::String, 40), optional("NOTA", F::Memo),
          optional("ACT_USUA", F::String, 8), optional("ACT_HORA", F::DateTime)},
         true},
        // The server's own tables: never reachable from a client's command text.
        {"GN_USUAR",
         {key("COD_USUA", F::String, 8), required("TIP_USUA", F::String, 1),
          required("HAS_CLAV", F::Memo)},
         false},
        {"GN_SESION",
         {key("HAS_TOKE", F::String, 64), required("COD_USUA", F::String, 8),
          required("CRE_HORA", F::BigInt), required("VEN_HORA", F::BigInt)},
         false},
        {"TV_APLIC",
         {key("COD_USUA", F::String, 8), key("IDE_APLI", F::Memo), required("CRE_HORA", F::BigInt),
          required("RESPUESTA", F::Memo)},
         false},
        {"TV_PARAM", {key("NOM_PARA", F::String, 30), optional("VAL_PARA", F::Memo)}, false},
        // Consecutive failed logins per user code ('U') and per client address ('A'), and the
        // tries whose password is being checked (NUM_CURS, the last counted at CUR_HORA).
        {"TV_FALLO",
         {key("TIP_FALL", F::String, 1), key("CLA_FALL", F::Memo), required("NUM_FALL", F::Integer),
          required("ULT_HORA", F::BigInt), required("NUM_CURS", F::Integer),
          required("CUR_HORA", F::BigInt)},
         false},
    };
    for (TableDef &table : tables)
        if (table.name == "NM_DRDOC")
            table.references = relationReferences();
    return tables;
}

std::string sqlType(const ColumnDef &column, Dialect dialect)
{
    const bool pg = dialect == Dialect::Postgres;
    switch (column.type) {
    case F::String:
        return "CHAR(" + std::to_string(column.width) + ")";
    case F::SmallInt:
        return "SMALLINT";
    case F::Integer:
        return "INTEGER";
    case F::BigInt:
        return "BIGINT";
    case F::Float:
        return "DOUBLE PRECISION";
    case F::DateTime:
        return pg ? "TIMESTAMP(3)" : "TEXT";
    case F::Blob:
        return pg ? "BYTEA" : "BLOB";
    case F::Memo:
        return "TEXT";
    }
    return "TEXT";
}

// SQLite keeps whatever it is given: these checks give it the limits PostgreSQL's types have.
std::string sqliteChecks(const ColumnDef &column)
{
    const std::string &n = column.name;
    switch (column.type) {
    case F::String:
        // RTRIM makes comparisons ignore the padding, as CHAR(n) does on PostgreSQL.
        return " COLLATE RTRIM CHECK (length(" + n + ") <= " + std::to_string(column.width) + ")";
    case F::SmallInt:
        return " CHECK (" + n + " BETWEEN -32768 AND 32767)";
    case F::Integer:
        return " CHECK (" + n + " BETWEEN -2147483648 AND 2147483647)";
    case F::DateTime:
        return " CHECK (length(" + n + ") = 23)";
    default:
        return {};
    }
}

} // namespace

const ColumnDef *TableDef::column(std::string_view columnName) const
{
    for (const ColumnDef &c : columns)
        if (equalsIgnoreCase(c.name, columnName))
            return &c;
    return nullptr;
}

const std::vector<TableDef> &catalogue()
{
    static const std::vector<TableDef> tables = buildCatalogue();
    return tables;
}

const TableDef *findTable(std::string_view tableName)
{
    for (const TableDef &t : catalogue())
        if (equalsIgnoreCase(t.name, tableName))
            return &t;
    return nullptr;
}

std::string wireTypeName(FieldType type)
{
    switch (type) {
    case F::String:
        return "string";
    case F::SmallInt:
        return "smallint";
    case F::Integer:
    case F::BigInt:
        return "integer";
    case F::Float:
        return "float";
    case F::DateTime:
        return "datetime";
    case F::Blob:
        return "blob";
    case F::Memo:
        return "memo";
    }
    return "memo";
}

std::optional<FieldType> fieldTypeFromWire(std::string_view name)
{
    static const std::pair<const char *, FieldType> names[] = {
        {"string", F::String}, {"smallint", F::SmallInt}, {"integer", F::Integer},
        {"float", F::Float},   {"datetime", F::DateTime}, {"blob", F::Blob},
        {"memo", F::Memo}};
    for (const auto &[text, type] : names)
        if (name == text)
            return type;
    return std::nullopt;
}

bool comparedInWhere(const ColumnDef &column)
{
    return column.type != F::Blob;
}

std::vector<std::string> providerFlags(const ColumnDef &column)
{
    std::vector<std::string> flags{"update"};
    if (comparedInWhere(column))
        flags.push_back("where");
    if (column.key)
        flags.push_back("key");
    return flags;
}

namespace {

std::string nameList(const std::vector<std::string> &columns)
{
    std::string list;
    for (const std::string &column : columns)
        list += (list.empty() ? "" : ", ") + column;
    return list;
}

std::vector<std::string> keyNames(const TableDef &table)
{
    std::vector<std::string> keys;
    for (const ColumnDef &column : table.columns)
        if (column.key)
            keys.push_back(column.name);
    return keys;
}

std::string referenceClause(const ReferenceDef &reference)
{
    const std::string columns = nameList(reference.columns);
    return "FOREIGN KEY (" + columns + ") REFERENCES " + reference.parent + " (" + columns + ")";
}

std::string tableSql(const TableDef &table, Dialect dialect, const std::string &name,
                     bool withReferences)
{
    std::string sql = "CREATE TABLE IF NOT EXISTS " + name + " (";
    const std::vector<std::string> keys = keyNames(table);
    for (const ColumnDef &column : table.columns) {
        sql += "\n    " + column.name + " " + sqlType(column, dialect);
        if (column.required)
            sql += " NOT NULL";
        if (dialect == Dialect::Sqlite)
            sql += sqliteChecks(column);
        sql += ",";
    }
    sql += "\n    PRIMARY KEY (" + nameList(keys) + ")";
    if (withReferences)
        for (const ReferenceDef &reference : table.references)
            sql += ",\n    " + referenceClause(reference);
    return sql + ")";
}

} // namespace

std::string createTableSql(const TableDef &table, Dialect dialect)
{
    return tableSql(table, dialect, table.name, false);
}

std::string createTableWithReferencesSql(const TableDef &table, Dialect dialect,
                                         const std::string &name)
{
    return tableSql(table, dialect, name.empty() ? table.name : name, true);
}

std::string referenceIndexSql(const TableDef &table, const ReferenceDef &reference)
{
    const std::vector<std::string> keys = keyNames(table);
    if (keys.size() >= reference.columns.size() &&
        std::equal(
            reference.columns.begin(), reference.columns.end(), keys.begin(),
            [](const std::string &a, const std::string &b) { return equalsIgnoreCase(a, b); }))
        return {};
    return "CREATE INDEX IF NOT EXISTS " + table.name + "_" + reference.parent + "_IX ON " +
           table.name + " (" + nameList(reference.columns) + ")";
}

std::string columnList(const TableDef &table)
{
    std::vector<std::string> names;
    for (const ColumnDef &column : table.columns)
        names.push_back(column.name);
    return nameList(names);
}

std::string addReferenceSql(const TableDef &table, const ReferenceDef &reference)
{
    return "ALTER TABLE " + table.name + " ADD CONSTRAINT " + table.name + "_" + reference.parent +
           "_FK " + referenceClause(reference) + " NOT VALID";
}

} // namespace tarvel::appserver
