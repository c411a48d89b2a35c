#pragma once

#include "TarvelPlatformExport.h"

#include <QString>

// The process-wide short date format (a QDate format such as "dd/MM/yyyy"), shared by the host
// and the module: the lookup dialog, the query-by-example criteria and the reports' dates read it.
TARVEL_PLATFORM_EXPORT QString ShortDateFormat();
TARVEL_PLATFORM_EXPORT void SetShortDateFormat(const QString &format);

// The format dates fall back to when the process has none, and the same with the time of day,
// as a date-and-time field shows its value.
inline constexpr char16_t DefaultShortDateFormat[] = u"dd/MM/yyyy";
inline constexpr char16_t DefaultShortDateTimeFormat[] = u"dd/MM/yyyy HH:mm:ss";

// A date and time as the wire carries it (docs/protocol.md), in local time.
inline constexpr char16_t WireDateTimeFormat[] = u"yyyy-MM-ddTHH:mm:ss.zzz";

// The format in force: the process's, or the default while that is empty or only blanks.
TARVEL_PLATFORM_EXPORT QString ShortDateFormatInForce();

// A format that is empty or only blanks becomes the default, for the rest of the process;
// returns the format in force afterwards.
TARVEL_PLATFORM_EXPORT QString EnsureShortDateFormat();
