// The listing as the print command writes it to PDF, read back with poppler over prepared data
// on the real server over HTTP, on SQLite and on PostgreSQL.
#include "tests/appserver/ServerFixture.h"
#include "tests/support/TarvelTest.h"

#include "appserver/Database.h"
#include "data/DNmDrdoc.h"
#include "entry/ModuleLifetime.h"
#include "host/TarvelCtrl/Transport.h"
#include "platform/report/BatchExport.h"
#include "platform/report/PdfExport.h"
#include "platform/report/Report.h"
#include "window/UNmDrdoc.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <optional>

namespace server = tarvel::appserver;
namespace test = tarvel::appserver::test;

namespace {

struct Relation
{
    int company;
    double employee;
    std::string contract;
    // Empty stands for a NULL COD_CADO, a relation without a category.
    std::optional<int> category;
};

struct Employee
{
    int company;
    double code;
    std::string given;
    std::string surnames;
};

// Returns what the program wrote to its standard output, read as UTF-8. A timeout of 30 seconds or
// a nonzero exit code fails the test but does not stop it, so the caller still gets whatever
// output there was.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        ADD_FAILURE() << program.toStdString()
                      << " failed: " << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Runs the service and its HTTP server inside the test process. Tests write their rows straight
// into the database through m_db, and the module reads them over HTTP, so the PDF shows what came
// the whole way.
class Listing : public TarvelTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_output.isValid());
        test::demoPassword();
        server::initDatabase(m_database.url(), true);
        m_db = server::openConnection(m_database.url());
        m_service = server::Service::open(m_database.url());
        server::HttpServerOptions options;
        options.threads = 2;
        m_http = std::make_unique<server::HttpServer>(*m_service, options);
        // The port is known only once the server has started; load builds the module's server
        // address from it.
        m_port = m_http->start();
        // Only what a test prepares is listed.
        m_db->execute("DELETE FROM NM_DRDOC");
    }
    void TearDown() override
    {
        // The target is set through static calls, so it would otherwise carry over to the next
        // test. The module is unloaded while its server still runs, and the base class comes last
        // so that messages shown during the unload count too.
        BatchExport::SetTarget(QString());
        moduleLifetime().Unload();
        m_http->stop();
        TarvelTest::TearDown();
    }

    void addEmployee(const Employee &e)
    {
        // Names are padded to 25 characters and COD_INTE to 6, as fixed-width columns hold them.
        m_db->execute("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL, COD_INTE) "
                      "VALUES (?, ?, ?, ?, ?)",
                      {std::int64_t(e.company), e.code, server::padRight(e.given, 25),
                       server::padRight(e.surnames, 25), server::padRight("T1", 6)});
    }
    // Writes the contract and then the relation that names it. The employee is not checked, which
    // lets a test list a relation whose employee does not exist.
    void addRelation(const Relation &r)
    {
        m_db->execute("INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, FEC_INIC) "
                      "VALUES (?, ?, ?, ?)",
                      {std::int64_t(r.company), r.employee, server::padRight(r.contract, 12),
                       std::string("2020-01-01T00:00:00.000")});
        m_db->execute("INSERT INTO NM_DRDOC (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_EMPL, "
                      "NRO_CONT, COD_CADO) VALUES (?, ?, ?, ?, ?, ?, ?)",
                      {server::padRight("DEMO", 8), std::string("2024-01-01T08:00:00.000"),
                       std::string("A"), std::int64_t(r.company), r.employee,
                       server::padRight(r.contract, 12),
                       r.category ? server::Value(std::int64_t(*r.category)) : server::Value()});
    }
    // `count` relations in the category, each employee with `contracts` of them.
    void addCategory(int company, int category, int count, int contracts = 1)
    {
        for (int i = 0; i < count; ++i) {
            // The code tells category, company and employee apart: category 3 of company 2 starts
            // at 3002000. With four contracts each, i = 0 to 3 give the first employee and i = 4
            // the second, by integer division.
            const double employee = 1000000 * category + 1000 * company + i / contracts;
            // Only the first contract of each employee adds the employee, so no code is inserted
            // twice.
            if (i % contracts == 0)
                addEmployee({company, employee, "Nombre" + std::to_string(i / contracts),
                             "Apellido" + std::to_string(category)});
            addRelation({company, employee,
                         "K" + std::to_string(category) + "-" + std::to_string(i), category});
        }
    }

    // Loads the module on the company, runs the print command and returns the PDF's pages as
    // pdftotext -layout reads them.
    QStringList print(int company = 1)
    {
        load(company);
        EXPECT_TRUE(exportListing());
        return pages(pdf());
    }
    // Returns nothing because ASSERT_NE needs a void function. The server is given as host and
    // port of the HTTP server, whatever the protocol's name says.
    void load(int company)
    {
        LoadParameters parameters;
        parameters.protocol = u"DCOM";
        parameters.server = QStringLiteral("127.0.0.1:%1").arg(m_port).toStdU16String();
        parameters.user = u"DEMO";
        parameters.password = QString::fromStdString(test::demoPassword()).toStdU16String();
        parameters.company = QString::number(company).toStdU16String();
        parameters.versionAndDate = u"1.0;23/12/2026";
        ASSERT_NE(moduleLifetime().Load(parameters), 0u);
    }
    bool exportListing()
    {
        // Must be set before the click, since the print command writes its PDF there during the
        // click. A message shown meanwhile fails the test even if the file was written.
        BatchExport::SetTarget(pdf());
        FrmNmDrdoc()->spbReporte->click();
        EXPECT_TRUE(shownMessages().isEmpty());
        return BatchExport::Written();
    }
    QString pdf() const { return m_output.filePath(QStringLiteral("listing.pdf")); }
    static QStringList pages(const QString &file)
    {
        QStringList pages =
            run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")})
                .split(QLatin1Char('\f'));
        // pdftotext ends every page with a form feed, so two pages split into three parts. Only
        // the last part is dropped, so a blank page at the end of the listing would still be
        // counted.
        if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
            pages.removeLast();
        return pages;
    }
    // The record lines of a page: identification, names, contract.
    static QStringList recordLines(const QString &page)
    {
        // Matches digits, a gap of two or more spaces, the names, another such gap and a contract
        // without spaces, as in "1001000  Nombre0 Apellido1  K1-0". A record without names has one
        // gap only and does not match.
        static const QRegularExpression record(QStringLiteral("^\\d+ {2,}\\S.*\\S {2,}\\S+$"));
        QStringList lines;
        for (const QString &line : page.split(QLatin1Char('\n')))
            if (record.match(line.trimmed()).hasMatch() && !line.contains(QStringLiteral("Página")))
                lines << line.simplified();
        return lines;
    }
    // Blank lines do not count, and a page with fewer lines than asked for gives them all. The
    // lines are joined by a newline, so a check can tell where the first one ends.
    static QString lastLines(const QString &page, int count)
    {
        QStringList lines = page.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (QString &line : lines)
            line = line.simplified();
        lines.removeAll(QString());
        return lines.mid(qMax(0, int(lines.size()) - count)).join(QLatin1Char('\n'));
    }

    // Members are destroyed in reverse order: the HTTP server before the service it was given by
    // reference, and the connection before the database.
    test::TestDatabase m_database;
    std::unique_ptr<server::Connection> m_db;
    std::unique_ptr<server::Service> m_service;
    std::unique_ptr<server::HttpServer> m_http;
    int m_port = 0;
    QTemporaryDir m_output;
};

std::uint64_t employeeCallsOf(const TTransportTally::Entries &calls)
{
    std::uint64_t employeeCalls = 0;
    for (const auto &[path, entry] : calls)
        if (path.find("DtsPEmpleado") != std::string::npos)
            employeeCalls += entry.calls;
    return employeeCalls;
}

// Has single spaces, so it is looked for in simplified text: the layout mode of pdftotext puts
// wider gaps between the columns.
const QString kFooter = QStringLiteral("Tarvel: ZNmDrdoc Usuario: DEMO");

TEST_F(Listing, TwoCategoriesGiveTwoPagesAndTheSummaryCountsBoth)
{
    addCategory(1, 3, 4);
    addCategory(1, 5, 2);
    const QStringList pages = print();
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(recordLines(pages[0]).size(), 4);
    EXPECT_EQ(recordLines(pages[1]).size(), 2);
    // The count belongs to the end of the listing, so the first page must not have it.
    EXPECT_FALSE(pages[0].contains(QStringLiteral("Número de Registros de Detalle")));
    // The second box, then the count of both categories, then the footer.
    const QString end = lastLines(pages[1], 2);
    EXPECT_TRUE(end.startsWith(QStringLiteral("Número de Registros de Detalle: 6\n")))
        << end.toStdString();
    EXPECT_TRUE(end.contains(kFooter)) << end.toStdString();
}

// Guards against a page break after the last category, which would add a second page with no
// records.
TEST_F(Listing, OneCategoryGivesOnePageAndNoEmptyPage)
{
    addCategory(1, 3, 5);
    const QStringList pages = print();
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(recordLines(pages[0]).size(), 5);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Número de Registros de Detalle: 5")));
}

TEST_F(Listing, ALongCategoryContinuesOnTheNextPageAndTheFirstAndLastOfOneRecordKeepTheirPage)
{
    // The listing gives 1 record, then 90 over two pages, then 1: four pages and a count of 92.
    // The single records at both ends show that a category starts a new page however short the one
    // before it is.
    addCategory(1, 1, 1);
    addCategory(1, 2, 90);
    addCategory(1, 9, 1);
    const QStringList pages = print();
    ASSERT_EQ(pages.size(), 4);
    EXPECT_EQ(recordLines(pages[0]).size(), 1);
    // The first page of the long category must be well filled before it breaks, not cut after a
    // few lines.
    EXPECT_GT(recordLines(pages[1]).size(), 40);
    EXPECT_EQ(recordLines(pages[1]).size() + recordLines(pages[2]).size(), 90);
    EXPECT_EQ(recordLines(pages[3]).size(), 1);
    EXPECT_TRUE(pages[3].contains(QStringLiteral("Número de Registros de Detalle: 92")));
    // Every page has its header and footer, page numbers in order.
    for (int page = 0; page < pages.size(); ++page) {
        // The loop counts from 0, the printed numbers from 1.
        EXPECT_TRUE(pages[page].contains(QStringLiteral("Página: %1").arg(page + 1)));
        EXPECT_TRUE(pages[page].simplified().contains(kFooter)) << page;
        EXPECT_TRUE(pages[page].contains(QStringLiteral("Colegio Nuestra Señora del Rosario")));
        EXPECT_TRUE(pages[page].contains(QLatin1String("NIT: 890.123.456-1")));
        EXPECT_TRUE(pages[page].contains(QStringLiteral("Nómina - Relación docente categoría")));
        EXPECT_TRUE(pages[page].contains(QStringLiteral("Reporte Relación docente categoría")));
    }
}

TEST_F(Listing, RecordsWithoutACategoryMakeOneBoxOfTheirOwn)
{
    addCategory(1, 4, 2);
    // An employee of the demo data, since SetUp empties only the relations. The lines therefore
    // have names and recordLines finds them.
    addRelation({1, 79845123, "SIN-1", std::nullopt});
    addRelation({1, 79845123, "SIN-2", std::nullopt});
    const QStringList pages = print();
    ASSERT_EQ(pages.size(), 2);
    // NULLs sort first on SQLite and last on PostgreSQL: the box is one either way.
    const int withoutCategory = test::backend() == test::Backend::Sqlite ? 0 : 1;
    const QStringList lines = recordLines(pages[withoutCategory]);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QLatin1String("SIN-1")));
    // Only white space may stand between the heading and the end of its line: a missing category
    // prints as nothing, not as 0.
    EXPECT_TRUE(
        pages[withoutCategory].contains(QRegularExpression(QStringLiteral("Categoría :\\s*\\n"))));
    EXPECT_EQ(recordLines(pages[1 - withoutCategory]).size(), 2);
}

TEST_F(Listing, OnlyTheCurrentCompanysRowsPrintWhenTwoCompaniesShareACategory)
{
    addCategory(1, 3, 2);
    addCategory(2, 3, 5);
    const QStringList pages = print(2);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(recordLines(pages[0]).size(), 5);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Instituto Técnico Industrial Núñez")));
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Número de Registros de Detalle: 5")));
    // Category 3 gives codes from 3002000 in company 2 and from 3001000 in company 1, so the
    // prefix shows whose row was printed. The count of 5 instead of 7 says the same for the
    // summary.
    for (const QString &line : recordLines(pages[0]))
        EXPECT_TRUE(line.startsWith(QLatin1String("3002"))) << line.toStdString();
}

TEST_F(Listing, EveryRecordPrintsItsOwnNamesOnEveryPageAndAMissingEmployeeItsKeys)
{
    // Four contracts per employee: the names come once per employee, each record its own.
    addCategory(1, 1, 120, 4);
    addEmployee({1, 31, "Íñigo “Chelo”", "Peña €uro"});
    addRelation({1, 31, "EURO-1", 6});
    addRelation({1, 55, "SIN-EMPL", 6}); // no such employee
    TTransportTally::SetEnabled(true);
    TTransportTally::Take();
    const QStringList pages = print();
    const auto calls = TTransportTally::Take();
    TTransportTally::SetEnabled(false);
    ASSERT_GE(pages.size(), 3);
    QStringList all;
    for (const QString &page : pages)
        all << recordLines(page);
    // The record without names has two columns, not three: it is looked at on its own below.
    ASSERT_EQ(all.size(), 121);
    for (int i = 0; i < 120; ++i) {
        const QString employee = QString::number(1001000 + i / 4);
        const QString names = QStringLiteral("Nombre%1 Apellido1").arg(i / 4);
        const QString contract = QStringLiteral("K1-%1").arg(i);
        EXPECT_TRUE(all.contains(QStringLiteral("%1 %2 %3").arg(employee, names, contract))) << i;
    }
    EXPECT_TRUE(all.contains(QStringLiteral("31 Íñigo “Chelo” Peña €uro EURO-1")));
    EXPECT_TRUE(pages.last().contains(QRegularExpression(QStringLiteral("\\n55 {2,}SIN-EMPL"))))
        << pages.last().toStdString();
    // One call for the names of the listing's 32 employees, and the grid's own for its rows.
    const std::uint64_t employeeCalls = employeeCallsOf(calls);
    EXPECT_LE(employeeCalls, 1u + 2u * 20u);
    EXPECT_GE(employeeCalls, 1u);
}

TEST_F(Listing, AListingsNamesComeInOneCallWhateverTheNumberOfItsEmployees)
{
    load(1);
    std::vector<std::uint64_t> callsPerListing;
    // 30 employees, then 300: the grid shows as many rows of either, the listing all of them.
    for (const int employees : {30, 300}) {
        m_db->execute("DELETE FROM NM_DRDOC");
        addCategory(1, employees == 30 ? 2 : 3, employees);
        TTransportTally::SetEnabled(true);
        TTransportTally::Take();
        ASSERT_TRUE(exportListing());
        callsPerListing.push_back(employeeCallsOf(TTransportTally::Take()));
        TTransportTally::SetEnabled(false);
        int lines = 0;
        for (const QString &page : pages(pdf()))
            lines += int(recordLines(page).size());
        EXPECT_EQ(lines, employees);
    }
    EXPECT_EQ(callsPerListing[0], callsPerListing[1]);
    EXPECT_LE(callsPerListing[1], 1u + 2u * 20u);
}

TEST_F(Listing, ThePdfIsLetterWithItsAuthorSubjectAndLiberationFontsEmbedded)
{
    addCategory(1, 3, 3);
    print();
    const QString info = run(QStringLiteral("pdfinfo"), {pdf()});
    // 612 by 792 points is 8.5 by 11 inches, the Letter size.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+612 x 792 pts"))))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Author:\\s+Tarvel\\n"))));
    EXPECT_TRUE(info.contains(
        QRegularExpression(QStringLiteral("Subject:\\s+Tarvel – Relación Docente/Categoría\\n"))));
    // Author and subject are stored twice in the PDF, in its information dictionary and in its XMP
    // metadata. This reads the second copy.
    const QString meta = run(QStringLiteral("pdfinfo"), {QStringLiteral("-meta"), pdf()});
    EXPECT_TRUE(meta.contains(QLatin1String("<rdf:li>Tarvel</rdf:li>"))) << meta.toStdString();
    EXPECT_TRUE(meta.contains(QStringLiteral("Tarvel – Relación Docente/Categoría")));
    const QString fonts = run(QStringLiteral("pdffonts"), {pdf()});
    // The space after the second name keeps the bold face from matching it, so both faces must be
    // there.
    for (const char *face : {"LiberationSans-Bold", "LiberationSans "})
        EXPECT_TRUE(fonts.contains(QLatin1String(face))) << face << fonts.toStdString();
    for (const QString &line : fonts.split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("Liberation"))) {
            // pdffonts prints the encoding and then whether the font is embedded. Each Liberation
            // line must have Identity-H followed by yes.
            EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral("Identity-H\\s+yes\\b"))))
                << line.toStdString();
        }
    }
}

TEST_F(Listing, TheTextIsTheSameAt300AndAt1200Dpi)
{
    addCategory(1, 2, 70);
    addCategory(1, 3, 3);
    const QStringList at1200 = print();
    TPdfExport coarse;
    coarse.Resolution = 300;
    const QString other = m_output.filePath(QStringLiteral("300.pdf"));
    // Exports the pages that print has already prepared, so the data and the page breaks are the
    // same and only the resolution differs. Hence print has to come first.
    coarse.Export(DtmNmDrdoc()->frxRNmDrdoc->PreparedPages(), other);
    EXPECT_EQ(pages(other), at1200);
    // 70 records take two pages and the 3 of the next category a third, so the comparison covers a
    // page break inside a category too.
    EXPECT_EQ(at1200.size(), 3);
}

TEST_F(Listing, AnEmptySelectionPrintsOnePageWithTheHeaderTheZeroCountAndTheFooter)
{
    // Nothing is added: SetUp has already deleted the demo relations.
    const QStringList pages = print();
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(recordLines(pages[0]).isEmpty());
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Colegio Nuestra Señora del Rosario")));
    const QString end = lastLines(pages[0], 2);
    // The newline after the 0 makes sure that no further digit follows it.
    EXPECT_TRUE(end.startsWith(QStringLiteral("Número de Registros de Detalle: 0\n")))
        << end.toStdString();
    EXPECT_TRUE(end.contains(kFooter));
}

} // namespace
