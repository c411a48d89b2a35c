/*
 * Checks how report designs are read from JSON and laid out, from a derived design merged onto its
 * ancestor to the primitives of a prepared page. The derived tests write a master and a descendant
 * into a temporary folder and load the descendant, so the merge runs through real files. The
 * parameterised tests each give a design with one mistake and expect an Exception that names the
 * file and the culprit. The page test loads a design into a report, prepares it and measures the
 * texts and lines of its first page.
 */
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

// Auto-sized texts of a banded design take their whole one-line width, a right-aligned one
// growing to the left from its right edge, and a one-pixel rectangle is a one-pixel line.
TEST(BandedDesignPage, AutoSizedTextsKeepTheirAnchorAndAreNeverCut)
{
    // Positions are in tenths of a millimetre. Right spans 100 to 400, and Long is given 50, or 5
    // mm, far less than its caption needs.
    const QJsonObject report = json(R"({"name": "Rep", )" PAGE R"(,
        "bands": [{"class": "TQRBand", "name": "Header", "BandType": "rbPageHeader",
                   "Height": 100, "elements": [
            {"class": "TQRLabel", "name": "Right", "Left": 100, "Top": 0, "Width": 300,
             "Height": 45, "Caption": "1234", "Alignment": "taRightJustify"},
            {"class": "TQRLabel", "name": "Long", "Left": 1800, "Top": 50, "Width": 50,
             "Height": 45, "Caption": "23/12/2026 una fecha larga"},
            {"class": "TQRShape", "name": "Side", "Left": 0, "Top": 0, "Width": 2.6,
             "Height": 100, "Shape": "qrsRectangle"}]}]})");
    TQuickRep rep;
    rep.LoadDesign(report, QStringLiteral("Rep.json"));
    ASSERT_TRUE(rep.Prepare());
    ASSERT_EQ(rep.PreparedPages().pageCount(), 1);
    // The primitives are measured from the page's edge and the elements from their band's, so the
    // 10 mm margin is added to what is expected.
    const double margin = 10 * kUnitsPerMm;
    const double unitsPerTenth = kUnitsPerMm / 10;
    QList<TPrimitive> texts;
    QList<TPrimitive> lines;
    for (const TPrimitive &primitive : rep.PreparedPages().pages.front().primitives) {
        if (primitive.kind == TPrimitive::Kind::Text)
            texts << primitive;
        else if (primitive.kind == TPrimitive::Kind::Line)
            lines << primitive;
    }
    ASSERT_EQ(texts.size(), 2);
    // The right-aligned caption ends where its element ends: 40 mm from the band's left.
    EXPECT_NEAR(texts.at(0).rect.left() + texts.at(0).rect.width(), margin + 400 * unitsPerTenth,
                1.0);
    EXPECT_EQ(texts.at(1).text, QStringLiteral("23/12/2026 una fecha larga"));
    // The vertical lines of the rectangle coincide: one pixel wide in all.
    QList<double> xs;
    // A rectangle also gives horizontal lines; only those with some height are its sides.
    for (const TPrimitive &line : lines) {
        if (line.line.dy() != 0)
            xs << line.line.x1();
    }
    ASSERT_EQ(xs.size(), 2);
    // Sides drawn at the element's full width would be 2.6 tenths of a millimetre apart, which is
    // about one pixel at 96 dpi.
    EXPECT_NEAR(xs.at(0), xs.at(1), 0.05);
}

} // namespace
