// Preparing the listing template and small designs over in-memory datasets: pages, groups,
// the group-footer timing, counts, texts, stretching and cancelling.
#include "ListingFixture.h"

#include "platform/app/DateFormat.h"
#include "platform/app/Exception.h"
#include "platform/report/TemplateLoader.h"
#include "tests/support/TarvelTest.h"

#include <QFile>

namespace {

// Each test fills the in-memory rows, runs the report and reads the result through band and text.
// The fixture's report uses the listing template until a test calls SetDesign, which has to come
// before prepare because prepare runs whatever design is set at that moment.
class PreparationTest : public TarvelTest
{
protected:
    // The date format outlives a single report and one test below changes it, so it is set again
    // before each test.
    void SetUp() override { SetShortDateFormat(QStringLiteral("dd/MM/yyyy")); }

    ListingFixture listing;

    // Gives the first band of that name, so on a page with several groups it sees only the first
    // one's header or footer. The pointer leads into the page's own list and is good only as long
    // as that page is; a band that did not print gives null.
    static const TPreparedBand *band(const TPreparedPage &page, const QString &name)
    {
        for (const TPreparedBand &band : page.bands)
            if (band.band == name)
                return &band;
        return nullptr;
    }

    // A missing band or element comes back as a marker text rather than an empty one. A comparison
    // with an empty text therefore passes only if the element printed and was blank, and a failure
    // names what was missing.
    static QString text(const TPreparedPage &page, const QString &bandName, const QString &element)
    {
        const TPreparedBand *found = band(page, bandName);
        if (!found)
            return QStringLiteral("<no band %1>").arg(bandName);
        for (const TPreparedText &text : found->texts)
            if (text.element == element)
                return text.text;
        return QStringLiteral("<no element %1>").arg(element);
    }

    // The result refers to the report's own pages, which the next run replaces. A test that
    // prepares twice must copy what it still needs from the first run.
    const TPreparedReport &prepare(const std::vector<ListingFixture::Row> &rows)
    {
        listing.open(rows);
        // The ASSERT macros return without a value and cannot be used in a function that returns
        // one, so a failed run is recorded here and the test goes on.
        EXPECT_TRUE(listing.report.PrepareReport());
        return listing.report.PreparedPages();
    }
};

TEST_F(PreparationTest, TwoCategoriesPrintOnTwoPagesAndTheSecondEndsWithTheCount)
{
    // The arguments of category are the category code, the number of records and the first
    // employee code: 3, 3, 100 gives employees 100, 101 and 102 in category 3.
    const TPreparedReport &pages =
        prepare(ListingFixture::category(3, 3, 100) + ListingFixture::category(7, 2, 200));
    ASSERT_EQ(pages.pageCount(), 2);
    EXPECT_EQ(ListingFixture::masterTexts(pages.pages[0], QStringLiteral("QryNmDrdocCOD_EMPL")),
              QStringList({"100", "101", "102"}));
    EXPECT_EQ(ListingFixture::masterTexts(pages.pages[1], QStringLiteral("QryNmDrdocCOD_EMPL")),
              QStringList({"200", "201"}));
    EXPECT_EQ(text(pages.pages[0], "GroupHeader1", "QryNmDrdocCOD_CADO"), "3");
    EXPECT_EQ(text(pages.pages[1], "GroupHeader1", "QryNmDrdocCOD_CADO"), "7");
    EXPECT_EQ(band(pages.pages[0], "ReportSummary1"), nullptr);
    EXPECT_EQ(text(pages.pages[1], "ReportSummary1", "Memo11"),
              "Número de Registros de Detalle: 5");
    // The summary follows the last box on the same page, and the footer closes every page.
    const QList<TPreparedBand> &last = pages.pages[1].bands;
    EXPECT_EQ(last[last.size() - 3].band, "GroupFooter1");
    EXPECT_EQ(last[last.size() - 2].band, "ReportSummary1");
    EXPECT_EQ(last.back().band, "PageFooter1");
    for (const TPreparedPage &page : pages.pages) {
        EXPECT_EQ(text(page, "PageFooter1", "Memo3"), "Tarvel: ZNmDrdoc");
        EXPECT_EQ(text(page, "PageFooter1", "Memo4"), "Usuario: ADMIN");
    }
}

TEST_F(PreparationTest, OneCategoryPrintsOnePageWithNoEmptyPageAfterIt)
{
    const TPreparedReport &pages = prepare(ListingFixture::category(4, 6, 1));
    // The group footer starts a new page between categories. After the last one it must not, or
    // the summary would land on a second page without rows.
    ASSERT_EQ(pages.pageCount(), 1);
    EXPECT_EQ(text(pages.pages[0], "ReportSummary1", "Memo11"),
              "Número de Registros de Detalle: 6");
}

TEST_F(PreparationTest, ACategoryLongerThanAPageContinuesWithoutItsTitleBar)
{
    const TPreparedReport &pages = prepare(ListingFixture::category(5, 90, 1));
    ASSERT_EQ(pages.pageCount(), 2);
    const int first = int(ListingFixture::masterTexts(pages.pages[0], "QryNmDrdocCOD_EMPL").size());
    const QStringList second = ListingFixture::masterTexts(pages.pages[1], "QryNmDrdocCOD_EMPL");
    // How many rows fit depends on the page layout, so only a lower bound is fixed. The next two
    // checks tie the pages together: the rows add up to 90, and as the codes run from 1 the second
    // page starts at first + 1. With 60 rows on the first page, the second would hold 30 and start
    // at 61.
    EXPECT_GT(first, 40);
    EXPECT_EQ(first + second.size(), 90);
    EXPECT_EQ(second.front(), QString::number(first + 1));
    // The title bar prints where a category starts. A page break inside the category repeats the
    // page header but not the bar.
    EXPECT_EQ(band(pages.pages[1], "GroupHeader1"), nullptr);
    EXPECT_NE(band(pages.pages[1], "PageHeader1"), nullptr);
    EXPECT_EQ(text(pages.pages[1], "PageHeader1", "SysMemo1"), "Página: 2");
    // Every row of the first page sits above its footer.
    const TPreparedBand *footer = band(pages.pages[0], "PageFooter1");
    for (const TPreparedBand &printed : pages.pages[0].bands) {
        if (printed.band != "PageFooter1") {
            // The small allowance is for floating-point sums of band heights; a row may touch the
            // footer but not run into it.
            EXPECT_LE(printed.top + printed.height, footer->top + 0.01);
        }
    }
}

TEST_F(PreparationTest, FirstAndLastCategoriesOfOneRecordEachGetTheirOwnPages)
{
    // Groups of one record test both ends of the grouping: record 10 opens and closes the first
    // group at once, and record 30 opens a group that the end of the data closes. The summary
    // still counts 1 + 3 + 1 = 5.
    const TPreparedReport &pages =
        prepare(ListingFixture::category(1, 1, 10) + ListingFixture::category(2, 3, 20) +
                ListingFixture::category(3, 1, 30));
    ASSERT_EQ(pages.pageCount(), 3);
    EXPECT_EQ(ListingFixture::masterTexts(pages.pages[0], "QryNmDrdocCOD_EMPL"),
              QStringList({"10"}));
    EXPECT_EQ(ListingFixture::masterTexts(pages.pages[1], "QryNmDrdocCOD_EMPL"),
              QStringList({"20", "21", "22"}));
    EXPECT_EQ(ListingFixture::masterTexts(pages.pages[2], "QryNmDrdocCOD_EMPL"),
              QStringList({"30"}));
    EXPECT_EQ(text(pages.pages[2], "ReportSummary1", "Memo11"),
              "Número de Registros de Detalle: 5");
}

TEST_F(PreparationTest, RecordsWithoutACategoryFormOneBox)
{
    // A category of -1 stands for a record without one and prints as blank, while 0 is a real code
    // and prints as 0. If the grouping read a missing value as zero, the three records would share
    // one box and one page.
    const TPreparedReport &pages = prepare({{1, "A", -1}, {2, "B", -1}, {3, "C", 0}});
    ASSERT_EQ(pages.pageCount(), 2);
    EXPECT_EQ(ListingFixture::masterTexts(pages.pages[0], "QryNmDrdocCOD_EMPL"),
              QStringList({"1", "2"}));
    EXPECT_EQ(text(pages.pages[0], "GroupHeader1", "QryNmDrdocCOD_CADO"), "");
    EXPECT_EQ(text(pages.pages[1], "GroupHeader1", "QryNmDrdocCOD_CADO"), "0");
}

TEST_F(PreparationTest, AnEmptySelectionPrintsTheHeaderACountOfZeroAndTheFooter)
{
    const TPreparedReport &pages = prepare({});
    // Without records no group opens, so there is no title bar, yet the page, its summary and its
    // footer still print.
    ASSERT_EQ(pages.pageCount(), 1);
    EXPECT_NE(band(pages.pages[0], "PageHeader1"), nullptr);
    EXPECT_EQ(band(pages.pages[0], "GroupHeader1"), nullptr);
    EXPECT_EQ(text(pages.pages[0], "ReportSummary1", "Memo11"),
              "Número de Registros de Detalle: 0");
    EXPECT_EQ(text(pages.pages[0], "PageFooter1", "Memo3"), "Tarvel: ZNmDrdoc");
}

TEST_F(PreparationTest, TheHeaderShowsTheCompanyTheTitlesThePageAndTheRunTime)
{
    // This is a copy, not a reference: the second run below replaces the report's pages, and the
    // logo check at the end still reads the first run's page.
    const TPreparedPage page = prepare(ListingFixture::category(1, 1, 1)).pages[0];
    EXPECT_EQ(text(page, "PageHeader1", "QryGnEmpreNOM_EMPR"), "Colegio San José");
    EXPECT_EQ(text(page, "PageHeader1", "QryGnEmpreNIT_EMPR"), "NIT: 800123456-7");
    EXPECT_EQ(text(page, "PageHeader1", "Memo1"), "Nómina - Relación docente categoría");
    EXPECT_EQ(text(page, "PageHeader1", "Memo2"), "Reporte Relación docente categoría");
    EXPECT_EQ(text(page, "PageHeader1", "SysMemo1"), "Página: 1");
    // Date and time are compared with constants, so the run time must come from the fixture and
    // not from the machine's clock.
    EXPECT_EQ(text(page, "PageHeader1", "SysMemo2"), "Fecha: 05/03/2026");
    EXPECT_EQ(text(page, "PageHeader1", "SysMemo3"), "Hora: 14:07:09");
    SetShortDateFormat(QStringLiteral("yyyy-MM-dd"));
    // The format is applied while preparing, so pages already made keep the old date and only a
    // new run shows the new one.
    listing.report.PrepareReport();
    EXPECT_EQ(text(listing.report.PreparedPages().pages[0], "PageHeader1", "SysMemo2"),
              "Fecha: 2026-03-05");
    // The logo is drawn inside its 40 × 25 mm frame.
    bool logo = false;
    for (const TPrimitive &primitive : page.primitives)
        if (primitive.kind == TPrimitive::Kind::Image) {
            logo = true;
            // The picture has to stay within its frame but need not fill it. The frame is widened
            // by 0.01 on each side so that rounding cannot fail the check.
            const QRectF frame(10 * kUnitsPerMm, 10 * kUnitsPerMm, 40 * kUnitsPerMm,
                               25 * kUnitsPerMm);
            EXPECT_TRUE(frame.adjusted(-0.01, -0.01, 0.01, 0.01).contains(primitive.rect));
        }
    EXPECT_TRUE(logo);
}

TEST_F(PreparationTest, NamesAreGivenNamesABlankAndSurnamesForEveryRecord)
{
    listing.names.insert(1, {QStringLiteral("MARÍA JOSÉ"), QStringLiteral("NÚÑEZ PEÑA")});
    // Names are looked up by employee code. Code 2 is left out on purpose: its text is then an
    // empty name, the blank and an empty surname, which leaves the single blank expected below.
    listing.names.insert(3, {QStringLiteral("JUAN"), QStringLiteral("“EL €”")});
    std::vector<ListingFixture::Row> rows = ListingFixture::category(1, 3, 1);
    rows.front().contract = "Ñ-01";
    const TPreparedPage page = prepare(rows).pages[0];
    EXPECT_EQ(ListingFixture::masterTexts(page, "QryNmDrdocDtfNmbEmpleado"),
              QStringList({"MARÍA JOSÉ NÚÑEZ PEÑA", " ", "JUAN “EL €”"}));
    // The employee without names still prints its identification and contract.
    EXPECT_EQ(ListingFixture::masterTexts(page, "QryNmDrdocCOD_EMPL"),
              QStringList({"1", "2", "3"}));
    EXPECT_EQ(ListingFixture::masterTexts(page, "QryNmDrdocNRO_CONT"),
              QStringList({"Ñ-01", "C-1", "C-1"}));
    // The name is calculated at least once for each of the three records. More often is allowed,
    // since a record may be visited again during a run.
    EXPECT_GE(listing.calculations, 3);
}

TEST_F(PreparationTest, TheDatasetStandsWhereItStoodAndItsViewsAreBackAfterTheRun)
{
    listing.open(ListingFixture::category(1, 5, 1) + ListingFixture::category(2, 5, 10));
    // Record 4 is neither the first nor the last of the ten, so a run that merely rewound the
    // dataset or left it at its end would be caught.
    listing.records->SetRecNo(4);
    ASSERT_TRUE(listing.report.PrepareReport());
    EXPECT_EQ(listing.records->RecNo(), 4);
    EXPECT_FALSE(listing.records->ControlsDisabled());
    EXPECT_TRUE(listing.records->Active());
}

TEST_F(PreparationTest, TheValueEventIsAskedForTheVariablesThePageFooterPrints)
{
    prepare(ListingFixture::category(1, 1, 1));
    EXPECT_TRUE(listing.askedVariables.contains("gStNomProg"));
    EXPECT_TRUE(listing.askedVariables.contains("gStCodUsua"));
    // The template declares this variable but the footer does not print it. The event is asked for
    // values as they are needed, not for the whole list of variables.
    EXPECT_FALSE(listing.askedVariables.contains("gStDateFormat"));
}

TEST_F(PreparationTest, ACancelledRunDropsItsPagesAndPutsTheDatasetBack)
{
    listing.open(ListingFixture::category(1, 3, 1) + ListingFixture::category(2, 3, 10) +
                 ListingFixture::category(3, 3, 20));
    // A complete run comes first, so the empty result further down shows that a cancelled run also
    // drops the pages of the run before it.
    ASSERT_TRUE(listing.report.PrepareReport());
    listing.records->SetRecNo(2);
    int pagesSeen = 0;
    // Returning false cancels. The callback lets the run go on at one page and stops it at two, so
    // the third category is not reached and the last number seen is 2.
    listing.report.OnProgress = [&pagesSeen](int pages, int) {
        pagesSeen = pages;
        return pages < 2;
    };
    EXPECT_FALSE(listing.report.PrepareReport());
    EXPECT_EQ(pagesSeen, 2);
    EXPECT_TRUE(listing.report.PreparedPages().isEmpty());
    EXPECT_EQ(listing.records->RecNo(), 2);
    EXPECT_FALSE(listing.records->ControlsDisabled());
}

// --- designs of their own --------------------------------------------------------------------

TReportElement memo(const QString &name, double left, double top, double width, double height,
                    const QString &text)
{
    // Positions are in design units, measured from the corner of the band that holds the element.
    // The fixed font size keeps line breaks the same for all the designs below.
    TReportElement element;
    element.name = name;
    element.left = left;
    element.top = top;
    element.width = width;
    element.height = height;
    element.text = text;
    element.font.pointSize = 8;
    return element;
}

// A minimal design grouped by category, with neither page header nor page footer. Tests change the
// detail band as bands[1], so the order of the three bands matters, and any band added later goes
// behind them.
TReportDesign groupedDesign()
{
    TReportDesign design;
    design.name = QStringLiteral("Grouped");
    design.file = QStringLiteral("grouped.json");
    design.dataSets << QStringLiteral("QryNmDrdoc");
    TReportPage page;
    page.name = QStringLiteral("Page1");
    TReportBand header;
    header.kind = TBandKind::GroupHeader;
    header.name = QStringLiteral("Header");
    header.height = 20;
    header.condition = QStringLiteral("QryNmDrdoc.\"COD_CADO\"");
    TReportBand detail;
    detail.kind = TBandKind::MasterData;
    detail.name = QStringLiteral("Detail");
    detail.height = 20;
    detail.top = 30;
    detail.dataSet = QStringLiteral("QryNmDrdoc");
    detail.elements << memo("Names", 0, 0, 200, 20, "[QryNmDrdoc.\"COD_EMPL\"]");
    TReportBand footer;
    footer.kind = TBandKind::GroupFooter;
    footer.name = QStringLiteral("Footer");
    footer.height = 20;
    footer.top = 60;
    // The footer names a native handler, so each test using this design registers FooterAfterPrint
    // before SetDesign, with an empty body where it has nothing to observe.
    footer.events.insert(QStringLiteral("OnAfterPrint"), QStringLiteral("FooterAfterPrint"));
    footer.elements << memo("Count", 0, 0, 200, 20, "[COUNT(Detail)]");
    page.bands << header << detail << footer;
    design.pages << page;
    return design;
}

TEST_F(PreparationTest, AFooterThatAnotherGroupFollowsPrintsOnTheEndingGroupsLastRecord)
{
    struct Seen
    {
        int recNo;
        bool eof;
        QString count;
    };
    std::vector<Seen> seen;
    // The handler runs right after each footer prints and keeps the dataset's position at that
    // moment along with the count just printed.
    listing.report.Handle(QStringLiteral("FooterAfterPrint"), [&seen, this](TBandContext &band) {
        seen.push_back({listing.nmDrdoc.RecNo(), listing.nmDrdoc.Eof(),
                        band.ElementText(QStringLiteral("Count"))});
    });
    listing.report.SetDesign(groupedDesign());
    prepare(ListingFixture::category(1, 3, 1) + ListingFixture::category(2, 2, 10));
    ASSERT_EQ(seen.size(), 2u);
    // The first group is known to have ended only when record 4 shows another category, yet the
    // footer has to see record 3, the last one of its own group.
    EXPECT_EQ(seen[0].recNo, 3);
    EXPECT_FALSE(seen[0].eof);
    EXPECT_EQ(seen[0].count, "3"); // a count in a group footer is the group's
    EXPECT_EQ(seen[1].recNo, 5);   // RecNo equals RecordCount once past the last record
    EXPECT_TRUE(seen[1].eof);
    EXPECT_EQ(seen[1].count, "2");
    // Each prepared band says which band it came from and what it printed.
    const QList<TPreparedBand> &bands = listing.report.PreparedPages().pages[0].bands;
    // Header, three details and footer make 5 bands, and header, two details and footer make 4.
    // All 9 share one page because nothing in this design asks for a new one.
    ASSERT_EQ(bands.size(), 9);
    EXPECT_EQ(bands[1].band, "Detail");
    EXPECT_EQ(bands[1].kind, TBandKind::MasterData);
    EXPECT_EQ(bands[1].texts, QList<TPreparedText>({{"Names", "1"}}));
}

TEST_F(PreparationTest, StretchedTextsPushDownOnlyWhatTheyOverlapAndMaxHeightMovesNothing)
{
    TReportDesign design = groupedDesign();
    TReportBand &detail = design.pages[0].bands[1];
    detail.stretched = true;
    detail.elements.clear();
    TReportElement grows = memo("Grows", 0, 0, 60, 15,
                                QString(50, QLatin1Char('w')).replace(QLatin1String("ww"), "w "));
    grows.stretchMode = TStretchMode::ActualHeight;
    TReportElement under = memo("Under", 0, 16, 60, 10, "under");
    TReportElement beside = memo("Beside", 100, 16, 60, 10, "beside");
    // Beside has the same top as Under but starts at 100, to the right of the growing text, which
    // ends at 60. It therefore has no horizontal overlap and must not move.
    beside.shiftMode = TShiftMode::WhenOverlapped;
    TReportElement full = memo("Full", 200, 0, 40, 5, "full");
    full.stretchMode = TStretchMode::MaxHeight;
    full.frame.sides = FrameLeft | FrameTop | FrameRight | FrameBottom;
    detail.elements << grows << under << beside << full;
    listing.report.Handle(QStringLiteral("FooterAfterPrint"), [](TBandContext &) {});
    listing.report.SetDesign(design);
    const TPreparedPage &page = prepare(ListingFixture::category(1, 1, 1)).pages[0];
    const TPreparedBand *printed = band(page, "Detail");
    ASSERT_NE(printed, nullptr);
    // Before any growth the lowest edge is that of Under, 16 + 10 = 26, already more than the
    // band's own 20. What the printed band has beyond 26 is how far Under was pushed down.
    const double growth = printed->height - 26;
    EXPECT_GT(growth, 10);
    // A value still at -1 means that the primitive was not found, and it fails the comparisons
    // below.
    double underTop = -1, besideTop = -1, fullBottom = -1;
    for (const TPrimitive &primitive : page.primitives) {
        if (primitive.kind == TPrimitive::Kind::Text && primitive.text == "under")
            underTop = primitive.rect.top() - printed->top;
        if (primitive.kind == TPrimitive::Kind::Text && primitive.text == "beside")
            besideTop = primitive.rect.top() - printed->top;
        // Only Full has a frame, and it starts beyond 200. Its horizontal lines are the top and
        // bottom sides, and the larger y is the bottom one.
        if (primitive.kind == TPrimitive::Kind::Line && primitive.line.x1() > 200 &&
            primitive.line.y1() == primitive.line.y2())
            fullBottom = std::max(fullBottom, primitive.line.y1() - printed->top);
    }
    // The extra unit is the gap between the top of an element and its text.
    EXPECT_NEAR(underTop, 16 + growth + 1, 0.5); // shifted: it lies under the grown text
    EXPECT_NEAR(besideTop, 16 + 1, 0.5);         // not overlapped: stays
    // Full takes the final height of the band: it follows the growth of the others and adds none
    // itself.
    EXPECT_NEAR(fullBottom, printed->height, 0.01);
}

TEST_F(PreparationTest, AnAutoSizedTextStopsAtTheNextElementAndWrapsBeyondIt)
{
    TReportDesign design = groupedDesign();
    TReportBand &detail = design.pages[0].bands[1];
    detail.elements.clear();
    // The declared width of 10 is only a start, since the text sizes itself. The height of 80
    // leaves room for the wrapped lines without stretching the band.
    TReportElement label = memo("Label", 0, 0, 10, 80, "alfa beta gamma delta epsilon zeta");
    label.autoWidth = true;
    detail.elements << label << memo("Next", 80, 0, 50, 20, "next");
    detail.height = 80;
    listing.report.Handle(QStringLiteral("FooterAfterPrint"), [](TBandContext &) {});
    listing.report.SetDesign(design);
    const TPreparedPage &page = prepare(ListingFixture::category(1, 1, 1)).pages[0];
    QStringList lines;
    // Each wrapped line is a primitive of its own. The neighbour's text and the footer's count, 1
    // for the single record, are left out so that only the label's lines remain.
    for (const TPrimitive &primitive : page.primitives)
        if (primitive.kind == TPrimitive::Kind::Text && primitive.text != "next" &&
            primitive.text != "1") {
            lines << primitive.text;
            // The limit is the page's 10 mm left margin plus the 80 units at which the next
            // element starts.
            EXPECT_LE(primitive.rect.right(), 10 * kUnitsPerMm + 80);
        }
    EXPECT_GT(lines.size(), 1);
    // Joining with single blanks restores the text, so no word is lost and the blank at each break
    // is not kept in the line.
    EXPECT_EQ(lines.join(' '), "alfa beta gamma delta epsilon zeta");
}

TEST_F(PreparationTest, PageNumbersOfTheWholeRunAndANewPageAskedByAPageBandIsIgnored)
{
    TReportDesign design = groupedDesign();
    TReportBand header;
    header.kind = TBandKind::PageHeader;
    header.name = QStringLiteral("Top");
    header.height = 10;
    header.events.insert(QStringLiteral("OnAfterPrint"), QStringLiteral("TopAfterPrint"));
    TReportBand footer;
    footer.kind = TBandKind::PageFooter;
    footer.name = QStringLiteral("Bottom");
    footer.height = 20;
    // The total is unknown until the last page is made, so a design that prints it needs the pages
    // to be counted before they are kept.
    footer.elements << memo("Pages", 0, 0, 200, 20, "[PAGE#] / [TOTALPAGES#]");
    design.pages[0].bands << header << footer;
    int headers = 0;
    listing.report.Handle(QStringLiteral("TopAfterPrint"), [&headers](TBandContext &band) {
        ++headers;
        // If this request were obeyed, the new page would print its own header, which would ask
        // again without end.
        band.NewPage();
    });
    listing.report.Handle(QStringLiteral("FooterAfterPrint"), [](TBandContext &) {});
    listing.report.SetDesign(design);
    const TPreparedReport &pages = prepare(ListingFixture::category(1, 120, 1));
    const int count = pages.pageCount();
    ASSERT_GE(count, 3);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(text(pages.pages[i], "Bottom", "Pages"),
                  QStringLiteral("%1 / %2").arg(i + 1).arg(count));
    EXPECT_EQ(headers, 2 * count); // a counting pass, then the pages kept
}

TEST_F(PreparationTest, AScriptDecidesTextsAndVisibilityWhileItsBandPrints)
{
    TReportDesign design = groupedDesign();
    TReportBand &detail = design.pages[0].bands[1];
    detail.elements << memo("Extra", 100, 0, 50, 20, "extra");
    detail.events.insert(QStringLiteral("OnBeforePrint"), QStringLiteral("DetailOnBeforePrint"));
    // The script reaches bands and elements by name. It has to run before the band prints, because
    // texts and visibility set afterwards would come too late for that band.
    design.scriptText = QStringLiteral(
        "procedure DetailOnBeforePrint(Sender: TComponent);\n"
        "begin\n"
        "  if (Detail.DataSet.RecNo mod 2 = 0) and not Detail.DataSet.Eof then\n"
        "    Names.Text := 'par ' + Sender.Name\n"
        "  else begin\n"
        "    Names.Text := 'impar';\n"
        "    if Detail.DataSet.RecNo * 2 - 1 >= 10 div 2 then Names.Text := 'alto';\n"
        "  end;\n"
        "  Extra.Visible := Engine.PageNo > 1;\n"
        "end;\n"
        "begin end.\n");
    listing.report.Handle(QStringLiteral("FooterAfterPrint"), [](TBandContext &) {});
    listing.report.SetDesign(design);
    const TPreparedPage page = prepare(ListingFixture::category(1, 5, 1)).pages[0];
    QStringList names;
    for (const TPreparedBand &band : page.bands)
        if (band.band == "Detail") {
            ASSERT_EQ(band.texts.size(), 1); // Extra is hidden on the first page
            names << band.texts[0].text;
        }
    // For odd records the script compares RecNo * 2 - 1 with 10 div 2 = 5. Record 1 gives 1 and
    // stays impar, record 3 gives 5 and record 5 gives 9, so both become alto. Records 2 and 4
    // take the first branch, where Sender.Name is the band's name.
    EXPECT_EQ(names, QStringList({"impar", "par Detail", "alto", "par Detail", "alto"}));
}

TEST_F(PreparationTest, AScriptThatFailsWhilePrintingStopsTheRunAndPutsTheDatasetBack)
{
    TReportDesign design = groupedDesign();
    design.pages[0].bands[1].events.insert(QStringLiteral("OnAfterPrint"),
                                           QStringLiteral("Divide"));
    // Record 1 divides by -1 and passes; record 2 divides by zero. The run thus fails midway,
    // after a band has already printed.
    design.scriptText = QStringLiteral("procedure Divide(Sender: TComponent);\n"
                                       "begin\n"
                                       "  Names.Visible := 1 div (Detail.DataSet.RecNo - 2) > 0;\n"
                                       "end;\n"
                                       "begin\n"
                                       "end.\n");
    listing.report.Handle(QStringLiteral("FooterAfterPrint"), [](TBandContext &) {});
    listing.report.SetDesign(design);
    listing.open(ListingFixture::category(1, 4, 1));
    // The dataset starts on record 4 and the script fails on record 2, so the position checked at
    // the end can only come from putting it back.
    listing.records->SetRecNo(4);
    try {
        listing.report.PrepareReport();
        FAIL() << "the run went on past a division by zero";
    } catch (const Exception &error) {
        EXPECT_TRUE(error.Message().contains("Division by zero")) << error.Message().toStdString();
    }
    EXPECT_TRUE(listing.report.PreparedPages().isEmpty());
    EXPECT_EQ(listing.records->RecNo(), 4);
    EXPECT_FALSE(listing.records->ControlsDisabled());
}

} // namespace
