#pragma once

#include "TarvelPlatformExport.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

// What the export filters read of prepared pages: every printed band with the texts of its
// elements, positioned on the page in engine units (1/96 inch).
struct TARVEL_PLATFORM_EXPORT TExportText
{
    QRectF rect;
    QString text;
    QFont font;
    QColor color = Qt::black;
    Qt::Alignment alignment = Qt::AlignLeft;
};

struct TARVEL_PLATFORM_EXPORT TExportBand
{
    QString name; // the design band it was printed from
    QRectF rect;
    QList<TExportText> texts; // an element with an empty text is still there
    bool fixedPlace = false;  // prints at the same place on every page (the page footer)
};

struct TARVEL_PLATFORM_EXPORT TExportPage
{
    QSizeF size;
    QList<TExportBand> bands;
};
