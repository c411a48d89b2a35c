#pragma once

#include "TarvelPlatformExport.h"

#include "platform/report/PreparedReport.h"

#include <QFont>
#include <QString>
#include <QVector>

// Texts are measured once, with design metrics and no hinting, on a font 64 times the size it
// prints at, so that the measure does not depend on any device; the renderer draws that same
// font scaled down by the same factor.
class TGlyphTable;

namespace ReportText {

inline constexpr double kFontScale = 64;

// The font that measures and draws: Arial, Times New Roman and Courier New as their
// metric-compatible Liberation faces.
TARVEL_PLATFORM_EXPORT QFont measuringFont(const TReportFont &font);
// That font's glyphs by character, kept for the life of the application.
TARVEL_PLATFORM_EXPORT TGlyphTable &glyphTable(const TReportFont &font);

struct TARVEL_PLATFORM_EXPORT Line
{
    QString text;
    double width = 0; // units, trailing blanks excluded
};

// A text broken into lines at a width (units, gaps included).
struct TARVEL_PLATFORM_EXPORT Block
{
    QVector<Line> lines;
    double lineHeight = 0;
    double ascent = 0;
    // The height the text needs inside its element, gaps included.
    double neededHeight(const TReportElement &element) const;
};

TARVEL_PLATFORM_EXPORT Block breakLines(const QString &text, const TReportElement &element,
                                        double width);
// The width of a text on one line, gaps included: what an auto-sized element needs.
TARVEL_PLATFORM_EXPORT double singleLineWidth(const QString &text, const TReportElement &element);
// The lines as text primitives inside box (page units), aligned as the element says; lines
// that start below the box are left out, the first one never.
TARVEL_PLATFORM_EXPORT QVector<TPrimitive>
placeLines(const Block &block, const TReportElement &element, const QRectF &box);

} // namespace ReportText
