// The stored listing template as the loader reads it, and the loader's and script compiler's
// refusals: each names the design file, and a script error its line and column.
#include "ListingFixture.h"

#include "platform/app/Exception.h"
#include "platform/report/TemplateLoader.h"
#include "tests/support/TarvelTest.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// The refusal tests all take the same path: variant writes a copy of the good template with one
// change, refusal tries to load it and returns the message, and the test looks for the path and
// the reason in it. The stored template itself is only read.
class TemplateLoaderTest : public TarvelTest
{
protected:
    static QByteArray storedTemplate()
    {
        QFile file(ListingFixture::templatePath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // The stored template with one text replaced, written to a file of its own.
    QString variant(const QString &from, const QString &to)
    {
        QString json = QString::fromUtf8(storedTemplate());
        // This catches a template that no longer holds the text. Without it a case could go on
        // with a file that lacks the intended error.
        EXPECT_TRUE(json.contains(from)) << from.toStdString();
        // Only the first occurrence is replaced. Cases whose text appears several times depend on
        // this, since the message names the object where it first stands.
        json.replace(json.indexOf(from), from.size(), to);
        // Each call overwrites the same file, so a returned path holds its variant only until the
        // next call. The file is closed when the local QFile goes out of scope, before the caller
        // loads it.
        const QString path = m_dir.filePath(QStringLiteral("broken.json"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json.toUtf8());
        return path;
    }

    // The message of loading that file into a report that holds the good template.
    QString refusal(const QString &path)
    {
        TReport report;
        // The good template goes in first so that the failed load has something to damage: a load
        // that throws must leave the earlier design and its file name in place.
        report.LoadFromFile(ListingFixture::templatePath());
        try {
            report.LoadFromFile(path);
        } catch (const Exception &error) {
            EXPECT_EQ(report.Design().name, "frxRNmDrdoc"); // the old design stays
            EXPECT_EQ(report.Design().file, ListingFixture::templatePath());
            return error.Message();
        }
        // This marker holds neither a path nor a reason, so a file that loads by mistake fails the
        // caller's checks.
        return QStringLiteral("<loaded>");
    }

    QTemporaryDir m_dir;
};

TEST_F(TemplateLoaderTest, TheListingTemplateHoldsEveryBandObjectVariableAndSetting)
{
    const TReportDesign design = TemplateLoader::load(ListingFixture::templatePath());
    EXPECT_EQ(design.name, "frxRNmDrdoc");
    EXPECT_EQ(design.version, "5.6.1");
    EXPECT_FALSE(design.dotMatrix);
    EXPECT_EQ(design.scriptLanguage, "PascalScript");
    EXPECT_EQ(design.onGetValue, "frxRNmDrdocGetValue");
    EXPECT_EQ(design.dataSets, QStringList({"QryGnEmpre", "QryNmDrdoc"}));
    EXPECT_EQ(design.settings.value("Printer").toString(), "Por defecto");
    EXPECT_EQ(design.settings.value("PreviewZoom").toDouble(), 1.0);
    EXPECT_EQ(design.settings.value("PreviewButtons").toStringList().size(), 12);
    QStringList variables;
    for (const TReportVariable &variable : design.variables) {
        variables << variable.name;
        EXPECT_TRUE(variable.value.isNull());
    }
    // Names with a leading blank are category headings. The variables after a heading belong to
    // it, and their category is stored without the blank, as the next check shows.
    EXPECT_EQ(variables, QStringList({" Globales", "gStCodUsua", "gStDateFormat", "gStNomProg",
                                      " Reporte", "gSmCodEmpr"}));
    EXPECT_EQ(design.findVariable("gSmCodEmpr")->category, "Reporte");

    ASSERT_EQ(design.pages.size(), 2);
    EXPECT_TRUE(design.pages[0].dataPage);
    const TReportPage &page = design.pages[1];
    EXPECT_EQ(page.paperSize, 1);
    EXPECT_DOUBLE_EQ(page.paperWidth, 215.9);
    EXPECT_DOUBLE_EQ(page.paperHeight, 279.4);
    EXPECT_FALSE(page.landscape);
    // The paper is 215.9 mm wide and the side margins take 20 mm together, which leaves 195.9 mm
    // for the bands.
    EXPECT_NEAR(page.bandWidthUnits() / kUnitsPerMm, 195.9, 1e-9);
    struct Expected
    {
        const char *band;
        TBandKind kind;
        double heightMm;
        QStringList elements;
    };
    // Bands are listed in template order with their heights in millimetres. The loader keeps
    // design units, so heights are converted back and compared with a small tolerance. The group
    // footer has no height of its own: all it holds is the closing line of the box.
    const std::vector<Expected> bands{
        {"PageHeader1",
         TBandKind::PageHeader,
         25,
         {"Picture1", "QryGnEmpreNOM_EMPR", "QryGnEmpreNIT_EMPR", "Memo1", "Memo2", "SysMemo1",
          "SysMemo2", "SysMemo3"}},
        {"GroupHeader1",
         TBandKind::GroupHeader,
         10,
         {"Memo7", "QryNmDrdocCOD_CADO", "Memo8", "Memo9", "Memo10"}},
        {"MasterData1",
         TBandKind::MasterData,
         4,
         {"QryNmDrdocCOD_EMPL", "QryNmDrdocDtfNmbEmpleado", "QryNmDrdocNRO_CONT"}},
        {"GroupFooter1", TBandKind::GroupFooter, 0, {"Memo12"}},
        {"ReportSummary1", TBandKind::ReportSummary, 5, {"Memo11"}},
        {"PageFooter1", TBandKind::PageFooter, 4, {"Memo3", "Memo4", "Memo5", "Memo6"}},
    };
    // The loop below indexes both lists together, so a different number of bands has to end the
    // test here.
    ASSERT_EQ(page.bands.size(), int(bands.size()));
    for (size_t i = 0; i < bands.size(); ++i) {
        const TReportBand &band = page.bands[int(i)];
        EXPECT_EQ(band.name, bands[i].band);
        EXPECT_EQ(band.kind, bands[i].kind);
        EXPECT_NEAR(band.height / kUnitsPerMm, bands[i].heightMm, 1e-4);
        QStringList names;
        for (const TReportElement &element : band.elements)
            names << element.name;
        EXPECT_EQ(names, bands[i].elements);
    }
    EXPECT_TRUE(page.bands[0].stretched);
    EXPECT_EQ(page.bands[1].condition, "QryNmDrdoc.\"COD_CADO\"");
    EXPECT_EQ(page.bands[2].dataSet, "QryNmDrdoc");
    // The event holds only the name of a procedure; the last check of this test makes sure that
    // the script declares it.
    EXPECT_EQ(page.bands[3].events.value("OnAfterPrint"), "GroupFooter1OnAfterPrint");

    const TReportElement *title = design.findElement("QryNmDrdocCOD_CADO");
    // The left side is absent here. The cast is needed because combining the enumerators gives a
    // signed int, while the sides are kept unsigned.
    EXPECT_EQ(title->frame.sides, unsigned(FrameRight | FrameTop | FrameBottom));
    EXPECT_EQ(title->font.color, QColor(Qt::blue));
    EXPECT_TRUE(title->font.underline);
    EXPECT_EQ(title->dataField, "COD_CADO");
    const TReportElement *line = design.findElement("Memo12");
    EXPECT_EQ(line->frame.sides, unsigned(FrameLeft | FrameTop | FrameRight | FrameBottom));
    // The closing line is 0.1 mm wider than the 195.9 mm of the band.
    EXPECT_NEAR(line->width / kUnitsPerMm, 196, 1e-4);
    EXPECT_EQ(design.findElement("Memo11")->hAlign, THAlign::Right);
    EXPECT_EQ(design.findElement("Memo3")->hAlign, THAlign::Right);
    EXPECT_EQ(design.findElement("QryGnEmpreNOM_EMPR")->stretchMode, TStretchMode::MaxHeight);
    EXPECT_EQ(design.findElement("Memo1")->shiftMode, TShiftMode::WhenOverlapped);
    EXPECT_EQ(design.findElement("SysMemo2")->vAlign, TVAlign::Center);
    EXPECT_EQ(design.findElement("SysMemo2")->kind, TElementKind::SystemMemo);
    EXPECT_EQ(design.findElement("Picture1")->dataField, "BMP_REPO");
    EXPECT_TRUE(design.findElement("Memo6")->font.italic);
    EXPECT_TRUE(
        design.scriptText.contains("procedure GroupFooter1OnAfterPrint(Sender: TComponent);"));
}

TEST_F(TemplateLoaderTest, AnythingUnknownIsRefusedNamingTheFile)
{
    struct Case
    {
        const char *from;
        const char *to;
        const char *says;
    };
    // The texts are raw JSON, which is why quotes inside a value carry a backslash of their own.
    // Some cases change a known word; others slip an extra key in beside an existing one, so the
    // file stays valid JSON and only the loader can object.
    const std::vector<Case> cases{
        {"\"kind\": \"Picture\"", "\"kind\": \"Image\"", "unknown object kind Image"},
        {"\"kind\": \"GroupFooter\"", "\"kind\": \"GroupBottom\"", "unknown band kind GroupBottom"},
        {"\"ShiftMode\": \"smWhenOverlapped\"", "\"Shift\": \"smWhenOverlapped\"",
         "unknown property QryGnEmpreNIT_EMPR.Shift"},
        {"\"Events\": {", "\"Events\": {\"OnPrinted\": \"X\", ",
         "unknown event GroupFooter1.OnPrinted"},
        {"\"cl3DLight\"", "\"cl3DLite\"", "unknown colour cl3DLite"},
        {"\"fsUnderline\"", "\"fsUnderlined\"", "unknown font style Memo7.fsUnderlined"},
        {"\"ftBottom\"", "\"ftUp\"", "unknown frame side Memo7.ftUp"},
        {"\"OnAfterPrint\": \"GroupFooter1OnAfterPrint\"", "\"OnAfterPrint\": \"Missing\"",
         "binds GroupFooter1 to Missing"},
        {"[gStNomProg]", "[gStNomProgram]", "element Memo3: unknown name [gStNomProgram]"},
        {"[QryGnEmpre.\\\"NIT_EMPR\\\"]", "[QryGnEmpresa.\\\"NIT_EMPR\\\"]",
         "unknown dataset QryGnEmpresa"},
        {"[COUNT(MasterData1,0)]", "[COUNT(MasterData2,0)]", "COUNT names MasterData2"},
        {"\"PrintOnSheet\": 0", "\"PrintOnSheet\": 0, \"Copies\": 2", "PrintOptions.Copies"},
        {"\"pbExportQuick\"", "\"pbDesign\"", "unknown preview button pbDesign"},
        {"\"Width\": 1000", "\"Width\": 1000, \"Color\": \"clWhite\"",
         "unknown property Data.Color"},
        // Elements have no events of their own here: their band's events reach them.
        {"\"name\": \"Memo11\",", "\"name\": \"Memo11\", \"Events\": {},",
         "unknown property Memo11.Events"},
        {"\"ScriptLanguage\": \"PascalScript\"", "\"ScriptLanguage\": \"BasicScript\"",
         "unknown script language BasicScript"},
    };
    // A message has to give both the file and the exact offender; either one alone is not enough.
    for (const Case &c : cases) {
        const QString path = variant(QString::fromUtf8(c.from), QString::fromUtf8(c.to));
        const QString message = refusal(path);
        EXPECT_TRUE(message.contains(path)) << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.says))) << message.toStdString();
    }
}

TEST_F(TemplateLoaderTest, AScriptErrorIsRefusedAtLoadWithItsLineAndColumn)
{
    struct Case
    {
        const char *from;
        const char *to;
        int line;
        int column;
        const char *says;
    };
    const std::vector<Case> cases{
        {"MasterData1.DataSet.RecNo <", "MasterData1.DataSet.RecNum <", 3, 26,
         "MasterData1.DataSet has no member RecNum"},
        {"MasterData1.DataSet.RecNo <", "MasterData9.DataSet.RecNo <", 3, 6,
         "unknown name MasterData9"},
        {"Engine.NewPage;", "Engine.NextPage;", 4, 12, "Engine has no member NextPage"},
        {"Engine.NewPage;", "Engine.PageNo;", 4, 5, "Engine.PageNo is not a procedure"},
        {" then\",", "\",", 4, 5, "'then' expected but 'Engine' found"},
        {"\"end;\",", "\"end\",", 7, 1, "';' expected but 'begin' found"},
        {"(Sender: TComponent)", "(Sender: TWidget)", 1, 44, "unknown type TWidget"},
        {"Engine.NewPage;", "Engine.NewPage('x);", 4, 20, "string not closed"},
        {"Engine.NewPage;", "Sender.Height := 3;", 4, 12, "Sender has no member Height"},
        {"\"end.\"", "\"end\"", 10, 1, "'.' expected before the end of the script"},
    };
    for (const Case &c : cases) {
        const QString path = variant(QString::fromUtf8(c.from), QString::fromUtf8(c.to));
        const QString message = refusal(path);
        // The reason must follow this prefix directly: design name, file in brackets, line and
        // column.
        const QString where = QStringLiteral("frxRNmDrdoc (%1), line %2, column %3: ")
                                  .arg(path)
                                  .arg(c.line)
                                  .arg(c.column);
        EXPECT_TRUE(message.contains(where + QString::fromUtf8(c.says))) << message.toStdString();
    }
}

TEST_F(TemplateLoaderTest, AFileThatIsNoDesignIsRefusedNamingIt)
{
    const QString missing = m_dir.filePath(QStringLiteral("missing.json"));
    // Nothing creates this file, so the refusal comes from opening it rather than from its
    // content.
    EXPECT_TRUE(refusal(missing).contains(missing));
    // The first brace of the template opens the whole document. Doubling it puts an object where a
    // key must stand, so parsing fails before any design is read.
    const QString garbage = variant(QStringLiteral("{"), QStringLiteral("{{"));
    EXPECT_TRUE(refusal(garbage).contains(garbage + QStringLiteral(" is not valid JSON")));
}

} // namespace
