#pragma once

#include "TarvelAppServiceExport.h"

#include "appserver/Database.h"
#include "appserver/Sessions.h"

#include <nlohmann/json.hpp>

namespace tarvel::appserver {

// Answers POST /v1/methods/{name} for a logged-in user: {"result": ..., "args": [...]}.
// Throws RequestError 404 for a method the server does not offer.
TARVEL_APPSERVICE_EXPORT nlohmann::json callMethod(Connection &db, const std::string &name,
                                                   const SessionUser &user,
                                                   const nlohmann::json &body);

} // namespace tarvel::appserver
