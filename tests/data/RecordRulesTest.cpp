// Record rules that the window tests do not reach: long user codes, out-of-range companies, the
// calculated names and the identification's changes.
#include "tests/support/ModuleFixture.h"

#include "appserver/DemoData.h"
#include "data/DNmDrdoc.h"
#include "host/TarvelBase/Ugnnorma.h"
#include "host/TarvelCtrl/SClientDataSet.h"
#include "platform/app/Application.h"
#include "platform/data/Field.h"
#include "platform/ui/DBEdit.h"
#include "window/UNmDrdoc.h"

#include <QTest>

namespace demo = tarvel::appserver::demo;

namespace {

class RecordRules : public ModuleFixture
{
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        ASSERT_TRUE(loadWindow());
    }
    QString text(const char *field) const
    {
        return relation()->FieldByName(QLatin1String(field))->AsString();
    }
};

TEST_F(RecordRules, CalculatedNamesAreTrimmedAndTheInternalCodeIsNot)
{
    ASSERT_TRUE(locate(demo::kEmployeeWithContracts, QString::fromLatin1(demo::kFirstContract)));
    EXPECT_EQ(text("DtfNmbEmpleado"), QString::fromUtf8(demo::kEmployeeGivenNames));
    EXPECT_EQ(text("DtfApeEmpleado"), QString::fromUtf8(demo::kEmployeeSurnames));
    // The server pads the six-character code; the rule passes it on unchanged.
    EXPECT_EQ(text("DtfCodInte"),
              QString::fromLatin1(demo::kEmployeeInternalCode).leftJustified(6));
}

TEST_F(RecordRules, WindowsOnlyCharactersOfANameSurviveTheRoundTrip)
{
    click(nbInsert);
    typeInto(window()->DBECodEmpl, QStringLiteral("41222333"));
    EXPECT_EQ(text("DtfNmbEmpleado"), QString::fromUtf8(demo::kCp1252GivenNames));
    EXPECT_EQ(text("DtfApeEmpleado"), QString::fromUtf8(demo::kCp1252Surnames));
    EXPECT_EQ(window()->DBEDtfNmbEmpleado->text(), QString::fromUtf8(demo::kCp1252GivenNames));
    click(nbCancel);
}

TEST_F(RecordRules, ChangingTheIdentificationKeepsASetContract)
{
    click(nbInsert);
    typeInto(window()->DBENroCont, QStringLiteral("Z-9"));
    typeInto(window()->DBECodEmpl, QStringLiteral("79845123"));
    EXPECT_EQ(text("NRO_CONT").trimmed(), QStringLiteral("Z-9"));
    EXPECT_EQ(text("DtfNmbEmpleado"), QString::fromUtf8(demo::kEmployeeGivenNames));
    // Clearing the identification is accepted and empties the names.
    clearAndType(window()->DBECodEmpl, QString());
    EXPECT_TRUE(relation()->FieldByName(QStringLiteral("COD_EMPL"))->IsNull());
    EXPECT_EQ(text("DtfNmbEmpleado"), QString());
    EXPECT_EQ(text("NRO_CONT").trimmed(), QStringLiteral("Z-9"));
    click(nbCancel);
}

TEST_F(RecordRules, CompanyOutsideTheSixteenBitRangeRefusesTheInsert)
{
    const int records = relation()->RecordCount();
    Application().Tag = 40000;
    click(nbInsert);
    const QStringList shown = shownMessages();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().contains(QStringLiteral("40000"))) << shown.first().toStdString();
    EXPECT_EQ(relation()->State(), dsBrowse);
    EXPECT_EQ(relation()->RecordCount(), records);
    Application().Tag = 1;
}

TEST_F(RecordRules, LongUserCodeIsStampedCutToEightCharacters)
{
    // The server keeps codes of at most eight characters; a framework may hold a longer one.
    gStCodiUsua = QStringLiteral("COORDINADOR1");
    click(nbInsert);
    EXPECT_EQ(text("ACT_USUA"), QStringLiteral("COORDINA"));
    click(nbCancel);
}

} // namespace
