#pragma once

#include "TarvelPlatformExport.h"

#include "platform/report/ExportPages.h"

#include <QByteArray>

// The files of the text export filters, in the ANSI code page Windows-1252. A character that
// the code page cannot hold raises Exception naming it (the HTML file writes it as a character
// reference instead).

// The pages laid out in characters: a cell of 1/15 by 1/6 inch, every page as many lines as
// its paper holds (66 for Letter), the page footer on the line of its place, a form feed at the
// start of every page but the first.
TARVEL_PLATFORM_EXPORT QByteArray ExportAsText(const QList<TExportPage> &pages);

// One line per printed band that has texts: the texts in reading order (rows of texts whose tops
// are within half a line, top to bottom, each left to right), quoted where needed.
TARVEL_PLATFORM_EXPORT QByteArray ExportAsCsv(const QList<TExportPage> &pages, QChar separator);

// One HTML file: the pages one after another, each text at its place on its page.
TARVEL_PLATFORM_EXPORT QByteArray ExportAsHtml(const QList<TExportPage> &pages,
                                               const QString &title);
