// The one reader's refusals, for every kind of stored design through its own loader: a data
// module, a listing template, a banded report and the report form around it. Each mistake is
// worded the same way, naming the kind of design, the file, the object and the property.
#include "platform/app/Exception.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DesignLoader.h"
#include "platform/data/Field.h"
#include "platform/data/Param.h"
#include "platform/report/BandedDesign.h"
#include "platform/report/ReportFormLoader.h"
#include "platform/report/TemplateLoader.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

TClientDataSet *newDataSet(const QString &className, QObject *owner)
{
    return className == QLatin1String("TClientDataSet") ? new TClientDataSet(owner) : nullptr;
}

// Each kind of design read from a file by its loader.
using Loader = std::function<void(const QString &path)>;

void loadDataModule(const QString &path)
{
    QObject owner;
    TDesignLoader(&owner, newDataSet).Load(path);
}

void loadTemplate(const QString &path)
{
    TemplateLoader::load(path);
}

void loadBanded(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    BandedDesign::read(QJsonDocument::fromJson(file.readAll()).object(), path);
}

void loadForm(const QString &path)
{
    QWidget form;
    TReportFormLoader(&form, newDataSet).Load(path);
}

struct Mistake
{
    const char *name;
    Loader load;
    const char *design;
    const char *kind; // the kind of design as messages name it
    const char *says; // what follows the file's name
};

// clang-format off
#define PAGE R"("Units": "MM", "Page": {"PaperSize": "Letter", "Orientation": "poPortrait", "Values": [100, 2794, 100, 2159, 100, 100, 0]})"
#define LABEL(extra) R"({"class": "TQuickRep", "name": "Rep", )" PAGE R"(, "bands": [{"class": "TQRBand", "name": "B", "BandType": "rbDetail", "elements": [{"class": "TQRLabel", "name": "L", "Caption": "A")" extra "}]}]}"
#define REPORT_PAGE(extra) R"({"class": "TReport", "Pages": [{"kind": "ReportPage", "name": "Page1")" extra "}]}"
// clang-format on

const Mistake kMistakes[] = {
    {"DataModuleUnknown", loadDataModule,
     R"({"name": "Dtm", "components": [{"class": "TClientDataSet", "name": "Qry", "Colour": 1}]})",
     "data-module design", "sets an unknown property Qry.Colour"},
    {"DataModuleWrongType", loadDataModule,
     R"({"name": "Dtm", "components": [{"class": "TClientDataSet", "name": "Qry",
         "Filtered": "yes"}]})",
     "data-module design", "gives Qry.Filtered a value that is not true or false"},
    {"DataModuleFieldWrongType", loadDataModule,
     R"({"name": "Dtm", "components": [{"class": "TClientDataSet", "name": "Qry",
         "Fields": [{"class": "TStringField", "FieldName": "NOM", "Size": "20"}]}]})",
     "data-module design", "gives QryNOM.Size a value that is not a number"},
    {"DataModuleMissing", loadDataModule,
     R"({"name": "Dtm", "components": [{"class": "TClientDataSet", "name": "Qry",
         "Params": [{"Name": "PCODEMPR"}]}]})",
     "data-module design", "lacks the required property Qry.Params.DataType"},
    {"DataModuleNoComponents", loadDataModule, R"({"name": "Dtm"})", "data-module design",
     "lacks the required property Dtm.components"},
    {"TemplateUnknown", loadTemplate, R"({"class": "TReport", "Colour": 1})", "report design",
     "sets an unknown property report.Colour"},
    {"TemplateWrongType", loadTemplate, REPORT_PAGE(R"(, "LeftMargin": "10")"), "report design",
     "gives Page1.LeftMargin a value that is not a number"},
    {"TemplateElementWrongType", loadTemplate,
     REPORT_PAGE(R"(, "Bands": [{"kind": "MasterData", "name": "MasterData1", "Objects": [
         {"kind": "Memo", "name": "Memo1", "Font": "Arial"}]}])"),
     "report design", "gives Memo1.Font a value that is not an object"},
    {"TemplateMissing", loadTemplate,
     REPORT_PAGE(R"(, "Bands": [{"kind": "MasterData", "name": "MasterData1", "Objects": [
         {"name": "Memo1"}]}])"),
     "report design", "lacks the required property Memo1.kind"},
    {"TemplateNoClass", loadTemplate, R"({"name": "frxReport"})", "report design",
     "lacks the required property report.class"},
    {"BandedUnknown", loadBanded, LABEL(R"(, "Colour": "clRed")"), "report design",
     "sets an unknown property L.Colour"},
    {"BandedWrongType", loadBanded, LABEL(R"(, "Left": "10")"), "report design",
     "gives L.Left a value that is not a number"},
    {"BandedMissing", loadBanded, R"({"class": "TQuickRep", "name": "Rep"})", "report design",
     "lacks the required property Rep.Units"},
    {"BandedPageMissing", loadBanded,
     R"({"class": "TQuickRep", "name": "Rep", "Units": "MM", "Page": {"PaperSize": "Letter"}})",
     "report design", "lacks the required property Rep.Page.Values"},
    {"FormUnknown", loadForm, R"({"class": "TRpt", "name": "Rpt", "Color": "clBtnFace"})",
     "form design", "sets an unknown property Rpt.Color"},
    {"FormWrongType", loadForm, R"({"class": "TRpt", "name": "Rpt", "Caption": 5})", "form design",
     "gives Rpt.Caption a value that is not a text"},
    {"FormFilterUnknown", loadForm,
     R"({"name": "Rpt", "components": [{"class": "TQRCSVFilter", "name": "F", "Colour": 1}]})",
     "form design", "sets an unknown property F.Colour"},
    {"FormFilterWrongType", loadForm,
     R"({"name": "Rpt", "components": [{"class": "TQRCSVFilter", "name": "F",
         "Separator": 1}]})",
     "form design", "gives F.Separator a value that is not a text"},
    {"FormDialogUnknown", loadForm,
     R"({"name": "Rpt", "components": [{"class": "TPrinterSetupDialog", "name": "D",
         "Copies": 2}]})",
     "form design", "sets an unknown property D.Copies"},
    // The datasets of a form are read by the same reader and named as the form's.
    {"FormDataSetMissing", loadForm,
     R"({"name": "Rpt", "components": [{"class": "TClientDataSet", "name": "Qry",
         "Params": [{"DataType": "ftInteger"}]}]})",
     "form design", "lacks the required property Qry.Params.Name"},
};

void PrintTo(const Mistake &mistake, std::ostream *out)
{
    *out << mistake.name;
}

class DesignReaderMistake : public ::testing::TestWithParam<Mistake>
{};

TEST_P(DesignReaderMistake, IsRefusedNamingTheFileTheObjectAndTheProperty)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("design.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().design);
    file.close();
    const QString expected =
        QStringLiteral("The %1 %2 %3")
            .arg(QLatin1String(GetParam().kind), path, QString::fromUtf8(GetParam().says));
    try {
        GetParam().load(path);
        ADD_FAILURE() << "accepted";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message().toStdString(), expected.toStdString());
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DesignReaderMistake, ::testing::ValuesIn(kMistakes),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DesignReader, AcceptsEveryPropertyOfItsTableWithItsType)
{
    // The same objects as above with the mistakes mended load without complaint.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("design.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"name": "Dtm", "components": [{"class": "TClientDataSet", "name": "Qry",
        "Filtered": true, "Params": [{"Name": "P", "DataType": "ftInteger"}],
        "Fields": [{"class": "TStringField", "FieldName": "NOM", "Size": 20}]}]})");
    file.close();
    QObject owner;
    EXPECT_NO_THROW(TDesignLoader(&owner, newDataSet).Load(path));
    auto *dataSet = owner.findChild<TClientDataSet *>(QStringLiteral("Qry"));
    ASSERT_NE(dataSet, nullptr);
    EXPECT_TRUE(dataSet->Filtered());
    EXPECT_EQ(dataSet->Params().Count(), 1);
    ASSERT_EQ(dataSet->FieldCount(), 1);
    EXPECT_EQ(dataSet->Fields().front()->Size(), 20);
}

} // namespace
