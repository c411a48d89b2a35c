#include "platform/report/TextLayout.h"

#include "platform/report/GlyphTable.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QPointer>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <memory>
#include <vector>

namespace ReportText {
namespace {

// The lookup ignores case, so "ARIAL" also gives Liberation Sans; a family outside the table comes
// back unchanged.
QString faceOf(const QString &family)
{
    static const QHash<QString, QString> faces{
        {QStringLiteral("arial"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("ms sans serif"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("times new roman"), QStringLiteral("Liberation Serif")},
        {QStringLiteral("courier new"), QStringLiteral("Liberation Mono")},
    };
    return faces.value(family.toLower(), family);
}

QString lineText(const QString &text)
{
    QString normal = text;
    // The pair goes first: replaced one by one, its two characters would make two separators and
    // so an empty line. QTextLayout ends a line at a separator even without word wrap.
    normal.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    normal.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return normal;
}

QString withoutTrailingBlanks(QString text)
{
    // A line's range includes the separator that ended it, so that is cut along with the blanks. A
    // line of blanks alone becomes empty.
    while (!text.isEmpty() &&
           (text.back() == QLatin1Char(' ') || text.back() == QChar::LineSeparator))
        text.chop(1);
    return text;
}

// A text that stays on one line, laid out from the font's glyph table: without wrapping, or no
// wider than the line, whose width Qt takes to a 64th of a pixel down (an auto-sized text fits
// its own width exactly). Qt's line then holds the whole text and its width, trailing blanks
// included.
bool oneLineFromTable(const QString &text, const TReportElement &element, double inner,
                      TGlyphTable &glyphs, Block &block)
{
    qint64 width = 0;
    if (!glyphs.width(text, TGlyphTable::Metrics::Design, width))
        return false;
    if (element.wordWrap && (width > qint64(inner * 64) || !glyphs.noPartWider(text)))
        return false;
    block.lines.append({withoutTrailingBlanks(text), double(width) / 64 / kFontScale});
    return true;
}

} // namespace

// Fonts and their metrics by style, built once: building a QFont and its metrics for every
// text costs more than laying the text out. A report has a handful of styles, looked up by
// comparing them rather than through a key made for every text. Owned by the application
// object, so the fonts go before the font database does.
class FontCache : public QObject
{
public:
    using QObject::QObject;

    struct Entry
    {
        TReportFont style;
        QFont font;
        double lineHeight;
        double ascent;
        std::unique_ptr<TGlyphTable> glyphs;
    };

    static const Entry &entry(const TReportFont &font)
    {
        static QPointer<FontCache> cache;
        if (!cache)
            cache = new FontCache(QCoreApplication::instance());
        for (const std::unique_ptr<Entry> &entry : cache->m_entries)
            if (sameStyle(entry->style, font))
                return *entry;
        const QFont qfont = buildFont(font);
        const QFontMetricsF metrics(qfont);
        cache->m_entries.push_back(std::make_unique<Entry>(
            Entry{font, qfont, metrics.height() / kFontScale, metrics.ascent() / kFontScale,
                  std::make_unique<TGlyphTable>(qfont)}));
        return *cache->m_entries.back();
    }

private:
    static bool sameStyle(const TReportFont &a, const TReportFont &b)
    {
        return a.pointSize == b.pointSize && a.bold == b.bold && a.italic == b.italic &&
               a.underline == b.underline && a.strikeOut == b.strikeOut && a.family == b.family;
    }
    static QFont buildFont(const TReportFont &font);
    std::vector<std::unique_ptr<Entry>> m_entries;
};

QFont measuringFont(const TReportFont &font)
{
    return FontCache::entry(font).font;
}

TGlyphTable &glyphTable(const TReportFont &font)
{
    return *FontCache::entry(font).glyphs;
}

QFont FontCache::buildFont(const TReportFont &font)
{
    QFont qfont(faceOf(font.family));
    // QFont takes whole pixels above zero. Rounding at the enlarged size is off by at most half a
    // pixel, 1/128 of a unit.
    qfont.setPixelSize(std::max(1, qRound(font.pointSize * kUnitsPerPoint * kFontScale)));
    qfont.setBold(font.bold);
    qfont.setItalic(font.italic);
    qfont.setUnderline(font.underline);
    qfont.setStrikeOut(font.strikeOut);
    qfont.setHintingPreference(QFont::PreferNoHinting);
    qfont.setStyleStrategy(QFont::StyleStrategy(QFont::PreferOutline | QFont::NoSubpixelAntialias));
    qfont.setKerning(false);
    return qfont;
}

// Three lines of 12 units with a gap of 1 need 38; a text without lines needs just the two gaps.
double Block::neededHeight(const TReportElement &element) const
{
    return lines.size() * lineHeight + 2 * element.gapY;
}

Block breakLines(const QString &text, const TReportElement &element, double width)
{
    Block block;
    const FontCache::Entry &cached = FontCache::entry(element.font);
    const QFont &font = cached.font;
    block.lineHeight = cached.lineHeight;
    block.ascent = cached.ascent;
    if (text.isEmpty())
        return block;
    const QString normal = lineText(text);
    const double inner = std::max(0.0, width - 2 * element.gapX) * kFontScale;
    if (oneLineFromTable(normal, element, inner, *cached.glyphs, block))
        return block;
    QTextLayout layout(normal, font);
    QTextOption option;
    option.setUseDesignMetrics(true);
    option.setWrapMode(element.wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                        : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(inner);
        const QString part = withoutTrailingBlanks(normal.mid(line.textStart(), line.textLength()));
        block.lines.append({part, line.naturalTextWidth() / kFontScale});
    }
    layout.endLayout();
    return block;
}

double singleLineWidth(const QString &text, const TReportElement &element)
{
    // With wrapping off on a copy of the element, a text may still hold several lines at its own
    // breaks; the widest counts. Widths 30 and 45 with a gap of 2 give 49.
    TReportElement oneLine = element;
    oneLine.wordWrap = false;
    const Block block = breakLines(text, oneLine, 1e9);
    double widest = 0;
    for (const Line &line : block.lines)
        widest = std::max(widest, line.width);
    return widest + 2 * element.gapX;
}

QVector<TPrimitive> placeLines(const Block &block, const TReportElement &element, const QRectF &box)
{
    QVector<TPrimitive> placed;
    const double textHeight = block.lines.size() * block.lineHeight;
    double y = box.top() + element.gapY;
    const double room = box.height() - 2 * element.gapY;
    // With room 40 and text 24, Center moves down by 8 and Bottom by 16. A text taller than the
    // room gives a negative shift and starts higher than the top gap.
    if (element.vAlign == TVAlign::Center)
        y += (room - textHeight) / 2;
    else if (element.vAlign == TVAlign::Bottom)
        y += room - textHeight;
    const double innerLeft = box.left() + element.gapX;
    const double innerWidth = box.width() - 2 * element.gapX;
    for (const Line &line : block.lines) {
        // The test is on the line's bottom edge, with 0.01 to absorb rounding. It applies only
        // once something is placed, so leading empty lines do not stop the first visible one.
        if (!placed.isEmpty() && y + block.lineHeight > box.bottom() + 0.01)
            break;
        // An empty line gets no primitive but still moves y down, which keeps the blank space
        // between paragraphs.
        if (!line.text.isEmpty()) {
            double x = innerLeft;
            if (element.hAlign == THAlign::Right)
                x += innerWidth - line.width;
            else if (element.hAlign == THAlign::Center)
                x += (innerWidth - line.width) / 2;
            TPrimitive text;
            text.kind = TPrimitive::Kind::Text;
            text.rect = QRectF(x, y, line.width, block.lineHeight);
            text.baseline = y + block.ascent;
            text.text = line.text;
            text.font = element.font;
            placed.append(text);
        }
        y += block.lineHeight;
    }
    return placed;
}

} // namespace ReportText
