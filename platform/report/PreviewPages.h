#pragma once

#include "TarvelPlatformExport.h"

#include "platform/report/PreparedReport.h"

#include <QList>
#include <QWidget>

// The preview's pages one under the other at the preview's zoom, the search hits marked.
class TARVEL_PLATFORM_EXPORT TPreviewPages : public QWidget
{
    Q_OBJECT
public:
    explicit TPreviewPages(QWidget *parent = nullptr);

    void SetReport(const TPreparedReport *report);
    // 1.0 shows a page at its size on paper.
    void SetZoom(double zoom);
    double Zoom() const { return m_zoom; }
    // The zoom at which a page fills the given width, or the given area whole.
    double ZoomForWidth(int width) const;
    double ZoomForPage(const QSize &area) const;

    void SetMarks(const QList<TTextHit> &hits);
    const QList<TTextHit> &Marks() const { return m_marks; }

    // Where a page (0-based) and a hit's text are drawn, in this widget's pixels.
    QRect PageRect(int page) const;
    QRect HitRect(const TTextHit &hit) const;
    // The page under the given height of this widget.
    int PageAt(int y) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double scale() const;
    QSizeF largestPage() const;
    void relayout();

    const TPreparedReport *m_report = nullptr;
    double m_zoom = 1.0;
    QList<TTextHit> m_marks;
    QList<int> m_tops; // each page's top, pixels
};
