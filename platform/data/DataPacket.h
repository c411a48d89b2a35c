#pragma once

#include "TarvelPlatformExport.h"

#include "platform/data/DataSet.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QHash>
#include <QVariant>

#include <limits>
#include <optional>
#include <string_view>

// The JSON form of data packets, parameters and deltas shared with the application server:
// types "string", "smallint", "integer", "float", "datetime" (local "yyyy-MM-ddTHH:mm:ss.zzz"),
// "blob" (base64), "memo"; null is JSON null; text is UTF-8.
namespace DataPacket {

// Raises std::runtime_error for a definition list that is not one.
TARVEL_PLATFORM_EXPORT QList<TFieldDef> ParseFieldDefs(const nlohmann::json &fields);
TARVEL_PLATFORM_EXPORT nlohmann::json FieldDefsToJson(const QList<TFieldDef> &defs);

TARVEL_PLATFORM_EXPORT QVariant ToVariant(const nlohmann::json &value, TFieldType type);
TARVEL_PLATFORM_EXPORT nlohmann::json ToJson(const QVariant &value, TFieldType type);
// A variant of any type (method arguments): lists become arrays.
TARVEL_PLATFORM_EXPORT nlohmann::json AnyToJson(const QVariant &value);
TARVEL_PLATFORM_EXPORT QVariant AnyToVariant(const nlohmann::json &value);

TARVEL_PLATFORM_EXPORT QString DateTimeToWire(const QDateTime &value);
// One date-time; a packet's many go through one WireDateTimeReader.
TARVEL_PLATFORM_EXPORT QDateTime DateTimeFromWire(std::string_view text);

// Reads the wire's local date-times of one packet. Building a local QDateTime asks the C library
// for the zone on every call, which dominates opening a large dataset, so the reader keeps the
// last day and each local hour's offset: it lives as long as the reading of one packet, and the
// next packet sees the zone as it is then.
class TARVEL_PLATFORM_EXPORT WireDateTimeReader
{
public:
    // Invalid for a text that is no date-time.
    QDateTime Read(std::string_view text);

private:
    QDateTime localDateTime(const QDate &date, const QTime &time);
    std::optional<int> steadyHourOffset(const QDate &date, int hour);

    QHash<qint64, int> m_offsets; // by Julian day * 24 + local hour
    // Rows in time order come many to an hour and a day: the last ones are checked first.
    qint64 m_lastHourKey = std::numeric_limits<qint64>::min();
    int m_lastOffset = 0;
    int m_offsetGuess = 0;
    char m_lastDayText[10] = {};
    QDate m_lastDay;
};

} // namespace DataPacket
