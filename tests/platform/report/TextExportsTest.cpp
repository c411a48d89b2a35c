#include "platform/report/TextExports.h"
#include "platform/app/Exception.h"
#include "platform/data/AnsiText.h"
#include "tests/support/CsvReader.h"

#include <gtest/gtest.h>

namespace {

TExportText text(double left, double top, const QString &content,
                 Qt::Alignment alignment = Qt::AlignLeft, double width = 80)
{
    TExportText t;
    t.rect = QRectF(left, top, width, 16);
    t.text = content;
    t.alignment = alignment;
    t.font = QFont(QStringLiteral("Arial"), 10);
    return t;
}

TExportBand band(const QString &name, QList<TExportText> texts)
{
    return TExportBand{name, QRectF(0, 0, 740, 18), std::move(texts)};
}

// 816 by 1056 units is 8.5 by 11 inches, which the HTML test expects back as 215.90 by 279.40 mm.
TExportPage page(QList<TExportBand> bands)
{
    return TExportPage{QSizeF(816, 1056), std::move(bands)};
}

// The comma and the straight quotes force CSV quoting. The curly quotes and € exist in
// Windows-1252 but not in Latin-1, and ñ takes one byte here but two in UTF-8.
const QString kQuotedName = QStringLiteral("Peña, “Chelo” \"el Tío\" €");

TEST(TextExports, CsvHasOneLinePerBandWithTextsLeftToRightQuotedWhereNeeded)
{
    // The texts are not given from left to right: 300 comes before 20, and 420 before 10 and 130,
    // so the rows match only if the writer sorts by left edge. The empty text at 520 must stay as
    // a last empty field, while the band without texts gives no row.
    const QList<TExportPage> pages{
        page(
            {band(QStringLiteral("QRGrpCodCado"), {text(300, 40, QStringLiteral("Nro. Contrato")),
                                                   text(20, 40, QStringLiteral("Identificación"))}),
             band(QStringLiteral("DetailBand1"),
                  {text(420, 60, QStringLiteral("C-1")), text(10, 60, QStringLiteral("79845123")),
                   text(130, 60, kQuotedName), text(520, 60, QString())}),
             band(QStringLiteral("QRBFCodCado"), {})}),
        page({band(QStringLiteral("DetailBand1"),
                   {text(10, 60, QStringLiteral("5")), text(130, 60, QStringLiteral("  ")),
                    text(420, 60, QStringLiteral("a\nb"))})})};
    const QByteArray csv = ExportAsCsv(pages, QLatin1Char(','));
    const QList<QStringList> rows = readCsv(AnsiText::toUnicode(csv));
    const QList<QStringList> expected{
        {QStringLiteral("Identificación"), QStringLiteral("Nro. Contrato")},
        {QStringLiteral("79845123"), kQuotedName, QStringLiteral("C-1"), QString()},
        {QStringLiteral("5"), QStringLiteral("  "), QStringLiteral("a\nb")}};
    EXPECT_EQ(rows, expected);
    // Windows-1252 bytes, not UTF-8: ñ is one byte, € is 0x80, the curly quotes 0x93/0x94.
    EXPECT_TRUE(csv.contains("Pe\xf1"
                             "a, \x93"
                             "Chelo\x94 \"\"el T\xedo\"\" \x80"))
        << csv.data();
    EXPECT_TRUE(csv.endsWith("\r\n"));
}

TEST(TextExports, TextAndCsvRefuseACharacterOutsideTheCodePageNamingIt)
{
    const QList<TExportPage> pages{
        page({band(QStringLiteral("DetailBand1"), {text(10, 60, QStringLiteral("Erdős Pál"))})})};
    // The unary plus turns each lambda into a plain function pointer. Without it the two would
    // have different types and the braced list could not be deduced.
    for (const auto &write : {+[](const QList<TExportPage> &p) { return ExportAsText(p); },
                              +[](const QList<TExportPage> &p) {
                                  return ExportAsCsv(p, QLatin1Char(','));
                              }}) {
        try {
            write(pages);
            ADD_FAILURE() << "written with a character outside Windows-1252";
        } catch (const Exception &e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("«ő» (U+0151)"))) << e.what();
        }
    }
}

TEST(TextExports, HtmlDeclaresItsCodePageAndPositionsEveryTextOnItsPage)
{
    const QList<TExportPage> pages{
        page({band(QStringLiteral("PageHeaderBand1"),
                   {text(96, 48, QStringLiteral("Núñez “€” <b>")),
                    text(0, 0, QStringLiteral("Erdős"), Qt::AlignRight)})}),
        page({band(QStringLiteral("DetailBand1"), {text(10, 60, QStringLiteral("dos"))})})};
    const QByteArray html = ExportAsHtml(pages, QStringLiteral("NOMINA - Relación"));
    EXPECT_TRUE(html.contains("<meta charset=\"windows-1252\">"));
    EXPECT_TRUE(html.contains("<title>NOMINA - Relaci\xf3n</title>"));
    EXPECT_EQ(html.count("<div class=\"page\" style=\"width:215.90mm;height:279.40mm\">"), 2);
    // 96 units are one inch: 25.40 mm from the page's left edge, 12.70 mm from its top.
    EXPECT_TRUE(html.contains("left:25.40mm;top:12.70mm;")) << html.data();
    // The literal is split after \xf1 because a hex escape takes in as many hex digits as follow,
    // and the e of "ez" would count as one.
    EXPECT_TRUE(html.contains(">N\xfa\xf1"
                              "ez \x93\x80\x94 &lt;b&gt;</span>"))
        << html.data();
    // The code page cannot hold ő: a character reference keeps it.
    EXPECT_TRUE(html.contains("text-align:right\">Erd&#x151;s</span>")) << html.data();
    EXPECT_LT(html.indexOf("N\xfa\xf1"), html.indexOf(">dos<"));
}

TEST(TextExports, TextLaysThePageOutInCharacterCells)
{
    // 15 characters to the inch, 6 lines to the inch.
    const auto column = [](int n) {
        return n * 96.0 / 15;
    };
    const QList<TExportPage> pages{
        page({band(QStringLiteral("DetailBand1"),
                   {text(column(2), 32, QStringLiteral("79845123")),
                    // right-aligned: ends at column 30
                    text(column(10), 32, QStringLiteral("C-1"), Qt::AlignRight, column(20)),
                    // would start inside the first text: moved one blank after it
                    text(column(5), 32, QStringLiteral("Ana")),
                    text(column(2), 48, QStringLiteral("uno\ndos"))})}),
        page({band(QStringLiteral("SmmBndResumen"), {text(0, 0, QStringLiteral("ñ€"))})})};
    const QString file = AnsiText::toUnicode(ExportAsText(pages));
    const QStringList sheets = file.split(QLatin1Char('\f'));
    ASSERT_EQ(sheets.size(), 2);
    const QStringList lines = sheets.at(0).split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines.at(0), QString());
    EXPECT_EQ(lines.at(1), QString());
    EXPECT_EQ(lines.at(2), QStringLiteral("  79845123 Ana") + QString(13, QLatin1Char(' ')) +
                               QStringLiteral("C-1"));
    EXPECT_EQ(lines.at(3), QStringLiteral("  uno"));
    EXPECT_EQ(lines.at(4), QStringLiteral("  dos"));
    // Every page as long as Letter paper: 66 lines.
    EXPECT_EQ(sheets.at(0).count(QStringLiteral("\r\n")), 66);
    EXPECT_EQ(sheets.at(1), QStringLiteral("ñ€\r\n") + QStringLiteral("\r\n").repeated(65));
}

// Detail bands 4.76 mm (18 units) high follow one another on consecutive lines, and a band
// further down keeps its distance in lines.
TEST(TextExports, TextPutsConsecutiveBandsOnConsecutiveLines)
{
    QList<TExportBand> bands;
    for (int i = 0; i < 10; ++i) {
        TExportBand detail = band(QStringLiteral("DetailBand1"),
                                  {text(0, 100 + 18 * i, QStringLiteral("fila %1").arg(i))});
        detail.rect.moveTop(100 + 18 * i);
        bands << detail;
    }
    TExportBand footer = band(QStringLiteral("PageFooterBand1"),
                              {text(0, 100 + 18 * 9 + 64, QStringLiteral("pie"))});
    footer.rect.moveTop(100 + 18 * 9 + 64);
    bands << footer;
    const QStringList lines =
        AnsiText::toUnicode(ExportAsText({page(bands)})).split(QStringLiteral("\r\n"));
    // The first row is looked up, so the checks below are about spacing and not about the top
    // margin.
    const qsizetype first = lines.indexOf(QStringLiteral("fila 0"));
    ASSERT_GE(first, 0);
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(lines.value(first + i), QStringLiteral("fila %1").arg(i));
    // 64 units below the last row is four lines of 16.
    EXPECT_EQ(lines.value(first + 9 + 4), QStringLiteral("pie"));
}

// The category bar's texts and the column titles under it, as the group header prints them:
// texts within half a line (8 units) of a row's first text share its row.
TEST(TextExports, CsvWritesABandsTextsInReadingOrder)
{
    const QList<TExportPage> pages{page({band(
        QStringLiteral("QRGrpCodCado"),
        {text(439, 38, QStringLiteral("Nro. Contrato")),
         text(21, 38, QStringLiteral("Identificación")), text(92, 8, QStringLiteral("1")),
         text(0, 47, QStringLiteral("debajo")), text(300, 45, QStringLiteral("casi")),
         text(128, 38, QStringLiteral("Nombres")), text(16, 8, QStringLiteral("Categoría :"))})})};
    const QList<QStringList> rows =
        readCsv(AnsiText::toUnicode(ExportAsCsv(pages, QLatin1Char(','))));
    const QList<QStringList> expected{{QStringLiteral("Categoría :"), QStringLiteral("1"),
                                       QStringLiteral("Identificación"), QStringLiteral("Nombres"),
                                       QStringLiteral("casi"), QStringLiteral("Nro. Contrato"),
                                       QStringLiteral("debajo")}};
    EXPECT_EQ(rows, expected);
}

// The page footer sits on the line of its place on the paper however many rows come before
// it, the rows keep their packing, and every page is 66 lines long.
TEST(TextExports, TextPagesAreAFixedGridOf66LinesWithTheFooterOnItsLine)
{
    for (const int details : {9, 44}) {
        QList<TExportBand> bands;
        TExportBand header =
            band(QStringLiteral("PageHeaderBand1"), {text(0, 38, QStringLiteral("cabecera"))});
        header.rect.moveTop(38);
        bands << header;
        for (int i = 0; i < details; ++i) {
            TExportBand detail = band(QStringLiteral("DetailBand1"),
                                      {text(0, 150 + 18 * i, QStringLiteral("fila %1").arg(i))});
            detail.rect.moveTop(150 + 18 * i);
            bands << detail;
        }
        // Where the preparation puts a 28.7 mm footer: 10 mm above the paper's bottom.
        TExportBand footer =
            band(QStringLiteral("PageFooterBand1"), {text(0, 977 + 7, QStringLiteral("pie"))});
        footer.rect.moveTop(977);
        footer.fixedPlace = true;
        bands << footer;
        const QString file = AnsiText::toUnicode(ExportAsText({page(bands), page(bands)}));
        for (const QString &sheet : file.split(QLatin1Char('\f'))) {
            EXPECT_EQ(sheet.count(QStringLiteral("\r\n")), 66) << details;
            const QStringList lines = sheet.split(QStringLiteral("\r\n"));
            // 977 units are 61.06 lines from the paper's top.
            EXPECT_EQ(lines.indexOf(QStringLiteral("pie")), 61) << details;
            const qsizetype first = lines.indexOf(QStringLiteral("fila 0"));
            ASSERT_GE(first, 0);
            for (int i = 1; i < details; ++i)
                EXPECT_EQ(lines.value(first + i), QStringLiteral("fila %1").arg(i));
        }
    }
}

} // namespace
