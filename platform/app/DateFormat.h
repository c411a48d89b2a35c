#pragma once

#include <QString>

// The process-wide short date format (a QDate format such as "dd/MM/yyyy"), shared by the host
// and the module: the lookup dialog, the query-by-example criteria and the reports' dates read it.
QString ShortDateFormat();
void SetShortDateFormat(const QString &format);

// The format dates fall back to when the process has none.
inline constexpr char16_t DefaultShortDateFormat[] = u"dd/MM/yyyy";

// A format that is empty or only blanks becomes the default, for the rest of the process;
// returns the format in force afterwards.
QString EnsureShortDateFormat();
