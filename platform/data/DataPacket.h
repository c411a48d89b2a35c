#pragma once

#include "platform/data/DataSet.h"

#include <nlohmann/json.hpp>

#include <QVariant>

#include <string_view>

// The JSON form of data packets, parameters and deltas shared with the application server:
// types "string", "smallint", "integer", "float", "datetime" (local "yyyy-MM-ddTHH:mm:ss.zzz"),
// "blob" (base64), "memo"; null is JSON null; text is UTF-8.
namespace DataPacket {

// Raises std::runtime_error for a definition list that is not one.
QList<TFieldDef> ParseFieldDefs(const nlohmann::json &fields);
nlohmann::json FieldDefsToJson(const QList<TFieldDef> &defs);

QVariant ToVariant(const nlohmann::json &value, TFieldType type);
nlohmann::json ToJson(const QVariant &value, TFieldType type);
// A variant of any type (method arguments): lists become arrays.
nlohmann::json AnyToJson(const QVariant &value);
QVariant AnyToVariant(const nlohmann::json &value);

QString DateTimeToWire(const QDateTime &value);
QDateTime DateTimeFromWire(std::string_view text);

} // namespace DataPacket
