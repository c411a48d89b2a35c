// RptNmDrdoc rendered over prepared data on the real server and read back: the PDF through
// pdftotext, the text, HTML and CSV files as they are.
#include "tests/reports/ReportData.h"
#include "tests/support/CsvReader.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/ModuleFixture.h"

#include "appserver/DemoData.h"
#include "data/DNmDrdoc.h"
#include "entry/ModuleLifetime.h"
#include "host/TarvelCtrl/SClientDataSet.h"
#include "platform/data/AnsiText.h"
#include "platform/report/ListingFile.h"
#include "platform/report/PrinterSetupDialog.h"
#include "platform/report/QRExportFilters.h"
#include "platform/report/QuickRep.h"
#include "reports/RNmDrdoc.h"
#include "window/UNmDrdoc.h"

#include <QAction>
#include <QFile>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace demo = tarvel::appserver::demo;

namespace {

// A name with everything that needs care: a comma and quotes for the CSV, ñ, € and curly
// quotes outside ASCII and outside Latin-1.
const QString kTrickyGiven = QStringLiteral("Luz \"Mery\", Ana");
const QString kTrickySurnames = QStringLiteral("Ñáñez “€”");
// The report prints names and surnames in one column, joined by two blanks.
const QString kTrickyNames = kTrickyGiven + QStringLiteral("  ") + kTrickySurnames;

// Page numbers start at 1, and 0 reads the whole document. The final "-" sends the text to
// standard output, from where it is read as UTF-8. If the tool cannot be started the result is an
// empty string.
QString pdfText(const QString &pdf, int page = 0)
{
    QStringList arguments{QStringLiteral("-layout")};
    if (page > 0)
        arguments << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
                  << QString::number(page);
    QProcess process;
    process.start(QStringLiteral("pdftotext"), arguments << pdf << QStringLiteral("-"));
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A word of pdftotext -bbox, in points from the page's top-left corner.
struct PdfWord
{
    QRectF box;
    QString text;
};

QList<PdfWord> pdfWords(const QString &pdf, int page)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page),
                   QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")});
    process.waitForFinished(30000);
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    QList<PdfWord> words;
    for (auto match = word.globalMatch(QString::fromUtf8(process.readAllStandardOutput()));
         match.hasNext();) {
        const QRegularExpressionMatch m = match.next();
        words.append({QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                             QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())),
                      m.captured(5)});
    }
    return words;
}

// Takes the number from the "Pages:" line that pdfinfo prints, skipping the six characters of the
// label. Without such a line the result is -1, which no page count can equal.
int pdfPages(const QString &pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdfinfo"), {pdf});
    process.waitForFinished(30000);
    for (const QString &line : QString::fromUtf8(process.readAllStandardOutput()).split('\n')) {
        if (line.startsWith(QLatin1String("Pages:")))
            return line.mid(6).trimmed().toInt();
    }
    return -1;
}

// Decodes the exported text, HTML or CSV with the same code page the writers use. A file that
// cannot be opened reads as empty.
QString fileText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return AnsiText::toUnicode(file.readAll());
}

// Carries a test from database rows to exported files. The order matters: the rows and the window
// come first through loadWith, then prepare fills the report, and after that exported,
// bandsPerPage and csvDetails read the prepared pages. A test that needs something between the
// data and the window does the two steps of loadWith itself.
class BandedReport : public ModuleFixture
{
protected:
    // Loads the module on company 1 holding exactly these relations.
    void loadWith(const std::vector<ReportRow> &rows)
    {
        // The rows go in before the window loads, so the module starts on this data.
        replaceRelations(m_database->path(), demo::kCompany, rows);
        ASSERT_TRUE(loadWindow());
    }

    // The relation as the listing's print command reads it: the company's rows by category,
    // employee and contract. Then the report prepared over it.
    TQuickRep &prepare()
    {
        SClientDataSet *relation = DtmNmDrdoc()->QryNmDrdoc;
        // The query is closed before its SQL changes and opened again after. The sort by category
        // keeps the records of one category together; without it a category could open more than
        // one box.
        relation->Close();
        relation->SetSQL({QStringLiteral("SELECT * FROM NM_DRDOC"),
                          QStringLiteral("WHERE NM_DRDOC.COD_EMPR = 1"),
                          QStringLiteral("ORDER BY COD_CADO, COD_EMPL, NRO_CONT")});
        relation->Open();
        TQuickRep &report = *RptNmDrdoc()->QCKReporte;
        report.Prepare();
        return report;
    }

    // The calls differ in nothing but the extension, so that is what picks the format. A second
    // export with the same extension goes to the same path.
    QString exported(const char *extension)
    {
        const QString path =
            m_folder.filePath(QStringLiteral("report.") + QLatin1String(extension));
        RptNmDrdoc()->QCKReporte->ExportToFile(path);
        return path;
    }

    // The band names of each prepared page, in print order.
    QList<QStringList> bandsPerPage() const
    {
        // Reads the prepared pages in memory and not an exported file, so the page layout is
        // checked apart from the writers.
        QList<QStringList> pages;
        for (const TPreparedPage &page : RptNmDrdoc()->QCKReporte->PreparedPages().pages) {
            QStringList bands;
            for (const TPreparedBand &band : page.bands)
                bands << band.band;
            pages << bands;
        }
        return pages;
    }

    // The detail rows of the CSV: (identification, names, contract, three audit columns).
    QList<QStringList> csvDetails()
    {
        QList<QStringList> details;
        for (const QStringList &row : readCsv(fileText(exported("csv")))) {
            // The CSV has a row for the header, caption and footer bands too. A detail row has six
            // fields and starts with the digit of an identification, while the page footer has
            // seven fields and the captions start with a letter. The test for an empty first field
            // must come before the look at its first character.
            if (row.size() == 6 && !row.at(0).isEmpty() && row.at(0).at(0).isDigit())
                details << row;
        }
        return details;
    }

    // Each test gets its own fixture object and so its own folder, which is removed with its files
    // when the fixture is destroyed.
    QTemporaryDir m_folder;
};

const QStringList kHeader{QStringLiteral("PageHeaderBand1"), QStringLiteral("ColumnHeaderBand1")};

// The bands of one category in print order: title, details, closing band. categoryBox(2) gives
// QRGrpCodCado, DetailBand1, DetailBand1, QRBFCodCado.
QStringList categoryBox(int details)
{
    QStringList bands{QStringLiteral("QRGrpCodCado")};
    for (int i = 0; i < details; ++i)
        bands << QStringLiteral("DetailBand1");
    return bands << QStringLiteral("QRBFCodCado");
}

TEST_F(BandedReport, TwoCategoriesPrintOnTwoPagesWithTheCountAfterTheSecond)
{
    // The arguments are the category, the number of records and the first identification. The
    // names follow from them: the third record of category 1 is Nombre3 Apellido1. The second
    // group starts at 10000011, clear of the first.
    std::vector<ReportRow> rows = categoryRows(1, 3, 10000001);
    for (const ReportRow &row : categoryRows(2, 2, 10000011))
        rows.push_back(row);
    loadWith(rows);
    prepare();
    // The summary band belongs to the last page alone, between the closing band of the last
    // category and the page footer.
    const QList<QStringList> expected{
        kHeader + categoryBox(3) + QStringList{QStringLiteral("PageFooterBand1")},
        kHeader + categoryBox(2) +
            QStringList{QStringLiteral("SmmBndResumen"), QStringLiteral("PageFooterBand1")}};
    EXPECT_EQ(bandsPerPage(), expected);

    const QString pdf = exported("pdf");
    ASSERT_EQ(pdfPages(pdf), 2);
    const QString first = pdfText(pdf, 1);
    const QString second = pdfText(pdf, 2);
    // pdftotext gives the two blanks between names and surnames as one; the CSV keeps them.
    EXPECT_TRUE(first.contains(QRegularExpression(QStringLiteral("Nombre3\\s+Apellido1"))))
        << first.toStdString();
    EXPECT_FALSE(first.contains(QStringLiteral("Número de Registros")));
    EXPECT_TRUE(second.contains(QRegularExpression(QStringLiteral("Nombre2\\s+Apellido2"))))
        << second.toStdString();
    // Surnames carry the category number, so Apellido1 on this page would mean a record of
    // category 1 had slipped past the page break.
    EXPECT_FALSE(second.contains(QStringLiteral("Apellido1")));
    // The count covers the whole report, 3 + 2 = 5, and not just the category on this page. The
    // word boundary keeps a longer number such as 50 from matching.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("Número de Registros de Detalle:\\s+5\\b"))
                    .match(second)
                    .hasMatch())
        << second.toStdString();
}

// Every word of the page lies inside the printable area (Letter less 10 mm margins) and no two
// words' boxes overlap by more than a rounding.
void expectNoOverprint(const QList<PdfWord> &words)
{
    const double margin = 10 / 25.4 * 72;
    const QRectF printable = QRectF(0, 0, 612, 792).adjusted(margin, margin, -margin, -margin);
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QRectF &box = words.at(i).box;
        EXPECT_TRUE(printable.adjusted(-0.05, -0.05, 0.05, 0.05).contains(box))
            << words.at(i).text.toStdString();
        for (qsizetype j = i + 1; j < words.size(); ++j) {
            const QRectF common = box.intersected(words.at(j).box);
            EXPECT_FALSE(common.width() > 0.05 && common.height() > 0.05)
                << words.at(i).text.toStdString() << " over " << words.at(j).text.toStdString();
        }
    }
}

// The 56-character company runs up to "NIT:" and stops there; names as long as the employee
// record holds stop at the contract column; a 14-digit identification prints all its digits
// inside its box, smaller.
TEST_F(BandedReport, LongTextsNeverOverprintAndTheIdentificationKeepsEveryDigit)
{
    const QString company =
        QStringLiteral("Corporación Educativa Colegio Nuestra Señora del Rosario");
    ASSERT_EQ(company.size(), 56);
    renameCompany(m_database->path(), demo::kCompany, company, QStringLiteral("900.123.456-789"));
    const QString given = QStringLiteral("Maximiliano Bartolomé Ign");
    const QString surnames = QStringLiteral("Villavicencio Altamirano");
    loadWith({{12345678901234, given, surnames, QStringLiteral("CONTRATO-123"), 1},
              {10000002, QStringLiteral("Ana"), QStringLiteral("Ruiz"), QStringLiteral("A-2"), 1}});
    prepare();
    const QString pdf = exported("pdf");
    ASSERT_EQ(pdfPages(pdf), 1);
    const QList<PdfWord> words = pdfWords(pdf, 1);
    ASSERT_GT(words.size(), 40);
    expectNoOverprint(words);
    QStringList texts;
    for (const PdfWord &word : words)
        texts << word.text;
    for (const QString &whole :
         {QStringLiteral("12345678901234"), QStringLiteral("900.123.456-789"),
          QStringLiteral("Corporación"), QStringLiteral("NIT:"), QStringLiteral("Maximiliano"),
          QStringLiteral("CONTRATO-123")})
        EXPECT_TRUE(texts.contains(whole)) << whole.toStdString() << "\n"
                                           << texts.join(' ').toStdString();
    // Clipped, not moved: the company's last word and the surnames' end are what is lost.
    EXPECT_FALSE(texts.contains(QStringLiteral("Rosario")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Altamirano")));
    // The exports still hold the whole texts.
    const QList<QStringList> details = csvDetails();
    ASSERT_EQ(details.size(), 2);
    EXPECT_EQ(details.at(1).mid(0, 3), (QStringList{QStringLiteral("12345678901234"),
                                                    given + QStringLiteral("  ") + surnames,
                                                    QStringLiteral("CONTRATO-123")}));
}

// The text file is a grid of 66-line pages: the footer on the same line of every page whatever
// the rows before it, the rows one a line; the CSV writes the category bar and its titles in
// reading order.
TEST_F(BandedReport, TheTextPagesAreA66LineGridAndTheCsvReadsTheCategoryBarFirst)
{
    std::vector<ReportRow> rows = categoryRows(1, 9, 10000001);
    for (const ReportRow &row : categoryRows(2, 36, 10000101))
        rows.push_back(row);
    loadWith(rows);
    prepare();
    ASSERT_EQ(RptNmDrdoc()->QCKReporte->PreparedPages().pageCount(), 2);
    const QStringList pages = fileText(exported("txt")).split(QLatin1Char('\f'));
    ASSERT_EQ(pages.size(), 2);
    for (int page = 0; page < 2; ++page) {
        EXPECT_EQ(pages.at(page).count(QStringLiteral("\r\n")), 66) << page;
        const QStringList lines = pages.at(page).split(QStringLiteral("\r\n"));
        // The footer band starts 258.55 mm from the paper's top (10 mm margin, 10.85 mm band):
        // line 61 counted from 0 at 6 lines to the inch.
        EXPECT_TRUE(lines.value(61).trimmed().startsWith(QStringLiteral("Tarvel:")))
            << page << "\n"
            << pages.at(page).toStdString();
        qsizetype first = 0;
        while (first < lines.size() && !lines.at(first).contains(QStringLiteral("Nombre1 ")))
            ++first;
        ASSERT_LT(first, lines.size()) << pages.at(page).toStdString();
        for (int row = 1; row < (page == 0 ? 9 : 36); ++row)
            EXPECT_TRUE(lines.value(first + row).contains(QStringLiteral("Nombre%1 ").arg(row + 1)))
                << lines.value(first + row).toStdString();
    }
    const QList<QStringList> csv = readCsv(fileText(exported("csv")));
    for (const QString &category : {QStringLiteral("1"), QStringLiteral("2")})
        EXPECT_EQ(
            csv.count({QStringLiteral("Categoría :"), category, QStringLiteral("Identificación"),
                       QStringLiteral("Nombres"), QStringLiteral("Nro. Contrato")}),
            1)
            << category.toStdString();
}

// As many clerks run it: the records, the names and the company header come over loopback HTTP
// from a remote application server.
TEST_F(BandedReport, OverHttpTheCompanyHeaderAndTheNamesComeFromTheRemoteServer)
{
    // These are the steps of loadWith with the server put between them: the rows must be in the
    // database and HTTP in use before the window loads.
    replaceRelations(
        m_database->path(), demo::kCompany,
        {{10000001, kTrickyGiven, kTrickySurnames, QStringLiteral("A-1"), 1},
         {10000002, QStringLiteral("Ana"), QStringLiteral("Ruiz"), QStringLiteral("A-2"), 2}});
    serveOverHttp();
    ASSERT_TRUE(loadWindow());
    prepare();
    EXPECT_EQ(csvDetails().size(), 2);
    const QString pdf = exported("pdf");
    // One record in each of two categories gives two pages.
    ASSERT_EQ(pdfPages(pdf), 2);
    const QString first = pdfText(pdf, 1);
    EXPECT_TRUE(first.contains(QString::fromUtf8(demo::kCompanyName))) << first.toStdString();
    EXPECT_TRUE(first.contains(kTrickySurnames)) << first.toStdString();
    EXPECT_TRUE(pdfText(pdf, 2).contains(QStringLiteral("Número de Registros de Detalle:")));
}

TEST_F(BandedReport, OneCategoryIsOnePageWithoutAnEmptyPageAfterIt)
{
    loadWith(categoryRows(4, 3, 10000001));
    prepare();
    // The page break belongs between categories. After the last one the summary follows on the
    // same page, so a single category must not leave a second page behind.
    EXPECT_EQ(bandsPerPage(), (QList<QStringList>{kHeader + categoryBox(3) +
                                                  QStringList{QStringLiteral("SmmBndResumen"),
                                                              QStringLiteral("PageFooterBand1")}}));
    EXPECT_EQ(pdfPages(exported("pdf")), 1);
}

TEST_F(BandedReport, ACategoryLongerThanAPageContinuesWithoutItsTitleBar)
{
    // Sixty records are more than one page holds but fit on two.
    loadWith(categoryRows(5, 60, 10000001));
    prepare();
    const QList<QStringList> pages = bandsPerPage();
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(pages.at(0).count(QStringLiteral("QRGrpCodCado")), 1);
    EXPECT_EQ(pages.at(1).count(QStringLiteral("QRGrpCodCado")), 0);
    // The details of both pages are added up, so no record may be lost or repeated at the break,
    // while the row where the break falls is left open.
    EXPECT_EQ(pages.at(0).count(QStringLiteral("DetailBand1")) +
                  pages.at(1).count(QStringLiteral("DetailBand1")),
              60);
    const QString pdf = exported("pdf");
    const QString second = pdfText(pdf, 2);
    // The title bar holds both the category and the column captions, so neither may show on the
    // continued page. The look at page 1 at the end proves that the caption can be found in the
    // extracted text when it is printed.
    EXPECT_FALSE(second.contains(QStringLiteral("Categoría :"))) << second.toStdString();
    EXPECT_FALSE(second.contains(QStringLiteral("Identificación")));
    EXPECT_TRUE(second.contains(QRegularExpression(QStringLiteral("Nombre60\\s+Apellido5"))));
    EXPECT_TRUE(pdfText(pdf, 1).contains(QStringLiteral("Categoría :")));
}

// The footer timing shared with the listing: one box per page whatever the sizes, the boxes
// of records without a category included (first on SQLite, which orders NULL first).
TEST_F(BandedReport, SingleRecordCategoriesAndRecordsWithoutACategoryEachCloseTheirOwnPage)
{
    // The two records without a category form one box together, as if the missing value were a
    // category of its own. With categories 1, 2 and 9 after it, the boxes hold 2, 1, 3 and 1
    // records.
    std::vector<ReportRow> rows{{10000001, QStringLiteral("Sin"), QStringLiteral("Categoria"),
                                 QStringLiteral("S-1"), std::nullopt},
                                {10000002, QStringLiteral("Sin"), QStringLiteral("Categoria"),
                                 QStringLiteral("S-2"), std::nullopt}};
    rows.push_back(categoryRows(1, 1, 10000011).front());
    for (const ReportRow &row : categoryRows(2, 3, 10000021))
        rows.push_back(row);
    rows.push_back(categoryRows(9, 1, 10000031).front());
    loadWith(rows);
    prepare();
    const QStringList footer{QStringLiteral("PageFooterBand1")};
    EXPECT_EQ(
        bandsPerPage(),
        (QList<QStringList>{kHeader + categoryBox(2) + footer, kHeader + categoryBox(1) + footer,
                            kHeader + categoryBox(3) + footer,
                            kHeader + categoryBox(1) +
                                QStringList{QStringLiteral("SmmBndResumen")} + footer}));
}

TEST_F(BandedReport, TheHeaderShowsTheTitleTheDescriptionAndTheCompanyTheFooterItsStoredCaptions)
{
    // Two categories give two pages, so the footer count further down is checked on more than one
    // page.
    std::vector<ReportRow> rows = categoryRows(1, 2, 10000001);
    rows.push_back(categoryRows(2, 1, 10000011).front());
    loadWith(rows);
    prepare();
    const QString text = pdfText(exported("pdf"), 1);
    for (const QString &expected : {QStringLiteral("NOMINA - Relación Docente/Categoría"),
                                    QStringLiteral("Definición de Relación Docente/Categoría"),
                                    QString::fromUtf8(demo::kCompanyName),
                                    QStringLiteral("NIT:"),
                                    QString::fromUtf8(demo::kCompanyNit),
                                    QStringLiteral("Página:"),
                                    QStringLiteral("Fecha:"),
                                    QStringLiteral("Hora:"),
                                    QStringLiteral("Usuario"),
                                    QStringLiteral("Op."),
                                    QStringLiteral("Tarvel:"),
                                    QStringLiteral("Programa"),
                                    QStringLiteral("Usuario:"),
                                    QStringLiteral("Nombre Usuario"),
                                    QStringLiteral("Formato Fecha:"),
                                    QStringLiteral("Formato Fecha"),
                                    QStringLiteral("Categoría :"),
                                    QStringLiteral("Identificación"),
                                    QStringLiteral("Nombres"),
                                    QStringLiteral("Nro. Contrato")})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n"
                                             << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Descripcion Informe")));
    // Every page's footer as stored, trailing blank of "Programa " included.
    const QStringList footer{QStringLiteral("Tarvel:"),        QStringLiteral("Programa "),
                             QStringLiteral("Usuario:"),       QStringLiteral("Nombre Usuario"),
                             QStringLiteral("Formato Fecha:"), QStringLiteral("Formato Fecha"),
                             QStringLiteral("Tarvel Nómina")};
    // A footer band becomes one CSV row, and whole rows are compared, so the trailing blank
    // counts. One match per prepared page is expected.
    const QList<QStringList> csv = readCsv(fileText(exported("csv")));
    EXPECT_EQ(csv.count(footer), RptNmDrdoc()->QCKReporte->PreparedPages().pageCount());
    // The audit columns print nothing under their captions.
    for (const QStringList &row : csvDetails())
        EXPECT_EQ(row.mid(3), (QStringList{QString(), QString(), QString()}));
}

TEST_F(BandedReport, AnEmptyDataSetPrintsNoBandAtAll)
{
    loadWith({});
    // With no records the report has no pages at all, not even one with the headers and the
    // footer.
    TQuickRep &report = prepare();
    EXPECT_TRUE(report.PreparedPages().isEmpty());
}

TEST_F(BandedReport, TheCsvHoldsTheRowsInOrderAndTheTextAndHtmlTheSameRows)
{
    // The third record is a contract whose employee does not exist, so it has no names to print.
    // It still has to appear in its place.
    loadWith(
        {{10000001, kTrickyGiven, kTrickySurnames, QStringLiteral("A-1"), 1},
         {10000002, QStringLiteral("María José"), QStringLiteral("Peña"), QStringLiteral("A-2"), 1},
         {double(demo::kContractWithoutEmployee), QString(), QString(),
          QString::fromLatin1(demo::kOrphanContract), 2}});
    prepare();
    // With both names empty, the two blanks that join them are what remains of the field. The
    // identification is formatted with no decimals because the default format for a double turns
    // to an exponent beyond six significant digits.
    const QList<QStringList> expected{
        {QStringLiteral("10000001"), kTrickyNames, QStringLiteral("A-1")},
        {QStringLiteral("10000002"), QStringLiteral("María José  Peña"), QStringLiteral("A-2")},
        {QString::number(demo::kContractWithoutEmployee, 'f', 0), QStringLiteral("  "),
         QString::fromLatin1(demo::kOrphanContract)}};
    QList<QStringList> rows;
    // The audit columns are cut off, leaving identification, names and contract.
    for (const QStringList &row : csvDetails())
        rows << row.mid(0, 3);
    EXPECT_EQ(rows, expected);

    const QString text = fileText(exported("txt"));
    const QString html = fileText(exported("html"));
    const QString pdf = pdfText(exported("pdf"));
    // Each search starts where the previous field was found, so the fields must appear in the
    // order of the expected rows and not merely somewhere in the file.
    qsizetype inText = 0;
    qsizetype inHtml = 0;
    for (const QStringList &row : expected) {
        for (const QString &field : row) {
            // The blank names field is passed over, since two blanks would match at almost any
            // place.
            if (field.trimmed().isEmpty())
                continue;
            inText = text.indexOf(field, inText);
            EXPECT_GE(inText, 0) << field.toStdString() << "\n" << text.toStdString();
            // The HTML is searched for the escaped form: the quotes in the first name are written
            // there as &quot;.
            QString escaped = field.toHtmlEscaped();
            inHtml = html.indexOf(escaped, inHtml);
            EXPECT_GE(inHtml, 0) << escaped.toStdString();
        }
    }
    EXPECT_TRUE(html.contains(QStringLiteral("<meta charset=\"windows-1252\">")));
    EXPECT_TRUE(pdf.contains(kTrickySurnames)) << pdf.toStdString();
    // The engine's own file holds the pages as printed.
    EXPECT_EQ(ListingFile::load(exported("tpl")), RptNmDrdoc()->QCKReporte->PreparedPages());
}

TEST_F(BandedReport, TheFormOffersItsThreeFormatsWhileItExists)
{
    loadWith(categoryRows(1, 1, 10000001));
    const QStringList filters{QStringLiteral("Archivo de texto (*.txt)"),
                              QStringLiteral("Documento HTML (*.html)"),
                              QStringLiteral("Valores separados por comas (*.csv)")};
    // The list is copied while the form exists, because the report cannot be asked once the module
    // is unloaded.
    const QStringList offered = RptNmDrdoc()->QCKReporte->SaveFormats();
    for (const QString &format : filters)
        EXPECT_EQ(offered.count(format), 1) << format.toStdString();
    EXPECT_EQ(offered.first(), QStringLiteral("Informe preparado (*.tpl)"));
    EXPECT_EQ(QRExportFilterLibrary().size(), 3);
    // Unloading the module destroys the form, and its three filters must leave the shared library
    // with it. RptNmDrdoc must not be used after this point.
    moduleLifetime().Unload();
    EXPECT_TRUE(QRExportFilterLibrary().isEmpty());
}

// The window's page setup opens the report's printer dialog, without print range or copies,
// and leaves the printer as the clerk left it: nothing else reads the outcome.
TEST_F(BandedReport, PageSetupOpensTheReportsPrinterDialogWithoutRangeOrCopies)
{
    loadWith(categoryRows(1, 1, 10000001));
    // This machine has none: the dialog is shown as on one with a printer.
    TPrinterSetupDialog::SetInstalledPrinters(QStringList{QStringLiteral("Prueba")});
    const auto systemPrinters = qScopeGuard([] { TPrinterSetupDialog::SetInstalledPrinters({}); });
    QPrinter *printer = RptNmDrdoc()->PrinterSetupDialog1->Printer();
    ASSERT_EQ(printer, RptNmDrdoc()->QCKReporte->Printer());
    for (const bool accept : {false, true}) {
        bool rangeShown = true;
        bool copiesShown = true;
        ModalStep step(QStringLiteral("PrinterSetupDialog1"), [&](QWidget *dialog) {
            auto *print = qobject_cast<QPrintDialog *>(dialog);
            ASSERT_NE(print, nullptr);
            EXPECT_EQ(print->printer(), printer);
            EXPECT_FALSE(print->testOption(QAbstractPrintDialog::PrintPageRange));
            EXPECT_FALSE(print->testOption(QAbstractPrintDialog::PrintCollateCopies));
            rangeShown = !dialog->findChild<QWidget *>(QStringLiteral("gbPrintRange"))->isHidden();
            copiesShown =
                !dialog->findChild<QWidget *>(QStringLiteral("copies"))->parentWidget()->isHidden();
            if (accept)
                print->accept();
            else
                print->reject();
        });
        window()->PrepararPgina1->trigger();
        ASSERT_TRUE(step.Wait());
        EXPECT_FALSE(rangeShown);
        EXPECT_FALSE(copiesShown);
        EXPECT_TRUE(shownMessages().isEmpty());
    }
}

} // namespace
