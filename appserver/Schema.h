#pragma once

#include "TarvelAppServiceExport.h"

#include "appserver/Database.h"

#include <optional>
#include <string>

namespace tarvel::appserver {

constexpr int kSchemaVersion = 5;

// Brings the schema up to kSchemaVersion; returns the version found before (0: empty).
TARVEL_APPSERVICE_EXPORT int migrateSchema(Connection &db);

// SQLite checks foreign keys only when told, and the switch is ignored inside a transaction:
// off while the tables are rebuilt, on again afterwards.
class TARVEL_APPSERVICE_EXPORT ForeignKeysOff
{
public:
    explicit ForeignKeysOff(Connection &db);
    ~ForeignKeysOff();
    ForeignKeysOff(const ForeignKeysOff &) = delete;
    ForeignKeysOff &operator=(const ForeignKeysOff &) = delete;

private:
    Connection *m_db;
};

// migrateSchema's steps inside the caller's transaction, begun under ForeignKeysOff.
TARVEL_APPSERVICE_EXPORT int migrateWithinTransaction(Connection &db);

// The version a database carries, 0 when it has no schema yet.
TARVEL_APPSERVICE_EXPORT int schemaVersion(Connection &db);

// A server setting kept in TV_PARAM (no client may read that table); empty when not there.
TARVEL_APPSERVICE_EXPORT std::optional<std::string> storedParameter(Connection &db,
                                                                    const std::string &name);

// On PostgreSQL, init keeps here the role that runs clients' command texts and its password,
// so that serve logs it in with no secret of its own to be given.
constexpr const char *kReaderRoleParameter = "pg_reader_role";
constexpr const char *kReaderPasswordParameter = "pg_reader_password";

// The programs that BuscarPathProgramaArreglo knows, stored by the first migration.
struct TARVEL_APPSERVICE_EXPORT ProgramRow
{
    const char *code;
    const char *name;
    const char *path;
};
TARVEL_APPSERVICE_EXPORT const std::vector<ProgramRow> &knownPrograms();

} // namespace tarvel::appserver
