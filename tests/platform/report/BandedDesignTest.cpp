#include "platform/report/BandedDesign.h"
#include "platform/app/Exception.h"
#include "platform/report/FormDesign.h"
#include "platform/report/QuickRep.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Text that doesn't parse gives an empty object, not an error, so a slip in an expected literal
// shows up as a failed comparison. Objects compare by content, whatever the order of their keys.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Each test gets its own fixture object and so its own folder, which lets the tests reuse the same
// file names.
class DerivedDesign : public ::testing::Test
{
protected:
    // The file is closed, and its text flushed, when the QFile goes out of scope, so the returned
    // path can be loaded at once. A failed open is only an EXPECT because ASSERT can't be used in
    // a function that returns a value.
    QString write(const QString &name, const QByteArray &text)
    {
        const QString path = m_folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }
    // The ancestor has three nested levels (report, band, label) and a dataset beside them, so a
    // descendant can change something at each depth.
    QString master()
    {
        return write(QStringLiteral("master.json"), R"({"class": "TMaster", "components": [
            {"class": "TQuickRep", "name": "Rep", "bands": [
              {"class": "TQRBand", "name": "Detail", "Height": 60.9, "elements": [
                {"class": "TQRLabel", "name": "Lbl", "Left": 10, "Top": 2.6, "Caption": "A",
                 "Font": {"Name": "Arial", "Size": 10}}]}]},
            {"class": "SClientDataSet", "name": "Qry", "SQL": ["SELECT 1"]}]})");
    }
    // Takes the components as raw JSON text. The master is written first, because its path goes
    // into the descendant's "inherits".
    QString derived(const QByteArray &components)
    {
        return write(QStringLiteral("derived.json"), "{\"class\": \"TDerived\", \"inherits\": \"" +
                                                         master().toUtf8() +
                                                         "\", \"components\": " + components + "}");
    }

    // Deletes the folder and its files when the fixture is destroyed.
    QTemporaryDir m_folder;
};

TEST_F(DerivedDesign, ChangesOnlyWhatItStatesAndAddsItsOwnComponents)
{
    // Inherited components are found by name at each level. The band states only a new height and
    // the label only its left and font size, so the label's top and caption must come from the
    // master.
    const QJsonObject design = FormDesign::load(derived(R"([
        {"inherited": true, "name": "Rep", "bands": [
          {"inherited": true, "name": "Detail", "Height": 47.6, "elements": [
            {"inherited": true, "name": "Lbl", "Left": 20, "Font": {"Size": 8}},
            {"class": "TQRLabel", "name": "Added", "Caption": "B"}]}]},
        {"inherited": true, "name": "Qry", "RemoteServer": "Frm.Conn"}])"));
    EXPECT_EQ(design.value("class").toString(), QStringLiteral("TDerived"));
    const QJsonArray components = design.value("components").toArray();
    const QJsonObject band = components.at(0).toObject().value("bands").toArray().at(0).toObject();
    EXPECT_EQ(band.value("Height").toDouble(), 47.6);
    const QJsonArray elements = band.value("elements").toArray();
    // The inherited label keeps its place and the added one follows it.
    ASSERT_EQ(elements.size(), 2);
    // The font merges key by key: Size goes from 10 to 8 and Name stays Arial. Comparing the whole
    // object also proves that the "inherited" mark is gone and the class came from the master.
    EXPECT_EQ(elements.at(0).toObject(),
              json(R"({"class": "TQRLabel", "name": "Lbl", "Left": 20, "Top": 2.6,
                       "Caption": "A", "Font": {"Name": "Arial", "Size": 8}})"));
    EXPECT_EQ(elements.at(1).toObject().value("name").toString(), QStringLiteral("Added"));
    EXPECT_EQ(components.at(1).toObject(),
              json(R"({"class": "SClientDataSet", "name": "Qry", "SQL": ["SELECT 1"],
                       "RemoteServer": "Frm.Conn"})"));
}

struct RefusedCase
{
    const char *components;
    const char *message;
};

// The parameter comes through WithParamInterface because DerivedDesign is already a test fixture;
// TestWithParam would bring in a second Test base.
class RefusedDerivedDesign : public DerivedDesign, public ::testing::WithParamInterface<RefusedCase>
{};

TEST_P(RefusedDerivedDesign, NamesTheFileAndTheComponent)
{
    const QString path = derived(GetParam().components);
    try {
        FormDesign::load(path);
        // Reached only if the load returned. It records the failure without throwing, so the
        // handler below doesn't see it.
        ADD_FAILURE() << "accepted";
    } catch (const Exception &e) {
        // The message must give the path of the descendant, where the mistake is, and not that of
        // the master.
        EXPECT_TRUE(e.Message().contains(path)) << e.what();
        EXPECT_TRUE(e.Message().contains(QString::fromUtf8(GetParam().message))) << e.what();
    }
}

// Missing is marked as inherited but the master has no such component. Qry lacks the mark, so it
// counts as new and clashes with the master's.
INSTANTIATE_TEST_SUITE_P(
    Mistakes, RefusedDerivedDesign,
    ::testing::Values(RefusedCase{R"([{"inherited": true, "name": "Missing", "Top": 1}])",
                                  "changes an inherited component Missing"},
                      RefusedCase{R"([{"class": "SClientDataSet", "name": "Qry"}])",
                                  "adds a component Qry that its ancestor already has"}));

// The path is worked out before the file exists because the file has to contain it. Loading must
// end in an Exception and not follow the link for ever.
TEST_F(DerivedDesign, ADesignThatInheritsItselfIsRefused)
{
    const QString path = m_folder.filePath(QStringLiteral("loop.json"));
    write(QStringLiteral("loop.json"), "{\"inherits\": \"" + path.toUtf8() + "\"}");
    EXPECT_THROW(FormDesign::load(path), Exception);
}

struct StrictCase
{
    // The literals are joined with PAGE, which states the units and the page, so that reading gets
    // as far as the mistake. The units case leaves PAGE out, since PAGE states MM itself.
    const char *report;
    const char *message;
};

class StrictBandedDesign : public ::testing::TestWithParam<StrictCase>
{};

TEST_P(StrictBandedDesign, RefusesWhatItDoesNotKnowNamingTheFile)
{
    try {
        // The file name is passed only for the message; the design comes from the text in memory.
        BandedDesign::read(json(GetParam().report), QStringLiteral("RForm.json"));
        ADD_FAILURE() << "accepted";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("The report design RForm.json ")))
            << e.what();
        EXPECT_TRUE(e.Message().contains(QString::fromUtf8(GetParam().message))) << e.what();
    }
}

// clang-format off
#define PAGE R"("Units": "MM", "Page": {"PaperSize": "Letter", "Orientation": "poPortrait", "Values": [100, 2794, 100, 2159, 100, 100, 0]})"
// clang-format on

INSTANTIATE_TEST_SUITE_P(
    Mistakes, StrictBandedDesign,
    ::testing::Values(
        StrictCase{R"({"name": "Rep", "Colour": 1, )" PAGE "}", "unknown property Rep.Colour"},
        StrictCase{R"({"name": "Rep", )" PAGE R"(, "bands": [{"class": "TQRBand", "name": "B",
                   "BandType": "rbNothing"}]})",
                   "unknown band type B.rbNothing"},
        StrictCase{R"({"name": "Rep", )" PAGE R"(, "bands": [{"class": "TQRBand", "name": "B",
                   "BandType": "rbDetail", "elements": [{"class": "TQRMemo", "name": "M"}]}]})",
                   "unknown element class TQRMemo for M"},
        StrictCase{R"({"name": "Rep", )" PAGE R"(, "bands": [{"class": "TQRBand", "name": "B",
                   "BandType": "rbDetail", "elements": [{"class": "TQRLabel", "name": "L",
                   "Font": {"Name": "Arial", "Style": ["fsShadow"]}}]}]})",
                   "unknown font style L.fsShadow"},
        StrictCase{R"({"name": "Rep", )" PAGE R"(, "bands": [{"class": "TQRBand", "name": "B",
                   "BandType": "rbDetail", "elements": [{"class": "TQRShape", "name": "S",
                   "Shape": "qrsCircle"}]}]})",
                   "unknown shape qrsCircle"},
        StrictCase{R"({"name": "Rep", "Units": "Inches"})", "units other than MM"}));

// One page-header band of the given height (tenths of a millimetre) holding these elements,
// prepared: its text lines, its vertical lines and the height it printed at.
struct PreparedBand
{
    QList<TPrimitive> texts;
    QList<TPrimitive> verticals;
    double height = 0;
};

PreparedBand prepareBand(const QString &elements, double height)
{
    const QJsonObject report = json((QStringLiteral(R"({"name": "Rep", )" PAGE R"(,
        "bands": [{"class": "TQRBand", "name": "Header", "BandType": "rbPageHeader",
                   "Height": %1, "elements": [%2]}]})")
                                         .arg(height)
                                         .arg(elements))
                                        .toUtf8()
                                        .constData());
    TQuickRep rep;
    rep.LoadDesign(report, QStringLiteral("Rep.json"));
    PreparedBand band;
    if (!rep.Prepare() || rep.PreparedPages().pageCount() != 1) {
        ADD_FAILURE() << "not one page";
        return band;
    }
    const TPreparedPage &page = rep.PreparedPages().pages.front();
    for (const TPrimitive &primitive : page.primitives) {
        if (primitive.kind == TPrimitive::Kind::Text)
            band.texts << primitive;
        else if (primitive.kind == TPrimitive::Kind::Line && primitive.line.dy() != 0)
            band.verticals << primitive;
    }
    band.height = page.bands.front().height;
    return band;
}

const double kMargin = 10 * kUnitsPerMm;
const double kUnitsPerTenth = kUnitsPerMm / 10;
const double kBandRight = kMargin + 1959 * kUnitsPerTenth;

QString label(const char *name, double left, double width, const QString &caption,
              const char *alignment = "taLeftJustify")
{
    return QStringLiteral(R"({"class": "TQRLabel", "name": "%1", "Left": %2, "Top": 0,
        "Width": %3, "Height": 45, "Caption": "%4", "Alignment": "%5",
        "Font": {"Name": "Arial", "Size": 10}})")
        .arg(QLatin1String(name))
        .arg(left)
        .arg(width)
        .arg(caption, QLatin1String(alignment));
}

// A box side one pixel wide at the band's left, as tall as the band.
const QString kSide = QStringLiteral(R"({"class": "TQRShape", "name": "Side", "Left": 0,
    "Top": 0, "Width": 2.6, "Height": 100, "Shape": "qrsRectangle"})");

const QString kLongName = QStringLiteral("Maria de los Angeles Castellanos Villavicencio");

// A right-aligned auto-sized text keeps its right edge, and a one-pixel rectangle is a
// one-pixel line.
TEST(BandedDesignPage, ARightAlignedTextKeepsItsRightEdge)
{
    const PreparedBand band =
        prepareBand(label("Right", 100, 300, QStringLiteral("1234"), "taRightJustify") +
                        QLatin1Char(',') + kSide,
                    100);
    ASSERT_EQ(band.texts.size(), 1);
    EXPECT_NEAR(band.texts.at(0).rect.right(), kMargin + 400 * kUnitsPerTenth, 1.0);
    ASSERT_EQ(band.verticals.size(), 2);
    EXPECT_NEAR(band.verticals.at(0).line.x1(), band.verticals.at(1).line.x1(), 0.05);
}

// A text that would run into the next element of its band, or past the band's edge, is cut
// there at a whole character.
TEST(BandedDesignPage, ATextIsClippedAtTheNextElementAndAtTheBandsEdge)
{
    struct Case
    {
        QString elements;
        QString caption;
        double limit; // page units
    };
    const Case cases[] = {
        {label("Name", 100, 200, kLongName) + QLatin1Char(',') +
             label("Next", 700, 200, QStringLiteral("C-1")),
         kLongName, kMargin + 700 * kUnitsPerTenth},
        {label("Late", 1800, 50, QStringLiteral("23/12/2026 una fecha larga")),
         QStringLiteral("23/12/2026 una fecha larga"), kBandRight},
    };
    for (const Case &test : cases) {
        const PreparedBand band = prepareBand(test.elements, 100);
        ASSERT_GE(band.texts.size(), 1);
        const TPrimitive &cut = band.texts.at(0);
        EXPECT_LE(cut.rect.right(), test.limit + 0.01) << test.caption.toStdString();
        EXPECT_GT(cut.rect.right(), test.limit - 10) << cut.text.toStdString();
        EXPECT_TRUE(test.caption.startsWith(cut.text)) << cut.text.toStdString();
        EXPECT_LT(cut.text.size(), test.caption.size());
    }
}

// A number is never cut: it shrinks down to 6 pt, or else breaks over lines at its own size
// and its band grows, the box side growing with it.
TEST(BandedDesignPage, ANumberShrinksOrElseItsElementGrowsDownward)
{
    struct Case
    {
        QString number;
        bool shrinks;
    };
    for (const Case &test : {Case{QStringLiteral("12345678901234"), true},
                             Case{QString(QStringLiteral("1234567890")).repeated(3), false}}) {
        const PreparedBand band = prepareBand(
            kSide + QLatin1Char(',') + label("Number", 34.4, 190.5, test.number, "taRightJustify"),
            100);
        ASSERT_GE(band.texts.size(), 1);
        QString digits;
        for (const TPrimitive &line : band.texts) {
            digits += line.text;
            EXPECT_GE(line.rect.left(), band.verticals.at(0).line.x1()) << line.text.toStdString();
            EXPECT_NEAR(line.rect.right(), kMargin + 224.9 * kUnitsPerTenth, 0.5);
        }
        EXPECT_EQ(digits, test.number);
        const double points = band.texts.at(0).font.pointSize;
        if (test.shrinks) {
            EXPECT_EQ(band.texts.size(), 1);
            EXPECT_LT(points, 10);
            EXPECT_GE(points, 6);
            EXPECT_NEAR(band.height, 100 * kUnitsPerTenth, 0.01);
        } else {
            EXPECT_GT(band.texts.size(), 1);
            EXPECT_EQ(points, 10);
            EXPECT_GT(band.height, 100 * kUnitsPerTenth + 1);
            EXPECT_GE(band.texts.back().rect.bottom(), kMargin); // on the page
            for (const TPrimitive &side : band.verticals)
                EXPECT_NEAR(std::max(side.line.y1(), side.line.y2()), kMargin + band.height, 1.0);
        }
    }
}

} // namespace
