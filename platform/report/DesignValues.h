#pragma once

#include "TarvelPlatformExport.h"

#include "platform/report/ReportModel.h"

#include <QColor>
#include <QJsonObject>
#include <QString>

#include <optional>

// The values that every kind of stored report design writes the same way.
namespace DesignValues {

// A text or a number of an object that DesignReader::check has checked; a missing one gives
// the empty text or the fallback.
TARVEL_PLATFORM_EXPORT QString text(const QJsonObject &object, const char *key);
TARVEL_PLATFORM_EXPORT double number(const QJsonObject &object, const char *key,
                                     double fallback = 0);

// A named colour (the system colours as a default desktop scheme draws them; clNone is no
// colour), "#RRGGBB", or the component library's "$00BBGGRR". Nothing for an unknown text.
TARVEL_PLATFORM_EXPORT std::optional<QColor> color(const QString &text);

// Sets the font style that the name stands for (fsBold, fsItalic, fsUnderline, fsStrikeOut);
// false for an unknown name.
TARVEL_PLATFORM_EXPORT bool applyFontStyle(const QString &style, TReportFont &font);

} // namespace DesignValues
