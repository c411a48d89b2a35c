#include "platform/report/GlyphTable.h"

#include <QTextLayout>
#include <QTextOption>

#include <atomic>

namespace {

std::atomic<bool> g_enabled{true};

// Characters that Qt lays out on their own glyph, left to right, with no marks to attach and
// nothing left unprinted: Latin letters, digits, common punctuation and symbols.
bool candidate(QChar c)
{
    const char16_t code = c.unicode();
    if (code != ' ' && c.isSpace())
        return false;
    const bool inRange = (code >= 0x20 && code < 0x7F) || (code >= 0xA0 && code < 0x0300) ||
                         (code >= 0x2010 && code < 0x2028) || (code >= 0x2030 && code < 0x205F) ||
                         (code >= 0x20A0 && code < 0x20C0);
    if (!inRange || code == 0xAD)
        return false;
    switch (c.direction()) {
    case QChar::DirL:
    case QChar::DirEN:
    case QChar::DirES:
    case QChar::DirET:
    case QChar::DirCS:
    case QChar::DirWS:
    case QChar::DirON:
        return true;
    default:
        return false;
    }
}

// Qt's layout tells blanks by more than the space; the others are left to it.
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ');
}

// What Qt's own layout gives a text on one line: its glyphs with their x positions and the
// line's natural width, in 1/64 pixels; no glyphs when it takes other than one run of the font
// on one baseline.
struct Shaped
{
    QVector<quint32> glyphs;
    QVector<qint32> x;
    qint32 width = 0;
};

Shaped shape(const QString &text, const QFont &font, const QRawFont &raw, bool design)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setUseDesignMetrics(design);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    Shaped shaped;
    const QList<QGlyphRun> runs = line.isValid() ? line.glyphRuns() : QList<QGlyphRun>();
    if (runs.size() != 1 || runs[0].rawFont() != raw)
        return shaped;
    const QVector<QPointF> positions = runs[0].positions();
    for (const QPointF &position : positions)
        if (position.y() != positions[0].y())
            return shaped;
    shaped.glyphs = runs[0].glyphIndexes();
    for (const QPointF &position : positions)
        shaped.x.append(qRound(position.x() * 64));
    shaped.width = qRound(line.naturalTextWidth() * 64);
    return shaped;
}

} // namespace

TGlyphTable::TGlyphTable(const QFont &font)
    : m_font(font)
    , m_raw(QRawFont::fromFont(font))
{}

void TGlyphTable::setEnabled(bool enabled)
{
    g_enabled = enabled;
}

bool TGlyphTable::enabled()
{
    return g_enabled;
}

TGlyphTable::Glyph TGlyphTable::lookUp(QChar c)
{
    // The character twice: its glyph, its advance as where the second one starts, and what
    // the last one adds to the line's width. A blank adds nothing.
    Glyph glyph;
    glyph.known = true;
    if (!candidate(c) || !m_raw.isValid())
        return glyph;
    const QString twice(2, c);
    const Shaped design = shape(twice, m_font, m_raw, true);
    const Shaped device = shape(twice, m_font, m_raw, false);
    for (const Shaped *shaped : {&design, &device})
        if (shaped->glyphs.size() != 2 || shaped->glyphs[0] != shaped->glyphs[1] ||
            shaped->glyphs[0] != design.glyphs[0] || shaped->x[0] != 0 ||
            shaped->width < 2 * shaped->x[1] || (isBlank(c) && shaped->width != 2 * shaped->x[1]))
            return glyph;
    glyph.known = true;
    glyph.usable = true;
    glyph.index = design.glyphs[0];
    glyph.design = design.x[1];
    glyph.device = device.x[1];
    glyph.overhang = design.width - 2 * design.x[1];
    glyph.overhangDevice = device.width - 2 * device.x[1];
    return glyph;
}

const TGlyphTable::Glyph &TGlyphTable::glyphOf(QChar c)
{
    if (c.unicode() < m_latin.size()) {
        Glyph &glyph = m_latin[c.unicode()];
        if (!glyph.known)
            glyph = lookUp(c);
        return glyph;
    }
    auto found = m_glyphs.constFind(c.unicode());
    if (found == m_glyphs.constEnd())
        found = m_glyphs.insert(c.unicode(), lookUp(c));
    return *found;
}

bool TGlyphTable::checkPair(QChar first, QChar second)
{
    // A ligature, a substitution or a shift between the two shows as a difference here.
    const QString pair = QString(first) + second;
    // Copies: a lookup may grow the hash under a reference.
    const Glyph a = glyphOf(first);
    const Glyph b = glyphOf(second);
    for (const bool design : {true, false}) {
        const Shaped shaped = shape(pair, m_font, m_raw, design);
        const qint32 advanceA = design ? a.design : a.device;
        const qint32 widthB = design ? b.design + b.overhang : b.device + b.overhangDevice;
        if (shaped.glyphs != QVector<quint32>{a.index, b.index} || shaped.x[0] != 0 ||
            shaped.x[1] != advanceA || shaped.width != advanceA + widthB)
            return false;
    }
    return true;
}

bool TGlyphTable::pairUsable(QChar first, QChar second)
{
    if (first.unicode() < 256 && second.unicode() < 256) {
        char &state = m_latinPairs[first.unicode() * 256 + second.unicode()];
        if (state == 0)
            state = checkPair(first, second) ? 1 : 2;
        return state == 1;
    }
    const quint32 key = quint32(first.unicode()) << 16 | second.unicode();
    auto found = m_pairs.constFind(key);
    if (found == m_pairs.constEnd())
        found = m_pairs.insert(key, checkPair(first, second));
    return *found;
}

bool TGlyphTable::usableText(const QString &text)
{
    if (!g_enabled || text.isEmpty())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!glyphOf(text[i]).usable || (i > 0 && !pairUsable(text[i - 1], text[i])))
            return false;
    return true;
}

bool TGlyphTable::width(const QString &text, Metrics metrics, qint64 &width)
{
    if (!usableText(text))
        return false;
    width = 0;
    for (const QChar c : text) {
        const Glyph &glyph = glyphOf(c);
        width += metrics == Metrics::Design ? glyph.design : glyph.device;
    }
    const Glyph last = glyphOf(text.back());
    width += metrics == Metrics::Design ? last.overhang : last.overhangDevice;
    return true;
}

bool TGlyphTable::noPartWider(const QString &text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        const qint32 overhang = glyphOf(text[i]).overhang;
        if (overhang > glyphOf(text[i + 1]).design)
            return false;
    }
    return true;
}

bool TGlyphTable::glyphRun(const QString &text, QGlyphRun &run)
{
    if (!usableText(text))
        return false;
    QVector<quint32> indexes;
    QVector<QPointF> positions;
    indexes.reserve(text.size());
    positions.reserve(text.size());
    qint64 x = 0;
    for (const QChar c : text) {
        const Glyph &glyph = glyphOf(c);
        indexes.append(glyph.index);
        positions.append(QPointF(double(x) / 64, 0));
        x += glyph.device;
    }
    run.setRawFont(m_raw);
    run.setGlyphIndexes(indexes);
    run.setPositions(positions);
    return true;
}
