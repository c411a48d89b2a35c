#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel::appserver {

enum class Dialect { Sqlite, Postgres };

// Wire types of a data packet; BigInt exists only in the server's own tables.
enum class FieldType { String, SmallInt, Integer, Float, DateTime, Blob, Memo, BigInt };

struct ColumnDef
{
    std::string name;
    FieldType type;
    int width = 0; // characters, for String only
    bool required = false;
    bool key = false;
};

struct TableDef
{
    std::string name;
    std::vector<ColumnDef> columns;
    bool clientReadable = false; // may appear in a client's command text

    const ColumnDef *column(std::string_view columnName) const; // case-insensitive
    bool hasCompany() const { return column("COD_EMPR") != nullptr; }
};

// The schema catalogue: every table of the server, the module's and its own.
const std::vector<TableDef> &catalogue();
const TableDef *findTable(std::string_view tableName); // case-insensitive

std::string wireTypeName(FieldType type);
std::optional<FieldType> fieldTypeFromWire(std::string_view name);
std::vector<std::string> providerFlags(const ColumnDef &column);
bool comparedInWhere(const ColumnDef &column);

std::string createTableSql(const TableDef &table, Dialect dialect);

} // namespace tarvel::appserver
