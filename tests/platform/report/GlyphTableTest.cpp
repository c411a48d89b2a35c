// The glyph table against Qt's own layout: the same lines and widths, the same prepared pages
// and the same PDF drawing with the table as without it, over a table of texts and fonts.
#include "ListingFixture.h"

#include "platform/app/DateFormat.h"
#include "platform/report/GlyphTable.h"
#include "platform/report/PdfExport.h"
#include "platform/report/ReportRenderer.h"
#include "platform/report/TextLayout.h"
#include "tests/support/TarvelTest.h"

#include <QScopeGuard>

#include <algorithm>

namespace {

TReportFont font(const char *family, double size, bool bold = false, bool italic = false,
                 bool underline = false)
{
    TReportFont result;
    result.family = QString::fromLatin1(family);
    result.pointSize = size;
    result.bold = bold;
    result.italic = italic;
    result.underline = underline;
    return result;
}

const QList<TReportFont> kFonts = {font("Arial", 8),
                                   font("Arial", 10, true),
                                   font("Arial", 10, false, true),
                                   font("Times New Roman", 12, false, true),
                                   font("Courier New", 9),
                                   font("Arial", 10, false, false, true)};

// Texts the table lays out, and texts it must leave to Qt (tab, combining accent, line break,
// right-to-left, ligature character, no-break space): both must come out as Qt lays them out.
const QStringList kTexts = {
    QStringLiteral("Nómina - Relación docente categoría"),
    QStringLiteral("Nombre 25 Peña Apellido Núñez 25"),
    QStringLiteral("60000025"),
    QStringLiteral("L-0000100   "),
    QStringLiteral("  sangría"),
    QStringLiteral("a"),
    QStringLiteral("ba"),
    QStringLiteral("AVATAR WAVE fin"),
    QStringLiteral("“CAÑAS” €URO – ¿Sí? ¡No!"),
    QStringLiteral("Hora: 03:30:40"),
    QStringLiteral("   "),
    QStringLiteral("árbol\tcon tabulador"),
    QStringLiteral("e\u0301 combinada"),
    QStringLiteral("línea\r\notra línea"),
    QStringLiteral("مرحبا بالعالم"),
    QStringLiteral("\uFB01n ligada"),
    QStringLiteral("sin\u00A0romper"),
    QStringLiteral("Desarrollado por Tarvel para el Colegio Nuestra Señora del Rosario, "
                   "con texto que no cabe en una línea"),
};

// Texts of the list above that the table must take itself, so that the comparison is not one
// of Qt with Qt.
const QStringList kFromTheTable = {kTexts[0], kTexts[1], kTexts[2], kTexts[3], kTexts[8]};

class GlyphTableTest : public TarvelTest
{
protected:
    void TearDown() override
    {
        TGlyphTable::setEnabled(true);
        TarvelTest::TearDown();
    }
};

TEST_F(GlyphTableTest, LinesAndWidthsAreQtsForEveryTextFontWrapAndWidth)
{
    int compared = 0;
    for (const TReportFont &style : kFonts)
        for (const QString &text : kTexts)
            for (const bool wrap : {false, true})
                for (double width : {1e9, 400.0, 150.0, 60.0, 20.0, 0.0, -1.0}) {
                    TReportElement element;
                    element.font = style;
                    element.wordWrap = wrap;
                    // An auto-sized text's own width, and a little less.
                    if (width <= 0)
                        width = ReportText::singleLineWidth(text, element) + width / 1000;
                    TGlyphTable::setEnabled(true);
                    const ReportText::Block table = ReportText::breakLines(text, element, width);
                    TGlyphTable::setEnabled(false);
                    const ReportText::Block qt = ReportText::breakLines(text, element, width);
                    const std::string what = QStringLiteral("%1 %2 %3pt wrap %4 width %5")
                                                 .arg(text, style.family)
                                                 .arg(style.pointSize)
                                                 .arg(wrap)
                                                 .arg(width)
                                                 .toStdString();
                    ASSERT_EQ(table.lines.size(), qt.lines.size()) << what;
                    for (qsizetype i = 0; i < qt.lines.size(); ++i) {
                        EXPECT_EQ(table.lines[i].text, qt.lines[i].text) << what;
                        EXPECT_EQ(table.lines[i].width, qt.lines[i].width) << what;
                    }
                    EXPECT_EQ(table.lineHeight, qt.lineHeight) << what;
                    ++compared;
                }
    EXPECT_EQ(compared, kFonts.size() * kTexts.size() * 2 * 7);
    TGlyphTable::setEnabled(true);
    for (const TReportFont &style : kFonts)
        for (const QString &text : kFromTheTable) {
            qint64 width = 0;
            QGlyphRun run;
            EXPECT_TRUE(
                ReportText::glyphTable(style).width(text, TGlyphTable::Metrics::Design, width))
                << text.toStdString();
            EXPECT_TRUE(ReportText::glyphTable(style).glyphRun(text, run)) << text.toStdString();
        }
}

// The page streams of a PDF, inflated, in the order they are written; the fonts' streams
// come in an order of Qt's own, so the caller compares them sorted.
QList<QByteArray> streams(const QByteArray &pdf)
{
    QList<QByteArray> found;
    qsizetype at = 0;
    while ((at = pdf.indexOf("stream", at)) >= 0) {
        if (at >= 3 && pdf.mid(at - 3, 3) == "end") {
            at += 6;
            continue;
        }
        qsizetype body = at + 6;
        if (pdf.mid(body, 2) == "\r\n")
            body += 2;
        else if (pdf.mid(body, 1) == "\n")
            body += 1;
        const qsizetype end = pdf.indexOf("endstream", body);
        QByteArray data = pdf.mid(body, end - body);
        while (data.endsWith('\n') || data.endsWith('\r'))
            data.chop(1);
        const qsizetype object = pdf.lastIndexOf(" obj", at);
        const bool deflated = pdf.mid(object, at - object).contains("/FlateDecode");
        // qUncompress takes the length first; zero lets it grow its buffer as it needs.
        QByteArray text = deflated ? qUncompress(QByteArray(4, '\0') + data) : data;
        // The creation time is no part of the drawing.
        const qsizetype date = text.indexOf("<xmp:CreateDate>");
        if (date >= 0)
            text.remove(date, text.indexOf("</xmp:CreateDate>", date) - date);
        found.append(text);
        at = end + 9;
    }
    return found;
}

TEST_F(GlyphTableTest, ThePreparedPagesAndTheirPdfAreQtsWithTheTableAsWithout)
{
    SetShortDateFormat(QStringLiteral("dd/MM/yyyy"));
    // Every text of the table at every font, on a page of its own, under the listing's pages.
    TPreparedPage page;
    page.size = QSizeF(816, 1056);
    page.paperSize = 1;
    double y = 20;
    for (const TReportFont &style : kFonts)
        for (const QString &text : kTexts) {
            TPrimitive primitive;
            primitive.kind = TPrimitive::Kind::Text;
            primitive.rect = QRectF(30.25, y, 700, 14);
            primitive.baseline = y + 11.5;
            primitive.text = text;
            primitive.font = style;
            page.primitives.append(primitive);
            y += 8;
        }
    const auto prepare = [&](bool table) {
        TGlyphTable::setEnabled(table);
        ListingFixture listing;
        listing.names.insert(100, {QStringLiteral("MARÍA JOSÉ"), QStringLiteral("NÚÑEZ PEÑA")});
        listing.names.insert(200, {QStringLiteral("ANDRÉS"), QStringLiteral("“CAÑAS” €URO")});
        listing.open(ListingFixture::category(3, 30, 100) + ListingFixture::category(7, 2, 200));
        EXPECT_TRUE(listing.report.PrepareReport());
        TPreparedReport pages = listing.report.PreparedPages();
        for (TPreparedPage &prepared : pages.pages)
            // The clock's texts differ from one preparation to the next.
            prepared.primitives.erase(
                std::remove_if(prepared.primitives.begin(), prepared.primitives.end(),
                               [](const TPrimitive &primitive) {
                                   return primitive.text.contains(QLatin1Char(':')) &&
                                          primitive.text.contains(QStringLiteral("Hora"));
                               }),
                prepared.primitives.end());
        pages.pages.append(page);
        TPdfExport exporter;
        QList<QByteArray> drawn = streams(exporter.ExportToBytes(pages));
        std::sort(drawn.begin(), drawn.end());
        return std::make_pair(pages, drawn);
    };
    const auto [tablePages, tablePdf] = prepare(true);
    const auto [qtPages, qtPdf] = prepare(false);
    ASSERT_GE(tablePages.pageCount(), 3);
    EXPECT_EQ(tablePages, qtPages);
    ASSERT_GE(qtPdf.size(), tablePages.pageCount());
    EXPECT_EQ(tablePdf.size(), qtPdf.size());
    for (qsizetype i = 0; i < std::min(tablePdf.size(), qtPdf.size()); ++i)
        EXPECT_EQ(tablePdf[i], qtPdf[i]) << "stream " << i;
    // The preview's drawing: the same pixels at 100 % and at 150 %.
    for (const double zoom : {1.0, 1.5}) {
        const auto picture = [&](bool table) {
            TGlyphTable::setEnabled(table);
            QImage image((page.size * zoom).toSize(), QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&image);
            ReportRenderer::renderPage(painter, page, zoom);
            return image;
        };
        EXPECT_EQ(picture(true), picture(false)) << "zoom " << zoom;
    }
}

} // namespace
