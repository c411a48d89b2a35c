#pragma once

#include "TarvelAppServiceExport.h"

#include "appserver/Database.h"
#include "appserver/Providers.h"
#include "appserver/Sessions.h"

#include <nlohmann/json.hpp>

namespace tarvel::appserver {

constexpr const char *kConflictMessage = "El registro fue modificado por otro usuario.";
constexpr const char *kDeletedMessage = "El registro fue eliminado por otro usuario.";

// The code of each refused row of an apply (docs/protocol.md, Apply): a client acts on the code,
// the message is for the clerk.
namespace apply_code {
constexpr const char *kChanged = "changed"; // the row has other values than the client's old ones
constexpr const char *kDeleted = "deleted"; // no row has the old key any more
constexpr const char *kDuplicate = "duplicate";
constexpr const char *kRequired = "required";
constexpr const char *kValue = "value"; // out of range, too long, of the wrong type
constexpr const char *kUnknownField = "unknown-field";
constexpr const char *kMissingOld = "missing-old";
constexpr const char *kCompany = "company";
constexpr const char *kStamp = "stamp";
constexpr const char *kReference = "reference"; // names a parent row that does not exist
constexpr const char *kInUse = "in-use";        // other rows still name this one
} // namespace apply_code
// How far a row's ACT_HORA may lie ahead of the server's clock: the clients' clocks drift.
constexpr int kStampClockAllowanceSeconds = 5 * 60;

// Answers POST /v1/providers/{name}/apply: one transaction; a repeated applyId gets the
// stored answer of its first run.
TARVEL_APPSERVICE_EXPORT nlohmann::json applyDelta(Connection &db, const ProviderDef &provider,
                                                   const SessionUser &user,
                                                   const nlohmann::json &body);

} // namespace tarvel::appserver
