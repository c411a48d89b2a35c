// The listing exported to PDF and read back with poppler: texts, paper, document information,
// XMP metadata, embedded fonts, and the same text at any resolution.
#include "ListingFixture.h"

#include "platform/app/DateFormat.h"
#include "platform/app/Exception.h"
#include "platform/report/PdfExport.h"
#include "platform/report/ReportRenderer.h"
#include "tests/support/TarvelTest.h"

#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// The text goes beyond ASCII, so a lost encoding shows in the information or the metadata. It is
// also pasted unescaped into a pattern below, so it must hold no character that a regular
// expression treats specially.
const QString kSubject = QStringLiteral("Tarvel – Relación Docente/Categoría");

// The tests share one prepared run: category 3 with employees 100 to 102 on the first page,
// category 7 with 200 and 201 on the second. They export, draw, print or search these pages
// without preparing them again.
class PdfExportTest : public TarvelTest
{
protected:
    void SetUp() override
    {
        // Dates become text while the pages are prepared, so the format has to be set before
        // PrepareReport.
        SetShortDateFormat(QStringLiteral("dd/MM/yyyy"));
        exporter.Author = QStringLiteral("Tarvel");
        exporter.Subject = kSubject;
        listing.names.insert(100, {QStringLiteral("MARÍA JOSÉ"), QStringLiteral("NÚÑEZ PEÑA")});
        listing.names.insert(200, {QStringLiteral("ANDRÉS"), QStringLiteral("“CAÑAS” €URO")});
        listing.open(ListingFixture::category(3, 3, 100) + ListingFixture::category(7, 2, 200));
        ASSERT_TRUE(listing.report.PrepareReport());
    }

    QString exportTo(const QString &name, int resolution = 1200)
    {
        const QString path = dir.filePath(name);
        exporter.Resolution = resolution;
        exporter.Export(listing.report.PreparedPages(), path);
        return path;
    }

    ListingFixture listing;
    TPdfExport exporter;
    QTemporaryDir dir;
};

TEST_F(PdfExportTest, TheTextReadsBackPageByPage)
{
    const QString pdf = exportTo(QStringLiteral("listing.pdf"));
    // pdftotext ends each page with a form feed, so two pages split into three parts, the last one
    // empty. Hence the check for at least 2 and the use of only the first two parts.
    const QStringList pages =
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")})
            .split(QLatin1Char('\f'));
    ASSERT_GE(pages.size(), 2);
    for (const QString &page : pages.mid(0, 2)) {
        EXPECT_TRUE(page.contains("Colegio San José")) << page.toStdString();
        EXPECT_TRUE(page.contains("NIT: 800123456-7"));
        EXPECT_TRUE(page.contains("Nómina - Relación docente categoría"));
        EXPECT_TRUE(page.contains("Reporte Relación docente categoría"));
        EXPECT_TRUE(page.contains("Identificación"));
        EXPECT_TRUE(page.contains("Tarvel: ZNmDrdoc"));
        EXPECT_TRUE(page.contains("Usuario: ADMIN"));
        EXPECT_TRUE(page.contains("Fecha: 05/03/2026"));
    }
    EXPECT_TRUE(pages[0].contains("MARÍA JOSÉ NÚÑEZ PEÑA"));
    EXPECT_TRUE(pages[0].contains("Página: 1"));
    // The count belongs to the summary, which prints once after the last category: 3 + 2 = 5
    // records on the second page, nothing on the first.
    EXPECT_FALSE(pages[0].contains("Número de Registros"));
    EXPECT_TRUE(pages[1].contains("ANDRÉS “CAÑAS” €URO"));
    EXPECT_TRUE(pages[1].contains("Página: 2"));
    EXPECT_TRUE(pages[1].contains("Número de Registros de Detalle: 5"));
    // The summary comes after the last box's rows and before the footer.
    EXPECT_LT(pages[1].indexOf("201"), pages[1].indexOf("Número de Registros"));
    EXPECT_LT(pages[1].indexOf("Número de Registros"), pages[1].indexOf("Tarvel: ZNmDrdoc"));
}

TEST_F(PdfExportTest, LetterPaperAuthorAndSubjectInTheInformationAndTheXmpMetadata)
{
    const QString pdf = exportTo(QStringLiteral("listing.pdf"));
    const QString info = runTool(QStringLiteral("pdfinfo"), {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+612 x 792 pts \\(letter\\)")))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+2\\n")));
    EXPECT_TRUE(info.contains(QRegularExpression("Author:\\s+Tarvel\\n")));
    EXPECT_TRUE(info.contains(QRegularExpression("Subject:\\s+" + kSubject + "\\n")));
    EXPECT_TRUE(info.contains(QRegularExpression("Title:\\s+frxRNmDrdoc\\n")));
    EXPECT_TRUE(info.contains(QRegularExpression("Encrypted:\\s+no")));
    // The XMP packet is stored apart from the information dictionary read above, so author and
    // subject are checked in both places.
    const QString meta = runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-meta"), pdf});
    EXPECT_TRUE(
        meta.contains("<dc:creator><rdf:Seq><rdf:li>Tarvel</rdf:li></rdf:Seq></dc:creator>"))
        << meta.toStdString();
    EXPECT_TRUE(meta.contains("<rdf:li xml:lang=\"x-default\">" + kSubject + "</rdf:li>"));
}

TEST_F(PdfExportTest, TheLiberationFacesAreEmbedded)
{
    const QString fonts = runTool(QStringLiteral("pdffonts"), {exportTo("listing.pdf")});
    // The first two lines of pdffonts are the column titles and a rule of dashes; the fonts start
    // on the third.
    const QStringList lines = fonts.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    ASSERT_FALSE(lines.isEmpty()) << fonts.toStdString();
    QStringList faces;
    for (const QString &line : lines) {
        // The first column is the font name. The list is later searched for whole names, so a name
        // carrying a subset prefix would not match.
        const QStringList columns = line.simplified().split(QLatin1Char(' '));
        faces << columns.front();
        // The three columns are embedded, subset and Unicode map. Subsetting may go either way,
        // but without the Unicode map the text could not be reliably read back.
        EXPECT_TRUE(line.contains(QRegularExpression("\\syes\\s+(yes|no)\\s+yes\\s")))
            << line.toStdString();
    }
    EXPECT_TRUE(faces.contains("LiberationSans-Bold")) << fonts.toStdString();
    EXPECT_TRUE(faces.contains("LiberationSans")) << fonts.toStdString();
    EXPECT_TRUE(faces.contains("LiberationSans-Italic")) << fonts.toStdString();
}

TEST_F(PdfExportTest, TheSameTextAtThreeHundredAndTwelveHundredDpi)
{
    const QString low = exportTo(QStringLiteral("low.pdf"), 300);
    const QString high = exportTo(QStringLiteral("high.pdf"), 1200);
    const QString lowText = runTool("pdftotext", {"-layout", low, "-"});
    EXPECT_TRUE(lowText.contains("MARÍA JOSÉ NÚÑEZ PEÑA"));
    // The layout option turns positions into blanks, so equal output means that the resolution
    // changes neither the words nor their spacing.
    EXPECT_EQ(lowText, runTool("pdftotext", {"-layout", high, "-"}));
}

TEST_F(PdfExportTest, AnUnwritablePathIsRefusedAndLeavesNoFile)
{
    const QString path = dir.filePath(QStringLiteral("missing/folder/listing.pdf"));
    try {
        exporter.Export(listing.report.PreparedPages(), path);
        // FAIL records the failure and returns from the test, so the check for a leftover file
        // runs only after the expected exception.
        FAIL() << "exported to a missing folder";
    } catch (const Exception &error) {
        EXPECT_TRUE(error.Message().contains(path)) << error.Message().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(PdfExportTest, TheBoxIsClosedOnAllFourSidesWhenDrawn)
{
    const TPreparedPage &page = listing.report.PreparedPages().pages[0];
    QImage image(page.size.toSize(), QImage::Format_RGB32);
    QPainter painter(&image);
    ReportRenderer::renderPage(painter, page, 1.0);
    painter.end();
    // At scale 1 a pixel is one design unit. The box starts at the 10 mm margin and is as wide as
    // its 196 mm closing line.
    const int left = qRound(10 * kUnitsPerMm), right = qRound((10 + 196) * kUnitsPerMm);
    // One pixel of slack to each side absorbs the rounding of a vertical line. Horizontal lines
    // get theirs from the callers, which try two neighbouring rows.
    auto dark = [&image](int x, int y) {
        for (int dx = -1; dx <= 1; ++dx)
            if (qGray(image.pixel(x + dx, y)) < 128)
                return true;
        return false;
    };
    double top = 0, bottom = 0;
    for (const TPreparedBand &band : page.bands) {
        if (band.band == "GroupHeader1")
            top = band.top;
        if (band.band == "GroupFooter1")
            bottom = band.top;
    }
    // A band that was not found leaves its zero, and without this check the loop down the sides
    // could run no times and prove nothing.
    ASSERT_GT(bottom, top);
    // The sides run from the title bar down to the closing line; the line spans the box.
    for (int y = qRound(top) + 2; y < qRound(bottom) - 1; y += 3) {
        EXPECT_TRUE(dark(left, y)) << "left side open at " << y;
        EXPECT_TRUE(dark(right, y)) << "right side open at " << y;
    }
    for (int x = left + 2; x < right - 2; x += 7) {
        EXPECT_TRUE(dark(x, qRound(top)) || dark(x, qRound(top) + 1)) << "top open at " << x;
        EXPECT_TRUE(dark(x, qRound(bottom)) || dark(x, qRound(bottom) - 1))
            << "bottom open at " << x;
    }
}

TEST_F(PdfExportTest, APrinterGetsThePagesOfItsRangeAndItsCopiesOnLetterPaper)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString path = dir.filePath(QStringLiteral("printed.pdf"));
    printer.setOutputFileName(path);
    printer.setPrintRange(QPrinter::PageRange);
    // One page in the range times two copies gives the two output pages expected below. Both still
    // read page 2, because the number is part of the prepared text and is not counted again while
    // printing.
    printer.setFromTo(2, 2);
    printer.setCopyCount(2);
    ReportRenderer::print(printer, listing.report.PreparedPages());
    const QString info = runTool(QStringLiteral("pdfinfo"), {path});
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+2\\n"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+612 x 792 pts")));
    const QStringList pages = runTool("pdftotext", {"-layout", path, "-"}).split('\f');
    ASSERT_GE(pages.size(), 2);
    for (const QString &page : pages.mid(0, 2)) {
        EXPECT_TRUE(page.contains("Página: 2"));
        EXPECT_TRUE(page.contains("Número de Registros de Detalle: 5"));
    }
}

TEST_F(PdfExportTest, SearchingFindsEveryPageThatHoldsTheText)
{
    // The pages hold C-1 in capitals, so the search ignores case. Five records give five hits in
    // page order: hits 0 to 2 on page 0, hits 3 and 4 on page 1. Each hit carries the index of its
    // primitive within that page.
    const QList<TTextHit> hits = findText(listing.report.PreparedPages(), QStringLiteral("c-1"));
    ASSERT_EQ(hits.size(), 5);
    EXPECT_EQ(hits[0].page, 0);
    EXPECT_EQ(hits[4].page, 1);
    const TPrimitive &hit = listing.report.PreparedPages().pages[1].primitives[hits[4].primitive];
    EXPECT_EQ(hit.text, "C-1");
    // An empty search text finds nothing instead of matching every text.
    EXPECT_TRUE(findText(listing.report.PreparedPages(), QString()).isEmpty());
}

} // namespace
