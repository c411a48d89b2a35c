#pragma once

#include "appserver/Database.h"

namespace tarvel::appserver {

constexpr int kSchemaVersion = 3;

// Brings the schema up to kSchemaVersion; returns the version found before (0: empty).
int migrateSchema(Connection &db);

// The version a database carries, 0 when it has no schema yet.
int schemaVersion(Connection &db);

// The programs that BuscarPathProgramaArreglo knows, stored by the first migration.
struct ProgramRow
{
    const char *code;
    const char *name;
    const char *path;
};
const std::vector<ProgramRow> &knownPrograms();

} // namespace tarvel::appserver
