#include "platform/report/BandedDesign.h"
#include "platform/app/Exception.h"
#include "platform/report/FormDesign.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

class DerivedDesign : public ::testing::Test
{
protected:
    QString write(const QString &name, const QByteArray &text)
    {
        const QString path = m_folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }
    QString master()
    {
        return write(QStringLiteral("master.json"), R"({"class": "TMaster", "components": [
            {"class": "TQuickRep", "name": "Rep", "bands": [
              {"class": "TQRBand", "name": "Detail", "Height": 60.9, "elements": [
                {"class": "TQRLabel", "name": "Lbl", "Left": 10, "Top": 2.6, "Caption": "A",
                 "Font": {"Name": "Arial", "Size": 10}}]}]},
            {"class": "SClientDataSet", "name": "Qry", "SQL": ["SELECT 1"]}]})");
    }
    QString derived(const QByteArray &components)
    {
        return write(QStringLiteral("derived.json"), "{\"class\": \"TDerived\", \"inherits\": \"" +
                                                         master().toUtf8() +
                                                         "\", \"components\": " + components + "}");
    }

    QTemporaryDir m_folder;
};

TEST_F(DerivedDesign, ChangesOnlyWhatItStatesAndAddsItsOwnComponents)
{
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
    ASSERT_EQ(elements.size(), 2);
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

class RefusedDerivedDesign : public DerivedDesign, public ::testing::WithParamInterface<RefusedCase>
{};

TEST_P(RefusedDerivedDesign, NamesTheFileAndTheComponent)
{
    const QString path = derived(GetParam().components);
    try {
        FormDesign::load(path);
        ADD_FAILURE() << "accepted";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().contains(path)) << e.what();
        EXPECT_TRUE(e.Message().contains(QString::fromUtf8(GetParam().message))) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mistakes, RefusedDerivedDesign,
    ::testing::Values(RefusedCase{R"([{"inherited": true, "name": "Missing", "Top": 1}])",
                                  "changes an inherited component Missing"},
                      RefusedCase{R"([{"class": "SClientDataSet", "name": "Qry"}])",
                                  "adds a component Qry that its ancestor already has"}));

TEST_F(DerivedDesign, ADesignThatInheritsItselfIsRefused)
{
    const QString path = m_folder.filePath(QStringLiteral("loop.json"));
    write(QStringLiteral("loop.json"), "{\"inherits\": \"" + path.toUtf8() + "\"}");
    EXPECT_THROW(FormDesign::load(path), Exception);
}

struct StrictCase
{
    const char *report;
    const char *message;
};

class StrictBandedDesign : public ::testing::TestWithParam<StrictCase>
{};

TEST_P(StrictBandedDesign, RefusesWhatItDoesNotKnowNamingTheFile)
{
    try {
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

} // namespace
