#include "platform/data/DataPacket.h"

#include "platform/app/DateFormat.h"
#include "platform/data/Param.h"
#include "platform/data/VariantValue.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <stdexcept>

namespace DataPacket {

QList<TFieldDef> ParseFieldDefs(const nlohmann::json &fields)
{
    if (!fields.is_array())
        throw std::runtime_error("the field list is not an array");
    QList<TFieldDef> defs;
    defs.reserve(qsizetype(fields.size()));
    for (const auto &field : fields) {
        // The order of the tests matters: operator[] on a const object needs the key to exist, so
        // contains has to come first.
        if (!field.is_object() || !field.contains("name") || !field["name"].is_string())
            throw std::runtime_error("a field has no name");
        TFieldDef def;
        def.name = QString::fromStdString(field["name"].get<std::string>());
        def.dataType = FieldTypeFromName(QString::fromStdString(field.value("type", "")));
        // A missing or unrecognised type is held as a memo, so the definition never leaves here as
        // ftUnknown and its strings are read as text.
        if (def.dataType == ftUnknown)
            def.dataType = ftMemo;
        def.size = field.value("width", 0);
        def.required = field.value("required", false);
        if (field.contains("flags") && field["flags"].is_array()) {
            for (const auto &flag : field["flags"]) {
                // A flag that is no string becomes an empty name, matches nothing below and is
                // ignored, as is a name that is not listed.
                const std::string name = flag.is_string() ? flag.get<std::string>() : "";
                if (name == "update")
                    def.providerFlags |= pfInUpdate;
                else if (name == "where")
                    def.providerFlags |= pfInWhere;
                else if (name == "key")
                    def.providerFlags |= pfInKey;
                else if (name == "hidden")
                    def.providerFlags |= pfHidden;
            }
        }
        defs.append(def);
    }
    return defs;
}

nlohmann::json FieldDefsToJson(const QList<TFieldDef> &defs)
{
    // Made an array explicitly: a default json is null, so an empty definition list would
    // otherwise come out as something ParseFieldDefs refuses.
    nlohmann::json fields = nlohmann::json::array();
    for (const TFieldDef &def : defs) {
        nlohmann::json flags = nlohmann::json::array();
        if (def.providerFlags.testFlag(pfInUpdate))
            flags.push_back("update");
        if (def.providerFlags.testFlag(pfInWhere))
            flags.push_back("where");
        if (def.providerFlags.testFlag(pfInKey))
            flags.push_back("key");
        fields.push_back({{"name", def.name.toStdString()},
                          {"type", FieldTypeName(def.dataType).toStdString()},
                          {"width", def.size},
                          {"required", def.required},
                          {"flags", flags}});
    }
    return fields;
}

namespace {

// Reads exactly count characters, so the caller must have checked the length. It clears ok on a
// non-digit but never sets it, which lets several calls share one flag. "07" gives 0, then 0 * 10
// + 7 = 7.
int digits(const char *p, int count, bool &ok)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        if (p[i] < '0' || p[i] > '9') {
            ok = false;
            return 0;
        }
        value = value * 10 + (p[i] - '0');
    }
    return value;
}

QString fromUtf8(const nlohmann::json &value)
{
    const auto &text = value.get_ref<const std::string &>();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

// The local offset of a whole local hour that has one offset throughout, from localtime_r, which
// unlike mktime does not read the zone file again on every call; nullopt for an hour in which
// the offset changes (or that a change skips), which is left to Qt.
std::optional<int> WireDateTimeReader::steadyHourOffset(const QDate &date, int hour)
{
    // Seconds since 1970-01-01 as if the local clock were UTC: 1970-01-02 at hour 3 gives 86400 +
    // 10800 = 97200. Taking the zone's offset off then gives the real time.
    const qint64 localStart = (date.toJulianDay() - 2440588) * 86400 + qint64(hour) * 3600;
    // The first try uses the offset found last. If the zone answers with another one, that is
    // tried once more: from 0 in a zone at +3600, the second try matches. In an hour skipped
    // between +3600 and +7200 each guess yields the other, so both tries fail.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const time_t start = time_t(localStart - m_offsetGuess);
        const time_t end = start + 3599;
        tm startParts{};
        tm endParts{};
        if (!localtime_r(&start, &startParts) || !localtime_r(&end, &endParts))
            return std::nullopt;
        // The start agrees with the guess; the hour's last second must agree too, or the offset
        // changes within the hour.
        if (startParts.tm_gmtoff == m_offsetGuess)
            return endParts.tm_gmtoff == m_offsetGuess ? std::optional<int>(m_offsetGuess)
                                                       : std::nullopt;
        m_offsetGuess = int(startParts.tm_gmtoff);
    }
    return std::nullopt;
}

// Looks for the hour's offset in the last one used, then in m_offsets, and only then works it out.
// Minutes play no part in the key, so all times within one local hour share an offset.
QDateTime WireDateTimeReader::localDateTime(const QDate &date, const QTime &time)
{
    const qint64 hourKey = date.toJulianDay() * 24 + time.hour();
    if (hourKey == m_lastHourKey)
        return QDateTime(date, time, Qt::OffsetFromUTC, m_lastOffset);
    auto it = m_offsets.constFind(hourKey);
    if (it == m_offsets.constEnd()) {
        // Bounds the memory. Dropping everything costs only recomputation, and the iterator this
        // invalidates is set again by the insert below.
        if (m_offsets.size() > 65536)
            m_offsets.clear();
        std::optional<int> offset = steadyHourOffset(date, time.hour());
        if (!offset)
            offset = QDateTime(date, QTime(time.hour(), 30), Qt::LocalTime).offsetFromUtc();
        it = m_offsets.insert(hourKey, *offset);
    }
    m_lastHourKey = hourKey;
    m_lastOffset = *it;
    return QDateTime(date, time, Qt::OffsetFromUTC, *it);
}

// Needs at least the ten characters of the date. With fewer than 19 the time stays midnight; from
// 19 on the time's separators and digits must be right. Milliseconds count only as a point and
// three digits: "2024-03-05T14:07:09.250" gives 14, 7, 9 and 250.
QDateTime WireDateTimeReader::Read(std::string_view text)
{
    // Parsed by hand: this runs for every date of every row that is opened.
    if (text.size() < 10)
        return {};
    const char *p = text.data();
    bool ok = true;
    QDate date;
    // The kept text is trusted only while m_lastDay is valid, and that is set only after a
    // successful parse, so a match needs no second check.
    if (m_lastDay.isValid() && std::memcmp(p, m_lastDayText, sizeof m_lastDayText) == 0) {
        date = m_lastDay;
    } else {
        ok = p[4] == '-' && p[7] == '-';
        date = QDate(digits(p, 4, ok), digits(p + 5, 2, ok), digits(p + 8, 2, ok));
        if (ok && date.isValid()) {
            std::memcpy(m_lastDayText, p, sizeof m_lastDayText);
            m_lastDay = date;
        }
    }
    int hour = 0, minute = 0, second = 0, ms = 0;
    if (text.size() >= 19) {
        ok = ok && (p[10] == 'T' || p[10] == ' ') && p[13] == ':' && p[16] == ':';
        hour = digits(p + 11, 2, ok);
        minute = digits(p + 14, 2, ok);
        second = digits(p + 17, 2, ok);
        if (text.size() >= 23 && p[19] == '.')
            ms = digits(p + 20, 3, ok);
    }
    const QTime time(hour, minute, second, ms);
    // QDate and QTime reject values out of range, such as month 13 or hour 25, which digits lets
    // through.
    if (!ok || !date.isValid() || !time.isValid())
        return {};
    return localDateTime(date, time);
}

QDateTime DateTimeFromWire(std::string_view text)
{
    return WireDateTimeReader().Read(text);
}

QString DateTimeToWire(const QDateTime &value)
{
    return value.toLocalTime().toString(QString::fromUtf16(WireDateTimeFormat));
}

QVariant ToVariant(const nlohmann::json &value, TFieldType type)
{
    if (value.is_null())
        return {};
    switch (type) {
    case ftSmallint:
    case ftInteger:
        if (value.is_number_integer())
            return qlonglong(value.get<qint64>());
        // A fraction in an integer field stays a double, so 2.5 is not cut to 2.
        if (value.is_number())
            return value.get<double>();
        break;
    case ftFloat:
        if (value.is_number())
            return value.get<double>();
        break;
    case ftDateTime:
        if (value.is_string()) {
            const QDateTime parsed = DateTimeFromWire(value.get_ref<const std::string &>());
            if (parsed.isValid())
                return parsed;
            // A text that is no date-time is kept as text instead of being lost as null.
            return fromUtf8(value);
        }
        break;
    case ftBlob:
        if (value.is_string())
            return QByteArray::fromBase64(
                QByteArray::fromStdString(value.get_ref<const std::string &>()));
        break;
    case ftString:
    case ftMemo:
    case ftUnknown:
        if (value.is_string())
            return fromUtf8(value);
        break;
    }
    // Reached when the JSON kind does not fit the field type; the value then keeps its own kind,
    // so a number in a string field stays a number.
    return AnyToVariant(value);
}

nlohmann::json ToJson(const QVariant &value, TFieldType type)
{
    if (IsNullValue(value))
        return nullptr;
    switch (type) {
    case ftSmallint:
    case ftInteger:
        return value.toLongLong();
    case ftFloat:
        return value.toDouble();
    case ftDateTime:
        return DateTimeToWire(value.toDateTime()).toStdString();
    case ftBlob:
        return value.toByteArray().toBase64().toStdString();
    case ftString:
    case ftMemo:
        return value.toString().toStdString();
    case ftUnknown:
        break;
    }
    return AnyToJson(value);
}

nlohmann::json AnyToJson(const QVariant &value)
{
    if (IsNullValue(value))
        return nullptr;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UInt:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QDateTime:
        return DateTimeToWire(value.toDateTime()).toStdString();
    case QMetaType::QByteArray:
        return value.toByteArray().toBase64().toStdString();
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        nlohmann::json array = nlohmann::json::array();
        for (const QVariant &item : value.toList())
            array.push_back(AnyToJson(item));
        return array;
    }
    case QMetaType::QVariantMap: {
        nlohmann::json object = nlohmann::json::object();
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            object[it.key().toStdString()] = AnyToJson(it.value());
        return object;
    }
    default:
        return value.toString().toStdString();
    }
}

QVariant AnyToVariant(const nlohmann::json &value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
        return {};
    case nlohmann::json::value_t::boolean:
        return value.get<bool>();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: {
        const qint64 number = value.get<qint64>();
        // A number that fits an int becomes one; 3000000000 is above 2147483647 and stays a
        // qlonglong. ToVariant, by contrast, gives integer fields a qlonglong whatever the size.
        if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
            return int(number);
        return qlonglong(number);
    }
    case nlohmann::json::value_t::number_float:
        return value.get<double>();
    case nlohmann::json::value_t::string:
        return fromUtf8(value);
    case nlohmann::json::value_t::array: {
        QVariantList list;
        for (const auto &item : value)
            list.append(AnyToVariant(item));
        return list;
    }
    case nlohmann::json::value_t::object: {
        QVariantMap map;
        for (auto it = value.begin(); it != value.end(); ++it)
            map.insert(QString::fromStdString(it.key()), AnyToVariant(it.value()));
        return map;
    }
    case nlohmann::json::value_t::binary:
        break;
    }
    return {};
}

} // namespace DataPacket
