// A record is changed only while its own company is selected: the grid lists every company's
// records, but the checks and the names are those of the selected one.
#include "tests/support/ModuleFixture.h"

#include "appserver/DemoData.h"
#include "data/DNmDrdoc.h"
#include "host/TarvelCtrl/SClientDataSet.h"
#include "host/TarvelCtrl/TarvelDBgrid.h"
#include "host/TarvelCtrl/ZsCmbCodigo.h"
#include "platform/app/Application.h"
#include "platform/app/MessageDlg.h"
#include "platform/data/Field.h"
#include "platform/ui/DBEdit.h"
#include "window/UNmDrdoc.h"

#include <QTest>

namespace demo = tarvel::appserver::demo;

namespace {

const QString kFirstContract = QString::fromLatin1(demo::kFirstContract);

// The whole message, with the action as the only part that varies: "modificarlo" for an edit,
// "borrarlo" for a delete. The company named is that of the record, not the selected one.
QString refusal(const char *action)
{
    return QStringLiteral("El registro pertenece a la empresa 1 - CNSR. Seleccione esa empresa "
                          "para %1.")
        .arg(QLatin1String(action));
}

// Starts on a record of company 1 with company 1 selected, and keeps its values as the window and
// as the server hold them, for expectNothingChanged to compare with later.
class OtherCompany : public ModuleFixture
{
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        ASSERT_TRUE(loadWindow());
        ASSERT_TRUE(locate(demo::kEmployeeWithContracts, kFirstContract));
        m_before = recordValues();
        m_onServer = serverRow(1, demo::kEmployeeWithContracts, kFirstContract);
    }

    // The clerk picks the next or the previous company in the selector.
    void stepCompany(Qt::Key key)
    {
        window()->cmbEmpresa->setFocus();
        QTest::keyClick(window()->cmbEmpresa, key);
    }

    // Reads the current record, so the cursor must be on the one located in SetUp for a comparison
    // with m_before to mean anything.
    QVariantList recordValues() const
    {
        QVariantList values;
        for (const char *name :
             {"ACT_USUA", "ACT_HORA", "ACT_ESTA", "COD_EMPR", "COD_EMPL", "NRO_CONT", "COD_CADO"})
            values << value(name);
        return values;
    }

    // Looks at four places a refused change could leave a trace: the dataset's state, the fields
    // shown, the log of changes not yet applied, and the server's row.
    void expectNothingChanged()
    {
        EXPECT_EQ(relation()->State(), dsBrowse);
        EXPECT_EQ(recordValues(), m_before);
        EXPECT_EQ(qobject_cast<TClientDataSet *>(relation())->ChangeCount(), 0);
        EXPECT_EQ(serverRow(1, demo::kEmployeeWithContracts, kFirstContract), m_onServer);
    }

    QVariantList m_before;
    QVariantMap m_onServer;
};

TEST_F(OtherCompany, TypingIntoTheEditsOrTheGridIsRefusedBeforeAnyFieldChanges)
{
    stepCompany(Qt::Key_Down);
    // Tag holds the selected company: 1 after the load, 2 after one step down.
    ASSERT_EQ(Application().Tag, 2);
    for (TDBEdit *edit : {window()->DBECodCado, window()->DBECodEmpl, window()->DBENroCont}) {
        const QString shown = edit->text();
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClick(edit, Qt::Key_Backspace);
        // One refusal for the click, End and Backspace together. Taking it here also empties the
        // record for the next edit in the loop.
        EXPECT_EQ(shownMessages(), QStringList{refusal("modificarlo")})
            << edit->objectName().toStdString();
        EXPECT_EQ(edit->text(), shown) << edit->objectName().toStdString();
        expectNothingChanged();
    }

    TTarvelDBgrid *grid = window()->DBGFrm;
    int category = 0;
    // Found by field name, so the test does not depend on the order of the grid's columns.
    while (grid->GridModel()->ColumnField(category)->FieldName() != QLatin1String("COD_CADO"))
        ++category;
    const QModelIndex cell = grid->GridModel()->index(grid->GridModel()->CurrentRow(), category);
    // The click makes the category cell the current one, so that the key goes to it.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
    QTest::keyClicks(grid, QStringLiteral("4"));
    EXPECT_EQ(shownMessages(), QStringList{refusal("modificarlo")});
    EXPECT_EQ(grid->GridModel()->data(cell, Qt::DisplayRole).toString(),
              QString::number(demo::kCategory));
    expectNothingChanged();
}

TEST_F(OtherCompany, TheNavigatorsEditAndDeleteAreRefused)
{
    stepCompany(Qt::Key_Down);
    const int count = relation()->RecordCount();
    click(nbEdit);
    EXPECT_EQ(shownMessages(), QStringList{refusal("modificarlo")});
    expectNothingChanged();

    // Answers the one question the delete asks. The refusal is recorded apart from it, by the
    // exception display, and is taken on its own below.
    QueueMessageAnswer(QMessageBox::Ok);
    click(nbDelete);
    EXPECT_EQ(TakeAnsweredMessages().size(), 1);
    EXPECT_EQ(shownMessages(), QStringList{refusal("borrarlo")});
    EXPECT_EQ(relation()->RecordCount(), count);
    // Beyond proving that the record is still there, this puts the cursor back on it for the
    // comparison that follows.
    EXPECT_TRUE(locate(demo::kEmployeeWithContracts, kFirstContract));
    expectNothingChanged();
}

TEST_F(OtherCompany, InsertTakesTheSelectedCompanyAndItsOwnRecordsStayEditable)
{
    stepCompany(Qt::Key_Down);
    click(nbInsert);
    // The new record takes company 2 from the selector, although the cursor was on a record of
    // company 1.
    EXPECT_EQ(value("COD_EMPR").toInt(), 2);
    click(nbCancel);

    stepCompany(Qt::Key_Up);
    ASSERT_EQ(Application().Tag, 1);
    // Located again, since the insert moved away from the record.
    ASSERT_TRUE(locate(demo::kEmployeeWithContracts, kFirstContract));
    clearAndType(window()->DBECodCado, QStringLiteral("5"));
    click(nbPost);
    EXPECT_TRUE(shownMessages().isEmpty());
    EXPECT_EQ(serverRow(1, demo::kEmployeeWithContracts, kFirstContract).value("COD_CADO"), 5);
}

// The edit is still open when the selector moves. The row saved under company 1 and Tag at 2 show
// that both the save and the switch went through.
TEST_F(OtherCompany, ASwitchSavesTheOpenRecordUnderItsOwnCompanyFirst)
{
    clearAndType(window()->DBECodCado, QStringLiteral("5"));
    ASSERT_EQ(relation()->State(), dsEdit);
    stepCompany(Qt::Key_Down);
    EXPECT_TRUE(shownMessages().isEmpty());
    EXPECT_EQ(Application().Tag, 2);
    EXPECT_EQ(relation()->State(), dsBrowse);
    EXPECT_EQ(serverRow(1, demo::kEmployeeWithContracts, kFirstContract).value("COD_CADO"), 5);
}

TEST_F(OtherCompany, ARefusedSaveKeepsTheCompanyAndTheRecordOpen)
{
    // Makes the window's copy of the record stale, so that the save which the switch starts is
    // refused.
    changeOnServer(demo::kEmployeeWithContracts, kFirstContract, "ACT_USUA",
                   QStringLiteral("OTRO"));
    clearAndType(window()->DBECodCado, QStringLiteral("5"));
    stepCompany(Qt::Key_Down);
    EXPECT_EQ(shownMessages(),
              QStringList{QStringLiteral("El registro fue modificado por otro usuario.")});
    // Tag and the selector must both stay at 1: if only one went back, the checks would run for a
    // company other than the one shown. The typed 5 is kept for the clerk.
    EXPECT_EQ(Application().Tag, 1);
    EXPECT_EQ(window()->cmbEmpresa->Codigo(), QStringLiteral("1"));
    EXPECT_EQ(relation()->State(), dsEdit);
    EXPECT_EQ(value("COD_CADO").toInt(), 5);
    // Closes the edit, so the test does not end with a record open.
    click(nbCancel);
}

} // namespace
