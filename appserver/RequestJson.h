#pragma once

#include "TarvelAppServiceExport.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace tarvel::appserver {

// Deeper than any request of the protocol nests (a delta row's values are three levels down).
constexpr int kMaxRequestJsonDepth = 64;

enum class JsonVerdict { Ok, Invalid, TooDeep, RepeatedKey };

// Parses a request body. Arrays and objects nested deeper than `maxDepth` are refused while
// reading, so that no deep value is ever built (copying or comparing one recurses per level),
// and so is an object that names a key twice, at any depth (its name in `repeatedKey`).
TARVEL_APPSERVICE_EXPORT JsonVerdict parseRequestJson(std::string_view text, nlohmann::json &out,
                                                      int maxDepth = kMaxRequestJsonDepth,
                                                      std::string *repeatedKey = nullptr);

} // namespace tarvel::appserver
