#pragma once

#include "TarvelPlatformExport.h"

#include "platform/report/ReportModel.h"

#include <QImage>
#include <QLineF>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVector>

// What a prepared page draws, in engine units (1/96 inch) from the page's top-left corner.
// Texts come laid out: one primitive per line, placed once with design metrics, so every
// device breaks lines and pages in the same places.
struct TARVEL_PLATFORM_EXPORT TPrimitive
{
    enum class Kind : quint8 { Text, Fill, Line, Image };

    Kind kind = Kind::Text;
    // Text: the line's box (its left edge and baseline are where the text starts); Fill: the
    // filled area; Image: where the image goes; Line: unused.
    QRectF rect;
    double baseline = 0; // Text: the baseline's distance from the page's top
    QLineF line;         // Line: from p1 to p2
    QString text;        // Text: one line
    TReportFont font;    // Text: its font and colour
    QColor color;        // Fill: its colour; Line: the pen's colour
    double penWidth = 1; // Line: units
    QImage image;        // Image: drawn smooth when highQuality
    bool highQuality = false;

    bool operator==(const TPrimitive &other) const;
};

// The texts one element printed in a band, for exports that write data rather than drawings.
struct TARVEL_PLATFORM_EXPORT TPreparedText
{
    QString element;
    QString text;

    bool operator==(const TPreparedText &) const = default;
};

// One band as printed: which design band it came from, where it went and what it said.
struct TARVEL_PLATFORM_EXPORT TPreparedBand
{
    QString band;
    TBandKind kind = TBandKind::MasterData;
    double top = 0;
    double height = 0;
    QList<TPreparedText> texts;

    bool operator==(const TPreparedBand &) const = default;
};

struct TARVEL_PLATFORM_EXPORT TPreparedPage
{
    QSizeF size; // units
    // The paper the design asked for, for printers and PDF (millimetres).
    int paperSize = 0;
    bool landscape = false;
    QVector<TPrimitive> primitives;
    QList<TPreparedBand> bands;

    // The texts of the page, one line per text primitive in drawing order, for searching.
    QStringList lines() const;
    bool operator==(const TPreparedPage &) const = default;
};

// The pages of one run, ready for the preview, a printer, a PDF or the listing file.
struct TARVEL_PLATFORM_EXPORT TPreparedReport
{
    QString name;
    QList<TPreparedPage> pages;

    int pageCount() const { return int(pages.size()); }
    bool isEmpty() const { return pages.isEmpty(); }
    void clear() { pages.clear(); }
    bool operator==(const TPreparedReport &) const = default;
};

// Where a searched text was found: the page and the text primitive that holds it.
struct TARVEL_PLATFORM_EXPORT TTextHit
{
    int page = 0;
    int primitive = 0;
};

// Every text primitive that contains the text, letter case ignored, in page order.
TARVEL_PLATFORM_EXPORT QList<TTextHit> findText(const TPreparedReport &report, const QString &text);
