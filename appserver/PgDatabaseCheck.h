#pragma once

#include "TarvelAppServiceExport.h"

#include "appserver/Database.h"

#include <string>
#include <vector>

namespace tarvel::appserver {

// The createdb line that makes a database init takes: UTF-8 text, a UTF-8 character type.
TARVEL_APPSERVICE_EXPORT std::string createdbLine(const std::string &database);

// What init checks of a PostgreSQL database before it makes anything there. Throws DbError
// when the encoding is not UTF8, or when a database without the schema (`holdsSchema` false)
// has a character type that is not a UTF-8 locale; for an existing schema that is a warning
// returned, so that an upgrade goes on.
TARVEL_APPSERVICE_EXPORT std::vector<std::string> checkPgDatabase(Connection &db, bool holdsSchema);

} // namespace tarvel::appserver
