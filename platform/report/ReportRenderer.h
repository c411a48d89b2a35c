#pragma once

#include "TarvelPlatformExport.h"

#include "platform/report/PreparedReport.h"

#include <QPageLayout>

class QPainter;
class QPagedPaintDevice;
class QPrinter;

// Draws prepared pages with QPainter. Nothing is laid out again here: what the preparation
// placed is drawn where it was placed, at any resolution.
namespace ReportRenderer {

// Draws a page with its top-left corner at the painter's origin, one engine unit being
// `scale` device pixels (a zoom of 100 % on a 96 dpi screen is 1.0). White paper included.
TARVEL_PLATFORM_EXPORT void renderPage(QPainter &painter, const TPreparedPage &page, double scale);

// The page layout (paper, orientation, no margins) a printer or PDF writer takes for a page.
TARVEL_PLATFORM_EXPORT QPageLayout pageLayout(const TPreparedPage &page);

// Draws pages fromPage..toPage (1-based, inclusive; 0 for all) on a paged device, each on
// the page's own paper. Raises Exception when the device cannot be painted on.
TARVEL_PLATFORM_EXPORT void renderPages(QPagedPaintDevice &device, const TPreparedReport &report,
                                        int fromPage = 0, int toPage = 0);

// The same on a printer, honouring the print dialog's page range and copies.
TARVEL_PLATFORM_EXPORT void print(QPrinter &printer, const TPreparedReport &report);

} // namespace ReportRenderer
