#pragma once

#include "TarvelPlatformExport.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>

// The engine's unit: 1/96 inch, as designs store positions and sizes.
inline constexpr double kUnitsPerMm = 96.0 / 25.4;
inline constexpr double kUnitsPerPoint = 96.0 / 72.0;

// Band kinds, in the order a page prints them when several are due at once.
enum class TBandKind {
    ReportTitle,
    PageHeader,
    ColumnHeader,
    GroupHeader,
    MasterData,
    GroupFooter,
    ReportSummary,
    PageFooter,
};

// Element kinds; what each one draws is the renderer's business, the preparation treats all
// of them as rectangles with texts, frames and fills.
enum class TElementKind {
    Memo,       // text with bracketed expressions
    SystemMemo, // the same, for page numbers, dates and aggregates
    Picture,    // an image from a dataset field or a resource
    Shape,      // a rectangle with a pen and a fill
};

enum class THAlign { Left, Center, Right };
enum class TVAlign { Top, Center, Bottom };

// smNone keeps the design height; smActualHeight grows to the text; smMaxHeight reaches the
// band's bottom once the band's height is fixed, and never moves other elements.
enum class TStretchMode { None, ActualHeight, MaxHeight };
// How an element moves when one above it grows.
enum class TShiftMode { Always, Never, WhenOverlapped };

enum TFrameSide : unsigned { FrameLeft = 1, FrameTop = 2, FrameRight = 4, FrameBottom = 8 };

struct TARVEL_PLATFORM_EXPORT TReportFont
{
    QString family = QStringLiteral("Arial");
    double pointSize = 10;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    QColor color = Qt::black;

    bool operator==(const TReportFont &) const = default;
};

struct TARVEL_PLATFORM_EXPORT TReportFrame
{
    unsigned sides = 0; // TFrameSide bits
    QColor color = Qt::black;
    double width = 1; // engine units
};

// One element of a band; positions are relative to the band's top-left corner, in units.
struct TARVEL_PLATFORM_EXPORT TReportElement
{
    TElementKind kind = TElementKind::Memo;
    QString name;
    double left = 0, top = 0, width = 0, height = 0;
    QString text;                 // the design text with its bracketed parts
    bool allowExpressions = true; // false: brackets print as they are
    QString dataSet;
    QString dataField;
    TReportFont font;
    QColor fill; // invalid: transparent
    THAlign hAlign = THAlign::Left;
    TVAlign vAlign = TVAlign::Top;
    TReportFrame frame;
    bool wordWrap = true;
    // The width follows the text up to the next element on its right, then the text wraps (in
    // a design that fits its texts, see BandFit.h, it keeps one line).
    bool autoWidth = false;
    TStretchMode stretchMode = TStretchMode::None;
    TShiftMode shiftMode = TShiftMode::Always;
    bool visible = true;
    double gapX = 2, gapY = 1; // inner padding of texts, units
    // Pictures: centred in the frame, scaled to fit with the aspect kept.
    bool center = true;
    bool keepAspect = true;
    bool stretched = true;
    bool highQuality = false;
    QString resource;               // a picture's image when it comes from no field
    QHash<QString, QString> events; // event name → handler or script procedure
};

struct TARVEL_PLATFORM_EXPORT TReportBand
{
    TBandKind kind = TBandKind::MasterData;
    QString name;
    double top = 0; // position on the design page; print order comes from the kind
    double height = 0;
    bool stretched = false;
    QString dataSet;   // master data: the wrapper's user name
    QString condition; // group header: an expression whose change starts a group
    bool startNewPage = false;
    bool reprintOnNewPage = false;
    QList<TReportElement> elements;
    QHash<QString, QString> events; // OnBeforePrint, OnAfterPrint → handler or procedure
};

struct TARVEL_PLATFORM_EXPORT TReportPage
{
    QString name;
    bool dataPage = false;                      // the page for data components: prints nothing
    int paperSize = 0;                          // the printer's paper code, 1 = Letter
    double paperWidth = 210, paperHeight = 297; // millimetres
    bool landscape = false;
    double leftMargin = 10, topMargin = 10, rightMargin = 10, bottomMargin = 10; // millimetres
    QList<TReportBand> bands;

    // The page and its printable width in engine units.
    QSizeF sizeUnits() const;
    double bandWidthUnits() const;
};

struct TARVEL_PLATFORM_EXPORT TReportVariable
{
    QString name;
    QString category; // empty for a category heading itself
    QVariant value;   // the stored value; null asks the value event
};

// A whole template or banded report design, as stored.
struct TARVEL_PLATFORM_EXPORT TReportDesign
{
    QString name;
    QString file; // where it was read from, for messages
    QString version;
    bool dotMatrix = false;
    QString scriptLanguage;
    QString scriptText;
    QString onGetValue;   // the owner's handler that answers variables
    QStringList dataSets; // wrapper user names, in the design's order
    QList<TReportVariable> variables;
    QList<TReportPage> pages;
    bool printIfEmpty = true;          // an empty dataset still prints headers and summary
    bool titleBeforeHeader = true;     // the report title above the first page header
    bool fitTexts = false;             // texts fitted into their room (BandFit.h), banded forms
    QHash<QString, QVariant> settings; // preview, printer and engine settings as stored

    const TReportBand *findBand(const QString &name) const;
    const TReportElement *findElement(const QString &name) const;
    const TReportVariable *findVariable(const QString &name) const; // letter case ignored
};

TARVEL_PLATFORM_EXPORT QString bandKindName(TBandKind kind);
