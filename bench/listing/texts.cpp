// The saved listing's texts alone drawn on a QPdfWriter at 1200 dpi with the engine's
// measuring fonts, three ways: QPainter::drawText (the engine before its glyph table), one
// QStaticText per distinct text, kept, and the glyph table's runs (the engine now). Prints
// "seconds S" from the writer's creation to the finished file; bench/listing.sh runs each way
// in a process of its own.
#include "platform/report/GlyphTable.h"
#include "platform/report/ListingFile.h"
#include "platform/report/TextLayout.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>
#include <QStaticText>

#include <cstdio>
#include <exception>

namespace {

class Texts
{
public:
    explicit Texts(const QString &way)
        : m_way(way)
    {}

    void draw(QPainter &painter, const TPrimitive &text)
    {
        painter.save();
        painter.translate(text.rect.left(), text.baseline);
        painter.scale(1 / ReportText::kFontScale, 1 / ReportText::kFontScale);
        painter.setFont(ReportText::measuringFont(text.font));
        painter.setPen(text.font.color);
        QGlyphRun run;
        if (m_way == QLatin1String("static"))
            painter.drawStaticText(QPointF(0, -QFontMetricsF(painter.font()).ascent()),
                                   staticText(painter.font(), text));
        else if (m_way == QLatin1String("table") &&
                 ReportText::glyphTable(text.font).glyphRun(text.text, run))
            painter.drawGlyphRun(QPointF(0, 0), run);
        else
            painter.drawText(QPointF(0, 0), text.text);
        painter.restore();
    }

private:
    const QStaticText &staticText(const QFont &font, const TPrimitive &text)
    {
        const QString key = font.key() + QLatin1Char('|') + text.text;
        auto found = m_static.find(key);
        if (found == m_static.end()) {
            QStaticText prepared(text.text);
            prepared.setTextFormat(Qt::PlainText);
            prepared.prepare(QTransform(), font);
            found = m_static.insert(key, prepared);
        }
        return *found;
    }

    QString m_way;
    QHash<QString, QStaticText> m_static;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 || !QStringList{"drawText", "static", "table"}.contains(args[2])) {
        std::fprintf(stderr, "usage: listing-texts PAGES.trl drawText|static|table OUT.pdf\n");
        return 2;
    }
    try {
        const TPreparedReport pages = ListingFile::load(args[1]);
        Texts texts(args[2]);
        QElapsedTimer clock;
        clock.start();
        {
            QPdfWriter writer(args[3]);
            writer.setResolution(1200);
            QPainter painter(&writer);
            painter.scale(1200 / 96.0, 1200 / 96.0);
            for (int index = 0; index < pages.pageCount(); ++index) {
                if (index > 0)
                    writer.newPage();
                for (const TPrimitive &primitive : pages.pages[index].primitives)
                    if (primitive.kind == TPrimitive::Kind::Text)
                        texts.draw(painter, primitive);
            }
        }
        std::printf("seconds %.6g\n", clock.nsecsElapsed() / 1e9);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "listing-texts: %s\n", e.what());
        return 1;
    }
}
