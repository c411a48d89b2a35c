#pragma once

#include "TarvelPlatformExport.h"

#include <QByteArray>
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QRawFont>
#include <QString>
#include <QVector>

#include <array>

// A font's glyphs and advances by character, kept across texts. Qt keeps no metrics of glyphs
// as large as those of the measuring font (64 times the printed size), so every layout of a
// text loads each glyph's outline again in FreeType. A character is looked up once through
// Qt's own layout, and each pair of characters once beside each other; a text made only of
// characters and pairs that Qt lays out one after the other, without ligatures, fallback fonts
// or offsets, is laid out from the table with the very glyphs and positions Qt gives it. Any
// other text is left to Qt (the functions answer false).
class TARVEL_PLATFORM_EXPORT TGlyphTable
{
public:
    enum class Metrics { Design, Device };

    explicit TGlyphTable(const QFont &font);

    // The width Qt gives the whole text on one line, in 1/64 pixels of the font: its advance,
    // and what its last glyph reaches past it unless that is a blank.
    bool width(const QString &text, Metrics metrics, qint64 &width);
    // Whether every start of the text, with what its last glyph reaches past its advance, is
    // no wider than the whole (design metrics): where the whole fits, Qt breaks it nowhere.
    bool noPartWider(const QString &text);
    // The text as one glyph run on its baseline, starting at x = 0, as QPainter::drawText lays
    // it out.
    bool glyphRun(const QString &text, QGlyphRun &run);

    // Off, every answer is false: the uncached path, to compare with.
    static void setEnabled(bool enabled);
    static bool enabled();

private:
    struct Glyph
    {
        bool known = false; // looked up
        bool usable = false;
        quint32 index = 0;
        qint32 design = 0; // advances, 1/64 pixels
        qint32 device = 0;
        qint32 overhang = 0; // how far past its advance the glyph reaches, as the last one
        qint32 overhangDevice = 0;
    };

    const Glyph &glyphOf(QChar c);
    bool pairUsable(QChar first, QChar second);
    bool usableText(const QString &text);
    Glyph lookUp(QChar c);
    bool checkPair(QChar first, QChar second);

    QFont m_font;
    QRawFont m_raw;
    // Latin-1 in arrays, the rest in hashes: most report texts never reach the hashes.
    std::array<Glyph, 256> m_latin;
    QByteArray m_latinPairs = QByteArray(256 * 256, '\0'); // 0 not checked, 1 usable, 2 not
    QHash<char16_t, Glyph> m_glyphs;
    QHash<quint32, bool> m_pairs;
};
