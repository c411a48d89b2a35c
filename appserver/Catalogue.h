#pragma once

#include "TarvelAppServiceExport.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel::appserver {

enum class Dialect { Sqlite, Postgres };

// Wire types of a data packet; BigInt exists only in the server's own tables.
enum class FieldType { String, SmallInt, Integer, Float, DateTime, Blob, Memo, BigInt };

struct TARVEL_APPSERVICE_EXPORT ColumnDef
{
    std::string name;
    FieldType type;
    int width = 0; // characters, for String only
    bool required = false;
    bool key = false;
};

// A foreign key: `columns` of the table name the primary key of `parent`, under the same names.
struct TARVEL_APPSERVICE_EXPORT ReferenceDef
{
    std::vector<std::string> columns;
    std::string parent;
    // Refusal of a row whose values name no parent row; "{COLUMN}" stands for a value.
    std::string missingMessage;
};

struct TARVEL_APPSERVICE_EXPORT TableDef
{
    std::string name;
    std::vector<ColumnDef> columns;
    bool clientReadable = false; // may appear in a client's command text
    std::vector<ReferenceDef> references{};

    const ColumnDef *column(std::string_view columnName) const; // case-insensitive
    bool hasCompany() const { return column("COD_EMPR") != nullptr; }
};

// The schema catalogue: every table of the server, the module's and its own.
TARVEL_APPSERVICE_EXPORT const std::vector<TableDef> &catalogue();
TARVEL_APPSERVICE_EXPORT const TableDef *findTable(std::string_view tableName); // case-insensitive

TARVEL_APPSERVICE_EXPORT std::string wireTypeName(FieldType type);
TARVEL_APPSERVICE_EXPORT std::optional<FieldType> fieldTypeFromWire(std::string_view name);
TARVEL_APPSERVICE_EXPORT std::vector<std::string> providerFlags(const ColumnDef &column);
TARVEL_APPSERVICE_EXPORT bool comparedInWhere(const ColumnDef &column);

// The table as first created, without its references (migrations add them).
TARVEL_APPSERVICE_EXPORT std::string createTableSql(const TableDef &table, Dialect dialect);
// The same with its references as FOREIGN KEY clauses, under another name when given.
TARVEL_APPSERVICE_EXPORT std::string
createTableWithReferencesSql(const TableDef &table, Dialect dialect, const std::string &name);
// The index through which a parent finds the rows that name it; empty when the primary key
// serves.
TARVEL_APPSERVICE_EXPORT std::string referenceIndexSql(const TableDef &table,
                                                       const ReferenceDef &reference);
// "A, B, C": the table's columns in catalogue order.
TARVEL_APPSERVICE_EXPORT std::string columnList(const TableDef &table);
// PostgreSQL: adds one reference to an existing table; existing rows are not checked.
TARVEL_APPSERVICE_EXPORT std::string addReferenceSql(const TableDef &table,
                                                     const ReferenceDef &reference);

} // namespace tarvel::appserver
