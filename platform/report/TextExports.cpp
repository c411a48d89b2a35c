#include "platform/report/TextExports.h"

#include "platform/data/AnsiText.h"

#include <QMap>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// A character cell of the text file: 15 characters to the inch, 6 lines to the inch.
constexpr double kCellWidth = 96.0 / 15.0;
constexpr double kCellHeight = 96.0 / 6.0;
// Page coordinates are 96 units to the inch, so a character cell measures 6.4 by 16 units and 96
// units come out as 25.4 mm.
constexpr double kMillimetresPerUnit = 25.4 / 96.0;

const QString kLineEnd = QStringLiteral("\r\n");

// Row and column count from 0. The text is a single line without a line break.
struct PlacedText
{
    int row;
    int column;
    QString text;
};

// Right-aligned text ends at the cell of its right edge: an edge at 640 units is column 100, so 5
// characters start at 95. Centred text starts half its length before the middle. A text too long
// for its place starts at column 0 and not at a negative one.
int startColumn(const QRectF &rect, const QString &text, Qt::Alignment alignment)
{
    const int length = int(text.size());
    if (alignment & Qt::AlignRight)
        return std::max(0, int(std::lround(rect.right() / kCellWidth)) - length);
    if (alignment & Qt::AlignHCenter)
        return std::max(0, int(std::lround(rect.center().x() / kCellWidth)) - length / 2);
    return std::max(0, int(std::lround(rect.left() / kCellWidth)));
}

// Rounds to the nearest whole line, so a band of 18 units (4.76 mm) counts as one line of 16.
int lines(double units)
{
    return int(std::lround(units / kCellHeight));
}

// Every line of every text of the page at its cell; a wrapped text takes one row per line.
// Bands keep their order and their distance in whole lines, each below the texts before it, so
// that bands a little taller than a line (a detail row of 4.76 mm) follow one another without
// blank lines between them. A band printed at a fixed place (the page footer) goes to the line
// of that place, or below the texts before it if they reach it.
QList<PlacedText> placeTexts(const TExportPage &page)
{
    QList<PlacedText> placed;
    int bandRow = -1;
    double bandTop = 0;
    int lastUsed = -1;
    for (const TExportBand &band : page.bands) {
        const double top = band.rect.top();
        const int packed =
            bandRow < 0 || band.fixedPlace ? lines(top) : bandRow + lines(top - bandTop);
        bandRow = std::max(packed, lastUsed + 1);
        bandTop = top;
        for (const TExportText &text : band.texts) {
            const int firstRow = bandRow + std::max(0, lines(text.rect.top() - top));
            const QStringList parts = text.text.split(QLatin1Char('\n'));
            for (int i = 0; i < parts.size(); ++i) {
                if (parts.at(i).trimmed().isEmpty())
                    continue;
                placed.append({firstRow + i, startColumn(text.rect, parts.at(i), text.alignment),
                               parts.at(i)});
                lastUsed = std::max(lastUsed, firstRow + i);
            }
        }
    }
    std::stable_sort(placed.begin(), placed.end(), [](const PlacedText &a, const PlacedText &b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    return placed;
}

// A text that would overwrite its left neighbour moves right, one blank after it: every
// character of the page stays readable. The page has as many lines as its paper holds (66 for
// Letter), blank ones included, so that line N of every page is the same place on the paper.
QString pageInCharacters(const TExportPage &page)
{
    QMap<int, QString> rows;
    for (const PlacedText &text : placeTexts(page)) {
        QString &row = rows[text.row];
        const int used = int(row.size());
        const int column = used == 0 ? text.column : std::max(text.column, used + 1);
        row += QString(column - used, QLatin1Char(' ')) + text.text;
    }
    QString result;
    const int lastRow =
        std::max(rows.isEmpty() ? -1 : rows.lastKey(), lines(page.size.height()) - 1);
    for (int row = 0; row <= lastRow; ++row) {
        QString line = rows.value(row);
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        result += line + kLineEnd;
    }
    return result;
}

// Quotes a field only when it holds the separator, a quote or a line break, and doubles the quotes
// inside: 5" becomes "5""".
QString csvField(const QString &text, QChar separator)
{
    if (!text.contains(separator) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The band's texts in reading order: texts whose tops are within half a line of a row's first
// text share that row; rows top to bottom, each left to right.
QList<TExportText> inReadingOrder(QList<TExportText> texts)
{
    std::stable_sort(texts.begin(), texts.end(), [](const TExportText &a, const TExportText &b) {
        return a.rect.top() < b.rect.top();
    });
    QList<TExportText> ordered;
    for (qsizetype first = 0; first < texts.size();) {
        qsizetype end = first + 1;
        while (end < texts.size() &&
               texts.at(end).rect.top() - texts.at(first).rect.top() < kCellHeight / 2)
            ++end;
        QList<TExportText> row = texts.mid(first, end - first);
        std::stable_sort(row.begin(), row.end(), [](const TExportText &a, const TExportText &b) {
            return a.rect.left() < b.rect.left();
        });
        ordered += row;
        first = end;
    }
    return ordered;
}

QString csvLine(const TExportBand &band, QChar separator)
{
    QStringList fields;
    for (const TExportText &text : inReadingOrder(band.texts))
        fields << csvField(text.text, separator);
    return fields.join(separator) + kLineEnd;
}

// QString::number writes a decimal point whatever the locale, as CSS requires: 18 units give
// 4.76mm.
QString millimetres(double units)
{
    return QString::number(units * kMillimetresPerUnit, 'f', 2) + QStringLiteral("mm");
}

// Markup characters escaped; a character outside the code page as a character reference,
// which every browser reads whatever the file's encoding.
QString htmlText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('&'))
            out += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            out += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            out += QStringLiteral("&gt;");
        else if (c == QLatin1Char('"'))
            out += QStringLiteral("&quot;");
        else if (c.unicode() < 0x80)
            out += c;
        else {
            // A character beyond U+FFFF takes two QChars. Both are handled together, because half
            // a pair has no valid code to write as a reference.
            const bool pair = c.isHighSurrogate() && i + 1 < text.size();
            const QString character = text.mid(i, pair ? 2 : 1);
            // The result "?" means that the code page lacks the character. A real question mark
            // never gets here, since it is below 0x80. U+03B1, for example, is written as &#x3b1;.
            if (AnsiText::fromUnicode(character) != "?")
                out += character;
            else
                out += QStringLiteral("&#x%1;").arg(character.toUcs4().value(0), 0, 16);
            if (pair)
                ++i;
        }
    }
    return out;
}

QString cssFont(const QFont &font)
{
    // pointSizeF is -1 for a font sized in pixels; 10 points are used then.
    QString css = QStringLiteral("font-family:'%1',sans-serif;font-size:%2pt")
                      .arg(font.family())
                      .arg(font.pointSizeF() > 0 ? font.pointSizeF() : 10.0);
    if (font.bold())
        css += QStringLiteral(";font-weight:bold");
    if (font.italic())
        css += QStringLiteral(";font-style:italic");
    if (font.underline())
        css += QStringLiteral(";text-decoration:underline");
    return css;
}

// Positions count from the page's corner, because the page is the positioned parent of its spans.
// No height is given, so a text of several lines grows downwards.
QString htmlSpan(const TExportText &text)
{
    QString style = QStringLiteral("left:%1;top:%2;width:%3;%4;color:%5")
                        .arg(millimetres(text.rect.left()), millimetres(text.rect.top()),
                             millimetres(text.rect.width()), cssFont(text.font), text.color.name());
    if (text.alignment & Qt::AlignRight)
        style += QStringLiteral(";text-align:right");
    else if (text.alignment & Qt::AlignHCenter)
        style += QStringLiteral(";text-align:center");
    return QStringLiteral("<span style=\"%1\">%2</span>\n").arg(style, htmlText(text.text));
}

QString htmlPage(const TExportPage &page)
{
    QString html = QStringLiteral("<div class=\"page\" style=\"width:%1;height:%2\">\n")
                       .arg(millimetres(page.size.width()), millimetres(page.size.height()));
    for (const TExportBand &band : page.bands) {
        for (const TExportText &text : band.texts) {
            if (!text.text.trimmed().isEmpty())
                html += htmlSpan(text);
        }
    }
    return html + QStringLiteral("</div>\n");
}

} // namespace

// Form feeds stand between pages only, so the last page does not eject an extra blank sheet.
QByteArray ExportAsText(const QList<TExportPage> &pages)
{
    QStringList texts;
    for (const TExportPage &page : pages)
        texts << pageInCharacters(page);
    return AnsiText::fromUnicodeExact(texts.join(QLatin1Char('\f')));
}

// Bands without texts give no record, and pages follow one another without a mark between them.
QByteArray ExportAsCsv(const QList<TExportPage> &pages, QChar separator)
{
    QString csv;
    for (const TExportPage &page : pages) {
        for (const TExportBand &band : page.bands) {
            if (!band.texts.isEmpty())
                csv += csvLine(band, separator);
        }
    }
    return AnsiText::fromUnicodeExact(csv);
}

// The charset named in the head has to match the encoding of the bytes returned at the end. The
// white-space rule keeps the line breaks and runs of blanks in the texts.
QByteArray ExportAsHtml(const QList<TExportPage> &pages, const QString &title)
{
    QString html =
        QStringLiteral(
            "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"windows-1252\">\n<title>%1</title>\n"
            "<style>\nbody { background: #808080; margin: 0; }\n"
            ".page { position: relative; overflow: hidden; background: #ffffff; margin: 4mm auto; "
            "page-break-after: always; }\n"
            ".page span { position: absolute; white-space: pre; line-height: 1.15; }\n"
            "</style>\n</head>\n<body>\n")
            .arg(htmlText(title));
    for (const TExportPage &page : pages)
        html += htmlPage(page);
    html += QStringLiteral("</body>\n</html>\n");
    return AnsiText::fromUnicodeExact(html);
}
