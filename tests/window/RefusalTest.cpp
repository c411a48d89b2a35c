/*
 * Checks what the window holds after the server refuses a post or a delete: the message, the
 * dataset's state and position, the change log and the stored row. A refusal is brought about
 * either by inserting a key that exists or by changing the row on the server after the window has
 * read it. The tests then correct, cancel or save another record to show that the refusal leaves
 * nothing behind. Calls are counted by a shared transport tally that SetUp switches on and empties
 * once the window is loaded.
 */
#include "tests/support/ModuleFixture.h"

#include "appserver/DemoData.h"
#include "data/DNmDrdoc.h"
#include "host/TarvelCtrl/SClientDataSet.h"
#include "host/TarvelCtrl/TarvelDBgrid.h"
#include "host/TarvelCtrl/Transport.h"
#include "platform/app/MessageDlg.h"
#include "platform/data/Field.h"
#include "platform/ui/DBEdit.h"
#include "window/UNmDrdoc.h"

#include <QTest>

namespace demo = tarvel::appserver::demo;

namespace {

const QString kFirstContract = QString::fromLatin1(demo::kFirstContract);
const QString kSecondContract = QString::fromLatin1(demo::kSecondContract);
const QString kDuplicateKey = QStringLiteral("Ya existe un registro con la misma llave.");
const QString kConflict = QStringLiteral("El registro fue modificado por otro usuario.");
// The tally's key for sending the main provider's changes; appliesSent() counts this path alone.
const std::string kApplyPath = "/v1/providers/DtsPNmDrdoc/apply";

// A post or a delete that the server refuses, as a clerk meets it.
class Refusal : public ModuleFixture
{
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        // The second contract of the demo employee is free for a relation: the clerk's
        // correction of a duplicate key goes there.
        deleteOnServer(demo::kEmployeeWithContracts, kSecondContract);
        // Loaded after the deletion, so the window's rows no longer hold that relation and saving
        // it later must give exactly one row more.
        ASSERT_TRUE(loadWindow());
        TTransportTally::SetEnabled(true);
        // Throws away what has been counted so far, so that the first appliesSent() sees only the
        // test's own calls.
        TTransportTally::Take();
    }
    void TearDown() override
    {
        // The switch is static and outlives the fixture; left on, it would keep counting in the
        // tests that follow.
        TTransportTally::SetEnabled(false);
        ModuleFixture::TearDown();
    }

    // Inserts the demo employee's relation under the contract, as a clerk types it.
    void insertRelation(const QString &contract, int category)
    {
        // Leaves the dataset in insert with nothing sent; the caller decides when to click nbPost.
        click(nbInsert);
        typeInto(window()->DBENroCont, contract);
        typeInto(window()->DBECodEmpl, QStringLiteral("79845123"));
        typeInto(window()->DBECodCado, QString::number(category));
    }

    // Taking the tally also empties it, so each call answers for the time since the last one: 1
    // after a post, then 0 if asked again at once.
    static quint64 appliesSent() { return TTransportTally::Take()[kApplyPath].calls; }
    TClientDataSet *client() const { return qobject_cast<TClientDataSet *>(relation()); }
    // Counted from zero while RecNo counts from one, so record 3 is grid row 2.
    int gridRow() const { return window()->DBGFrm->currentIndex().row(); }
};

TEST_F(Refusal, DuplicateKeyStaysAsTypedThenTheCorrectionIsSavedOnceAndTheNextRecordToo)
{
    const int count = relation()->RecordCount();
    insertRelation(kFirstContract, 5);
    // Read while the insert is open, as the place to which the refusal must return the row.
    const int insertedAt = relation()->InsertPosition();
    click(nbPost);
    EXPECT_EQ(shownMessages(), QStringList{kDuplicateKey});
    EXPECT_EQ(appliesSent(), 1u);

    // Still being inserted as typed, under the cursor, and out of the change log.
    ASSERT_EQ(relation()->State(), dsInsert);
    EXPECT_EQ(relation()->InsertPosition(), insertedAt);
    EXPECT_EQ(gridRow(), insertedAt);
    EXPECT_EQ(window()->DBENroCont->text().trimmed(), kFirstContract);
    EXPECT_EQ(value("COD_CADO").toInt(), 5);
    EXPECT_EQ(value("ACT_ESTA").toString(), QStringLiteral("A"));
    // The refused insert must not stay pending, or the next save would send it again.
    EXPECT_EQ(client()->ChangeCount(), 0);
    EXPECT_EQ(serverRow(1, demo::kEmployeeWithContracts, kFirstContract).value("COD_CADO"),
              QVariant(demo::kCategory));

    // Only the contract is typed again. The category 5 from before the refusal has to survive and
    // reach the server with it.
    clearAndType(window()->DBENroCont, kSecondContract);
    click(nbPost);
    EXPECT_TRUE(shownMessages().isEmpty());
    // One again and not two, because the earlier call emptied the tally: the correction goes out
    // in a single send.
    EXPECT_EQ(appliesSent(), 1u);
    EXPECT_EQ(relation()->State(), dsBrowse);
    EXPECT_EQ(relation()->RecordCount(), count + 1);
    EXPECT_EQ(client()->ChangeCount(), 0);
    EXPECT_EQ(serverRow(1, demo::kEmployeeWithContracts, kSecondContract).value("COD_CADO"),
              QVariant(5));

    // Another record's save is not held back by the earlier refusal.
    ASSERT_TRUE(locate(demo::kEmployeeWithContracts, kFirstContract));
    clearAndType(window()->DBECodCado, QStringLiteral("8"));
    click(nbPost);
    EXPECT_TRUE(shownMessages().isEmpty());
    EXPECT_EQ(appliesSent(), 1u);
    EXPECT_EQ(serverRow(1, demo::kEmployeeWithContracts, kFirstContract).value("COD_CADO"),
              QVariant(8));
}

TEST_F(Refusal, CancelAfterARefusedInsertLeavesTheServersRecords)
{
    const int count = relation()->RecordCount();
    insertRelation(kFirstContract, 5);
    click(nbPost);
    EXPECT_EQ(shownMessages(), QStringList{kDuplicateKey});
    click(nbCancel);
    EXPECT_EQ(relation()->State(), dsBrowse);
    // The refused row is gone from the window too, so the count is the one from before the insert.
    EXPECT_EQ(relation()->RecordCount(), count);
    EXPECT_EQ(client()->ChangeCount(), 0);
    ASSERT_TRUE(locate(demo::kEmployeeWithContracts, kFirstContract));
    EXPECT_EQ(value("COD_CADO").toInt(), demo::kCategory);
}

TEST_F(Refusal, ConflictingEditStaysAsTypedAndCancelReadsTheServersValues)
{
    ASSERT_TRUE(locate(demo::kEmployeeWithContracts, kFirstContract));
    const int recNo = relation()->RecNo();
    // The other user changes ACT_USUA while the clerk edits COD_CADO. The post is refused all the
    // same, so a conflict does not need both to touch the same column.
    changeOnServer(demo::kEmployeeWithContracts, kFirstContract, "ACT_USUA",
                   QStringLiteral("OTRO"));
    clearAndType(window()->DBECodCado, QStringLiteral("5"));
    click(nbPost);
    EXPECT_EQ(shownMessages(), QStringList{kConflict});
    ASSERT_EQ(relation()->State(), dsEdit);
    EXPECT_EQ(relation()->RecNo(), recNo);
    EXPECT_EQ(gridRow(), recNo - 1);
    EXPECT_EQ(window()->DBECodCado->text(), QStringLiteral("5"));
    // The stamp of the clerk's edit stays along with the typed value; the refusal undoes neither.
    EXPECT_EQ(value("ACT_ESTA").toString(), QStringLiteral("M"));
    EXPECT_EQ(client()->ChangeCount(), 0);

    click(nbCancel);
    EXPECT_EQ(relation()->State(), dsBrowse);
    EXPECT_EQ(relation()->FieldByName(QStringLiteral("NRO_CONT"))->AsString().trimmed(),
              kFirstContract);
    // The window had not read OTRO before the edit, so cancelling must fetch the server's present
    // row rather than restore the old copy.
    EXPECT_EQ(relation()->FieldByName(QStringLiteral("ACT_USUA"))->AsString().trimmed(),
              QStringLiteral("OTRO"));
    EXPECT_EQ(value("COD_CADO").toInt(), demo::kCategory);
}

TEST_F(Refusal, RefusedDeleteShowsTheRecordUnderTheCursorAndBlocksNoOtherSave)
{
    ASSERT_TRUE(locate(demo::kEmployeeWithContracts, kFirstContract));
    const int count = relation()->RecordCount();
    const int recNo = relation()->RecNo();
    changeOnServer(demo::kEmployeeWithContracts, kFirstContract, "ACT_USUA",
                   QStringLiteral("OTRO"));
    QueueMessageAnswer(QMessageBox::Ok);
    click(nbDelete);
    // Removes the delete question, which was answered from the queue. The conflict message is kept
    // apart and is read through shownMessages() on the next line.
    TakeAnsweredMessages();
    EXPECT_EQ(shownMessages(), QStringList{kConflict});
    EXPECT_EQ(relation()->RecordCount(), count);
    EXPECT_EQ(relation()->RecNo(), recNo);
    EXPECT_EQ(gridRow(), recNo - 1);
    EXPECT_EQ(relation()->FieldByName(QStringLiteral("NRO_CONT"))->AsString().trimmed(),
              kFirstContract);
    EXPECT_EQ(client()->ChangeCount(), 0);
    EXPECT_FALSE(serverRow(1, demo::kEmployeeWithContracts, kFirstContract).isEmpty());

    // Another relation of company 1.
    relation()->First();
    // Passes over other companies, because serverRow() is asked for company 1 below, and over the
    // demo employee, whose row was just changed on the server.
    while (!relation()->Eof() && (value("COD_EMPR").toInt() != 1 ||
                                  value("COD_EMPL").toDouble() == demo::kEmployeeWithContracts))
        relation()->Next();
    // Reaching the end means no such relation exists, and the keys read below would belong to the
    // wrong record.
    ASSERT_FALSE(relation()->Eof());
    const double employee = value("COD_EMPL").toDouble();
    const QString contract = value("NRO_CONT").toString().trimmed();
    clearAndType(window()->DBECodCado, QStringLiteral("8"));
    click(nbPost);
    EXPECT_TRUE(shownMessages().isEmpty());
    EXPECT_EQ(serverRow(1, employee, contract).value("COD_CADO"), QVariant(8));
}

} // namespace
