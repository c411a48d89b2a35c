#pragma once

#include "platform/report/ReportModel.h"

#include <QColor>
#include <QString>

#include <optional>

// The values that every kind of stored report design writes the same way.
namespace DesignValues {

// A named colour (the system colours as a default desktop scheme draws them; clNone is no
// colour), "#RRGGBB", or the component library's "$00BBGGRR". Nothing for an unknown text.
std::optional<QColor> color(const QString &text);

// Sets the font style that the name stands for (fsBold, fsItalic, fsUnderline, fsStrikeOut);
// false for an unknown name.
bool applyFontStyle(const QString &style, TReportFont &font);

} // namespace DesignValues
