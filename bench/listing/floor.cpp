// The floor of the listing: the same rows' texts and boxes drawn with QPainter on a QPdfWriter
// at 1200 dpi, fonts embedded, as a program would that draws them straight: one QFont per font
// at its printed size, a font or pen set only when it changes, no layout of its own. The rows
// come from a saved listing (no data access). Prints "name value" lines for bench/listing.sh:
// the seconds from the writer's creation to the finished file.
#include "platform/report/ListingFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cstdio>
#include <exception>

namespace {

constexpr int kDpi = 1200;
constexpr double kScale = kDpi / 96.0; // device pixels per engine unit

QString faceOf(const QString &family)
{
    const QString lower = family.toLower();
    if (lower == QLatin1String("times new roman"))
        return QStringLiteral("Liberation Serif");
    if (lower == QLatin1String("courier new"))
        return QStringLiteral("Liberation Mono");
    if (lower == QLatin1String("arial") || lower == QLatin1String("ms sans serif"))
        return QStringLiteral("Liberation Sans");
    return family;
}

QFont fontOf(const TReportFont &font)
{
    QFont result(faceOf(font.family));
    result.setPointSizeF(font.pointSize);
    result.setBold(font.bold);
    result.setItalic(font.italic);
    result.setUnderline(font.underline);
    result.setStrikeOut(font.strikeOut);
    return result;
}

QString fontKey(const TReportFont &font)
{
    return QStringLiteral("%1|%2|%3%4%5%6")
        .arg(font.family)
        .arg(font.pointSize)
        .arg(font.bold)
        .arg(font.italic)
        .arg(font.underline)
        .arg(font.strikeOut);
}

QPageLayout layoutOf(const TPreparedPage &page)
{
    const QSizeF portrait = page.landscape ? page.size.transposed() : page.size;
    return QPageLayout(
        QPageSize(portrait / kUnitsPerMm, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch),
        page.landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
}

class Floor
{
public:
    explicit Floor(QPainter &painter)
        : m_painter(painter)
    {}

    void draw(const TPrimitive &primitive)
    {
        switch (primitive.kind) {
        case TPrimitive::Kind::Text:
            text(primitive);
            break;
        case TPrimitive::Kind::Line:
            line(primitive);
            break;
        case TPrimitive::Kind::Fill:
            m_painter.fillRect(scaled(primitive.rect), primitive.color);
            break;
        case TPrimitive::Kind::Image:
            m_painter.drawImage(scaled(primitive.rect), primitive.image);
            break;
        }
    }

private:
    static QRectF scaled(const QRectF &rect)
    {
        return QRectF(rect.topLeft() * kScale, rect.size() * kScale);
    }

    void text(const TPrimitive &text)
    {
        const QString key = fontKey(text.font);
        if (key != m_fontKey) {
            auto found = m_fonts.constFind(key);
            if (found == m_fonts.constEnd())
                found = m_fonts.insert(key, fontOf(text.font));
            m_painter.setFont(*found);
            m_fontKey = key;
        }
        pen(QPen(text.font.color));
        m_painter.drawText(QPointF(text.rect.left(), text.baseline) * kScale, text.text);
    }

    void line(const TPrimitive &line)
    {
        QPen linePen(line.color, line.penWidth * kScale);
        linePen.setCapStyle(Qt::SquareCap);
        pen(linePen);
        m_painter.drawLine(QLineF(line.line.p1() * kScale, line.line.p2() * kScale));
    }

    void pen(const QPen &pen)
    {
        if (pen != m_pen) {
            m_painter.setPen(pen);
            m_pen = pen;
        }
    }

    QPainter &m_painter;
    QHash<QString, QFont> m_fonts;
    QString m_fontKey;
    QPen m_pen;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: listing-floor PAGES.trl OUT.pdf\n");
        return 2;
    }
    try {
        const TPreparedReport pages = ListingFile::load(args[1]);
        QElapsedTimer clock;
        clock.start();
        {
            QPdfWriter writer(args[2]);
            writer.setResolution(kDpi);
            writer.setPageLayout(layoutOf(pages.pages.first()));
            QPainter painter(&writer);
            painter.setRenderHint(QPainter::Antialiasing, true);
            Floor floor(painter);
            for (int index = 0; index < pages.pageCount(); ++index) {
                const TPreparedPage &page = pages.pages[index];
                if (index > 0) {
                    writer.setPageLayout(layoutOf(page));
                    writer.newPage();
                }
                for (const TPrimitive &primitive : page.primitives)
                    floor.draw(primitive);
            }
        }
        std::printf("seconds %.6g\n", clock.nsecsElapsed() / 1e9);
        std::printf("pages %d\n", pages.pageCount());
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "listing-floor: %s\n", e.what());
        return 1;
    }
}
