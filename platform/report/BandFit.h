#pragma once

#include "TarvelPlatformExport.h"

#include "platform/report/ReportModel.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <memory>

// An element of a printing band at its place, with what it prints.
struct TARVEL_PLATFORM_EXPORT TPlacedElement
{
    const TReportElement *element = nullptr;
    QRectF rect;  // band-relative
    QString text; // what the element prints, whole: what the exports write
    // What the element draws once fitted into its room: the part of the text and, when the
    // text had to shrink or wrap, the element as it draws it.
    QString drawnText;
    std::shared_ptr<const TReportElement> drawnAs;

    const TReportElement &drawn() const { return drawnAs ? *drawnAs : *element; }
};

// How a banded report form's texts share their band: no text overprints another element, and
// no element leaves the page's printable area.
//
// An auto-sized text takes its one-line width, from its left edge rightwards, from its right
// edge leftwards or about its centre as it is aligned, up to the next element of its band that
// lies beside it, a blank's width away from it (or the band's edge); a fixed-size one keeps its
// box. A text that does not fit is clipped there at a whole character, except a number, which
// is never cut (a text with a digit that is one word, as an identification or a contract number
// is, or is only digits, blanks and . , - + / : as a date and time is): it shrinks, half a
// point at a time, down to 6 pt, and if it still does not fit it keeps its size and breaks over
// lines, its element growing downward, pushing down what lies under it, and its band growing
// with it. Numbers take their room first, then the other texts, each group left to right.
namespace BandFit {

inline constexpr double kSmallestNumberPoints = 6;

TARVEL_PLATFORM_EXPORT bool isNumber(const QString &text);

// Fits the band's placed elements inside [0, bandWidth]; height is the band's height, grown
// when a number had to break over lines.
TARVEL_PLATFORM_EXPORT void fit(QList<TPlacedElement> &placed, double bandWidth, double &height);

// Cuts every element to the part of area (band-relative) it lies in.
TARVEL_PLATFORM_EXPORT void keepInside(QList<TPlacedElement> &placed, const QRectF &area);

} // namespace BandFit
