/*
 * Draws the prepared pages one below the other at the current zoom, with the search hits marked on
 * top. A change of report or zoom runs relayout, which records each page's top edge and resizes
 * the widget. Page rectangles, hit rectangles and the page at a height are all worked out from
 * those tops. The report is only pointed to, so it must outlive its use here, and SetReport must
 * be called again when its pages change.
 */
#include "platform/report/PreviewPages.h"

#include "platform/report/ReportRenderer.h"

#include <QPaintEvent>
#include <QPainter>

namespace {

constexpr int kGap = 10; // pixels around and between pages

} // namespace

TPreviewPages::TPreviewPages(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PreviewPages"));
    setAutoFillBackground(true);
    QPalette shade = palette();
    shade.setColor(QPalette::Window, QColor(128, 128, 128));
    setPalette(shade);
}

void TPreviewPages::SetReport(const TPreparedReport *report)
{
    m_report = report;
    // The marks index into the former report's primitives and could point past the end of the new
    // one.
    m_marks.clear();
    relayout();
}

void TPreviewPages::SetZoom(double zoom)
{
    m_zoom = qBound(0.1, zoom, 8.0);
    relayout();
}

// Engine units are 1/96 inch: the screen's own resolution turns them into pixels.
double TPreviewPages::scale() const
{
    // At 96 dots per inch and zoom 1.25 a unit is 1.25 pixels; at 144 dots and zoom 1 it is 1.5.
    return m_zoom * logicalDpiX() / 96.0;
}

QSizeF TPreviewPages::largestPage() const
{
    QSizeF largest;
    if (m_report)
        for (const TPreparedPage &page : m_report->pages)
            largest = largest.expandedTo(page.size);
    return largest;
}

double TPreviewPages::ZoomForWidth(int width) const
{
    const QSizeF page = largestPage();
    if (page.width() <= 0)
        return m_zoom;
    // The gaps do not scale and are taken off first: 820 pixels for a page of 800 units at 96 dots
    // per inch give 800 / 800, zoom 1.
    return (width - 2 * kGap) / (page.width() * logicalDpiX() / 96.0);
}

double TPreviewPages::ZoomForPage(const QSize &area) const
{
    const QSizeF page = largestPage();
    if (page.isEmpty())
        return m_zoom;
    const double dpi = logicalDpiX() / 96.0;
    // The smaller of the two ratios, so that both width and height fit.
    return qMin((area.width() - 2 * kGap) / (page.width() * dpi),
                (area.height() - 2 * kGap) / (page.height() * dpi));
}

void TPreviewPages::SetMarks(const QList<TTextHit> &hits)
{
    m_marks = hits;
    update();
}

void TPreviewPages::relayout()
{
    m_tops.clear();
    int top = kGap;
    if (m_report)
        for (const TPreparedPage &page : m_report->pages) {
            // Two pages of 1000 pixels get the tops 10 and 1020.
            m_tops.append(top);
            top += qRound(page.size.height() * scale()) + kGap;
        }
    // The size hint reads m_tops, so the tops must be complete by now.
    resize(sizeHint());
    updateGeometry();
    update();
}

QSize TPreviewPages::sizeHint() const
{
    const QSizeF page = largestPage();
    // QRect's bottom is the last row inside, hence the 1: pages ending at row 2019 give a height
    // of 2030.
    const int height =
        m_tops.isEmpty() ? 2 * kGap : PageRect(int(m_tops.size()) - 1).bottom() + 1 + kGap;
    return QSize(qRound(page.width() * scale()) + 2 * kGap, height);
}

QRect TPreviewPages::PageRect(int page) const
{
    if (!m_report || page < 0 || page >= m_tops.size())
        return QRect();
    const QSizeF size = m_report->pages[page].size * scale();
    // Narrower pages sit in the middle of the widest one.
    const int left = qMax(kGap, (width() - qCeil(size.width())) / 2);
    return QRect(left, m_tops[page], qRound(size.width()), qRound(size.height()));
}

QRect TPreviewPages::HitRect(const TTextHit &hit) const
{
    const QRect page = PageRect(hit.page);
    if (page.isNull())
        return QRect();
    const QRectF text = m_report->pages[hit.page].primitives[hit.primitive].rect;
    // Rounds outwards to whole pixels, so the mark covers the whole text box.
    return QRectF(page.topLeft() + text.topLeft() * scale(), text.size() * scale()).toAlignedRect();
}

int TPreviewPages::PageAt(int y) const
{
    int found = 0;
    // The last page that starts at or above y wins, so the gap below a page still belongs to it.
    // Above the first page, or without pages, the answer is 0.
    for (int page = 0; page < m_tops.size(); ++page)
        if (m_tops[page] <= y)
            found = page;
    return found;
}

void TPreviewPages::paintEvent(QPaintEvent *event)
{
    if (!m_report)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (int page = 0; page < m_report->pageCount(); ++page) {
        const QRect area = PageRect(page);
        // Pages outside the area to repaint are skipped, which keeps scrolling through long
        // listings quick.
        if (!area.intersects(event->rect()))
            continue;
        painter.save();
        painter.translate(area.topLeft());
        ReportRenderer::renderPage(painter, m_report->pages[page], scale());
        painter.restore();
        painter.setPen(Qt::black);
        // An outline is drawn one pixel beyond the given width and height; the adjustment keeps it
        // on the page.
        painter.drawRect(area.adjusted(0, 0, -1, -1));
    }
    // Every hit of the search, marked over its text.
    painter.setPen(QPen(QColor(230, 120, 0), 1));
    // Partly transparent, so the text under the mark stays readable.
    painter.setBrush(QColor(255, 230, 0, 110));
    for (const TTextHit &hit : m_marks) {
        const QRect mark = HitRect(hit);
        if (mark.intersects(event->rect()))
            painter.drawRect(mark);
    }
}
