#pragma once

#include "TarvelAppServiceExport.h"

#include "appserver/Database.h"
#include "appserver/Service.h"
#include "appserver/Sessions.h"

#include <nlohmann/json.hpp>

#include <string>

namespace tarvel::appserver {

struct TARVEL_APPSERVICE_EXPORT ProviderDef
{
    std::string name;
    std::string mainTable;    // target of apply; empty for a provider that only reads
    std::string defaultQuery; // runs when the command text is empty
    bool ownQueryOnly;        // a client's command text is refused
    bool writable;
};

TARVEL_APPSERVICE_EXPORT const ProviderDef *findProvider(const std::string &name); // exact name

// The status of an answer past its row or byte limit.
constexpr int kAnswerTooLarge = 422;

// Answers POST /v1/providers/{name}/records. With a sink the rows go to it as they are read
// and the answer holds only "fields". An answer past the limits is a RequestError
// kAnswerTooLarge naming the limit, past the deadline a DbError Timeout: never a shorter table.
TARVEL_APPSERVICE_EXPORT nlohmann::json
fetchRecords(Connection &db, const ProviderDef &provider, const SessionUser &user,
             const nlohmann::json &body, const AnswerLimits &limits, RowSink *sink = nullptr);

// The data packet of a query: field definitions from the catalogue, padded text.
TARVEL_APPSERVICE_EXPORT nlohmann::json dataPacket(const QueryResult &result,
                                                   const std::string &commandText);

// Converts a wire value for a column or parameter of `type`; throws std::invalid_argument
// with a Spanish message naming `what` when it does not fit.
TARVEL_APPSERVICE_EXPORT Value valueFromJson(const nlohmann::json &value, FieldType type, int width,
                                             const std::string &what);

} // namespace tarvel::appserver
