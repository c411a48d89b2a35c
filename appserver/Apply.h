#pragma once

#include "appserver/Database.h"
#include "appserver/Providers.h"
#include "appserver/Sessions.h"

#include <nlohmann/json.hpp>

namespace tarvel::appserver {

constexpr const char *kConflictMessage = "El registro fue modificado por otro usuario.";
// How far a row's ACT_HORA may lie ahead of the server's clock: the clients' clocks drift.
constexpr int kStampClockAllowanceSeconds = 5 * 60;

// Answers POST /v1/providers/{name}/apply: one transaction; a repeated applyId gets the
// stored answer of its first run.
nlohmann::json applyDelta(Connection &db, const ProviderDef &provider, const SessionUser &user,
                          const nlohmann::json &body);

} // namespace tarvel::appserver
