#include "platform/report/ReportRenderer.h"

#include "platform/app/Exception.h"
#include "platform/report/GlyphTable.h"
#include "platform/report/TextLayout.h"

#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrinter>

namespace ReportRenderer {
namespace {

// The glyph run from the font's table where it has one: the same glyphs at the same places
// as drawText, without laying the text out again. Underlines and strike-outs are drawn by
// drawText alone, so those texts keep it.
void drawText(QPainter &painter, const TPrimitive &text)
{
    painter.save();
    painter.translate(text.rect.left(), text.baseline);
    painter.scale(1 / ReportText::kFontScale, 1 / ReportText::kFontScale);
    painter.setPen(text.font.color);
    QGlyphRun run;
    if (!text.font.underline && !text.font.strikeOut &&
        ReportText::glyphTable(text.font).glyphRun(text.text, run)) {
        painter.drawGlyphRun(QPointF(0, 0), run);
    } else {
        painter.setFont(ReportText::measuringFont(text.font));
        painter.drawText(QPointF(0, 0), text.text);
    }
    painter.restore();
}

void drawLine(QPainter &painter, const TPrimitive &line)
{
    // With square caps even a line of no length could leave a dot of the pen's width.
    if (line.line.length() <= 0)
        return;
    QPen pen(line.color, line.penWidth);
    // Square ends meet at the corners of a frame.
    pen.setCapStyle(Qt::SquareCap);
    painter.setPen(pen);
    painter.drawLine(line.line);
}

void drawImage(QPainter &painter, const TPrimitive &image)
{
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, image.highQuality);
    painter.drawImage(image.rect, image.image);
    painter.restore();
}

void drawPrimitive(QPainter &painter, const TPrimitive &primitive)
{
    switch (primitive.kind) {
    case TPrimitive::Kind::Fill:
        painter.fillRect(primitive.rect, primitive.color);
        break;
    case TPrimitive::Kind::Line:
        drawLine(painter, primitive);
        break;
    case TPrimitive::Kind::Image:
        drawImage(painter, primitive);
        break;
    case TPrimitive::Kind::Text:
        drawText(painter, primitive);
        break;
    }
}

void paintPages(QPainter &painter, QPagedPaintDevice &device, const TPreparedReport &report,
                int fromPage, int toPage)
{
    for (int index = fromPage; index <= toPage; ++index) {
        const TPreparedPage &page = report.pages[index - 1];
        // The first page was opened by painter.begin() with its layout already set; later ones
        // need the layout before newPage().
        if (index != fromPage) {
            device.setPageLayout(pageLayout(page));
            if (!device.newPage())
                throw Exception(QStringLiteral("Cannot start page %1 of the report").arg(index));
        }
        painter.save();
        // At 600 dpi the scale is 600 / 96 = 6.25 device pixels per engine unit.
        renderPage(painter, page, painter.device()->logicalDpiX() / 96.0);
        painter.restore();
    }
}

} // namespace

void renderPage(QPainter &painter, const TPreparedPage &page, double scale)
{
    painter.save();
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.fillRect(QRectF(QPointF(0, 0), page.size), Qt::white);
    for (const TPrimitive &primitive : page.primitives)
        drawPrimitive(painter, primitive);
    painter.restore();
}

QPageLayout pageLayout(const TPreparedPage &page)
{
    // The paper is described upright: a landscape page of 297 x 210 mm is turned to 210 x 297, and
    // the layout's orientation turns it back.
    const QSizeF portrait = page.landscape ? page.size.transposed() : page.size;
    const QPageSize paper = page.paperSize == 1
                                ? QPageSize(QPageSize::Letter)
                                : QPageSize(portrait / kUnitsPerMm, QPageSize::Millimeter,
                                            QString(), QPageSize::FuzzyMatch);
    return QPageLayout(paper, page.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0));
}

void renderPages(QPagedPaintDevice &device, const TPreparedReport &report, int fromPage, int toPage)
{
    if (report.isEmpty())
        throw Exception(QStringLiteral("The report has no prepared pages"));
    // Of 10 pages, 0..0 becomes 1..10, 12..20 becomes 10..10 and 5..3 becomes 5..5. The empty
    // check comes first because the bounds need at least one page.
    fromPage = qBound(1, fromPage == 0 ? 1 : fromPage, report.pageCount());
    toPage = qBound(fromPage, toPage == 0 ? report.pageCount() : toPage, report.pageCount());
    device.setPageLayout(pageLayout(report.pages[fromPage - 1]));
    QPainter painter;
    if (!painter.begin(&device))
        throw Exception(QStringLiteral("Cannot paint on the output device"));
    paintPages(painter, device, report, fromPage, toPage);
    // Ended explicitly, since the painter's destructor would not report a failure to finish.
    if (!painter.end())
        throw Exception(QStringLiteral("The output device did not finish the report"));
}

void print(QPrinter &printer, const TPreparedReport &report)
{
    // Puts the origin at the corner of the paper instead of the printable area, matching the zero
    // margins of pageLayout().
    printer.setFullPage(true);
    const bool ranged = printer.printRange() == QPrinter::PageRange;
    const int from = ranged ? printer.fromPage() : 0;
    const int to = ranged ? printer.toPage() : 0;
    const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
    if (copies == 1) {
        renderPages(printer, report, from, to);
        return;
    }
    // Devices that cannot make copies themselves get the pages again.
    TPreparedReport repeated = report;
    repeated.pages.clear();
    // Two copies of pages 2..3 go out as 2, 3, 2, 3, so the sets come out collated.
    const int first = from == 0 ? 1 : from;
    const int last = to == 0 ? report.pageCount() : std::min(to, report.pageCount());
    for (int copy = 0; copy < copies; ++copy)
        for (int page = first; page <= last; ++page)
            repeated.pages.append(report.pages[page - 1]);
    renderPages(printer, repeated);
}

} // namespace ReportRenderer
