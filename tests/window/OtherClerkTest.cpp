#include "tests/support/ModalDriver.h"
#include "tests/support/ModuleFixture.h"

#include "appserver/DemoData.h"
#include "host/TarvelCtrl/SClientDataSet.h"
#include "host/TarvelCtrl/Transport.h"
#include "host/TarvelCtrl/ZNavegador.h"
#include "platform/app/MessageDlg.h"
#include "platform/data/Field.h"
#include "platform/ui/DBEdit.h"
#include "window/UNmDrdoc.h"

#include <QMessageBox>
#include <QToolButton>

#include <optional>

namespace demo = tarvel::appserver::demo;

namespace {

const QString kFirstContract = QString::fromLatin1(demo::kFirstContract);
const QString kChanged = QStringLiteral("El registro fue modificado por otro usuario.");
const QString kDeleted = QStringLiteral("El registro fue eliminado por otro usuario.");
const std::string kApplyPath = "/v1/providers/DtsPNmDrdoc/apply";

// What the other clerk did to the record, what this clerk then does with it, and what follows.
struct Meanwhile
{
    const char *name;
    bool otherDeletes; // else the other clerk changes its category to 8
    bool clerkDeletes; // else this clerk posts a new category
    QString message;
    bool rowLeaves;
    bool onScreen = false; // the real message box, looked at while it is open
};

// Two clerks on one application server over HTTP: the window's and a second connection.
class OtherClerk : public ModuleFixture, public ::testing::WithParamInterface<Meanwhile>
{
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        serveOverHttp();
        ASSERT_TRUE(loadWindow());
        TTransportTally::SetEnabled(true);
    }
    void TearDown() override
    {
        TTransportTally::SetEnabled(false);
        ModuleFixture::TearDown();
    }
    static quint64 appliesSent() { return TTransportTally::Take()[kApplyPath].calls; }
    TClientDataSet *client() const { return qobject_cast<TClientDataSet *>(relation()); }
    QString field(const char *name) const
    {
        return relation()->FieldByName(QLatin1String(name))->AsString().trimmed();
    }
};

TEST_P(OtherClerk, TheClerkIsToldWhatTheOtherDidAndTheWindowShowsTheServersRecord)
{
    const Meanwhile &c = GetParam();
    ASSERT_TRUE(locate(demo::kEmployeeWithContracts, kFirstContract));
    const int count = relation()->RecordCount();
    if (c.otherDeletes) {
        deleteOnServer(demo::kEmployeeWithContracts, kFirstContract);
    } else {
        onServer(demo::kEmployeeWithContracts, kFirstContract, [](SClientDataSet &rows) {
            rows.Edit();
            rows.FieldByName(QStringLiteral("ACT_USUA"))->SetValue(QStringLiteral("OTRO"));
            rows.FieldByName(QStringLiteral("COD_CADO"))->SetValue(8);
            rows.Post();
        });
    }
    TTransportTally::Take();
    QString boxText;
    int countBehindTheBox = -1;
    std::optional<ModalStep> box;
    if (c.onScreen) {
        Application().SetDisplay(TApplication::Display::Screen);
        box.emplace(QStringLiteral("ErrorBox"), [&](QWidget *dialog) {
            boxText = qobject_cast<QMessageBox *>(dialog)->text();
            countBehindTheBox = relation()->RecordCount();
        });
    }
    if (c.clerkDeletes) {
        QueueMessageAnswer(QMessageBox::Ok);
        click(nbDelete);
        TakeAnsweredMessages();
    } else {
        clearAndType(window()->DBECodCado, QStringLiteral("5"));
        click(nbPost);
    }
    if (box) {
        ASSERT_TRUE(box->Wait());
        Application().SetDisplay(TApplication::Display::Test);
        EXPECT_EQ(boxText, c.message);
        EXPECT_EQ(countBehindTheBox, count) << "the record is there until the clerk's OK";
    } else {
        EXPECT_EQ(shownMessages(), QStringList{c.message});
    }
    EXPECT_EQ(appliesSent(), 1u);
    EXPECT_EQ(client()->ChangeCount(), 0);

    if (c.rowLeaves) {
        // Gone after the clerk's OK, the edit given up: nothing is left to fail again.
        EXPECT_EQ(relation()->State(), dsBrowse);
        EXPECT_EQ(relation()->RecordCount(), count - 1);
        EXPECT_FALSE(locate(demo::kEmployeeWithContracts, kFirstContract));
        EXPECT_FALSE(window()->ZNvgdrFrm->Button(nbPost)->isEnabled());
        EXPECT_FALSE(window()->ZNvgdrFrm->Button(nbCancel)->isEnabled());
    } else if (c.clerkDeletes) {
        // The record as the server has it now, not as it was read.
        EXPECT_EQ(relation()->State(), dsBrowse);
        EXPECT_EQ(relation()->RecordCount(), count);
        EXPECT_EQ(field("NRO_CONT"), kFirstContract);
        EXPECT_EQ(field("COD_CADO"), QStringLiteral("8"));
        EXPECT_EQ(field("ACT_USUA"), QStringLiteral("OTRO"));
        EXPECT_EQ(window()->DBECodCado->text(), QStringLiteral("8"));
    } else {
        // The edit stays as typed, for the clerk to post again or cancel.
        EXPECT_EQ(relation()->State(), dsEdit);
        EXPECT_EQ(window()->DBECodCado->text(), QStringLiteral("5"));
        click(nbCancel);
        EXPECT_EQ(field("COD_CADO"), QStringLiteral("8"));
    }

    // Another record of company 1 saves as usual.
    relation()->First();
    while (!relation()->Eof() && (value("COD_EMPR").toInt() != 1 ||
                                  value("COD_EMPL").toDouble() == demo::kEmployeeWithContracts))
        relation()->Next();
    ASSERT_FALSE(relation()->Eof());
    const double employee = value("COD_EMPL").toDouble();
    const QString contract = field("NRO_CONT");
    clearAndType(window()->DBECodCado, QStringLiteral("9"));
    click(nbPost);
    EXPECT_TRUE(shownMessages().isEmpty());
    EXPECT_EQ(serverRow(1, employee, contract).value("COD_CADO"), QVariant(9));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OtherClerk,
    ::testing::Values(Meanwhile{"edit_of_a_deleted_record", true, false, kDeleted, true, true},
                      Meanwhile{"deletion_of_a_deleted_record", true, true, kDeleted, true},
                      Meanwhile{"deletion_of_a_changed_record", false, true, kChanged, false},
                      Meanwhile{"edit_of_a_changed_record", false, false, kChanged, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
