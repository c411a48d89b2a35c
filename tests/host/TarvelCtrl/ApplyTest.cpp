/*
 * Edits are posted to a client dataset's change log, sent with ApplyUpdates, and then read back
 * through a newly opened dataset to see what the server really holds. ApplyUpdates returns the
 * number of errors; accepted changes leave the log, while refused or undelivered ones stay there
 * for another attempt. The parameterized tests run over both the in-process and the HTTP
 * transport. The restart test stands apart with an HTTP server of its own, because it stops that
 * server halfway.
 */
#include "ServerFixture.h"

#include "appserver/DemoData.h"
#include "platform/data/Field.h"
#include "tests/support/TestDatabase.h"

#include <QFile>

#include <gtest/gtest.h>

namespace demo = tarvel::appserver::demo;

namespace {

class Apply : public RemoteTest
{
protected:
    // A null connection means the fixture's own. Each call builds another dataset, so a second
    // call shows the stored rows and not the pending edits of the first.
    std::unique_ptr<SClientDataSet> relations(SDCOMConnection *c = nullptr)
    {
        return relationsOf(c ? c : connection.get(), demo::kEmployeeWithContracts);
    }

    // Record numbers start at 1. The call leaves the cursor on the edited record, and Post only
    // adds to the local log: nothing is sent before ApplyUpdates.
    static void setCategory(SClientDataSet &ds, int recNo, const QVariant &category)
    {
        ds.SetRecNo(recNo);
        ds.Edit();
        ds.FieldByName(QStringLiteral("COD_CADO"))->SetValue(category);
        ds.Post();
    }

    // A relation of an employee that has a contract and no relation yet.
    void appendRelation(SClientDataSet &ds, const QString &contract)
    {
        // A contract that already has a relation is accepted here, since Post does not ask the
        // server; the duplicate key comes to light only in ApplyUpdates.
        ds.Append();
        ds.FieldByName(QStringLiteral("COD_EMPR"))->SetAsInteger(demo::kCompany);
        ds.FieldByName(QStringLiteral("COD_EMPL"))->SetAsFloat(demo::kEmployeeWithContracts);
        ds.FieldByName(QStringLiteral("NRO_CONT"))->SetAsString(contract);
        ds.FieldByName(QStringLiteral("ACT_USUA"))->SetAsString(QStringLiteral("DEMO"));
        ds.Post();
    }
};

TEST_P(Apply, AppliedChangesReachTheServerAndLeaveTheLog)
{
    auto ds = relations();
    ASSERT_EQ(ds->RecordCount(), 2);
    // Record 2 starts without a category, so the value read back below can only come from this
    // apply.
    setCategory(*ds, 2, demo::kCategory);
    EXPECT_EQ(ds->ChangeCount(), 1);
    EXPECT_EQ(ds->ApplyUpdates(0), 0);
    EXPECT_EQ(ds->ChangeCount(), 0);
    auto check = relations();
    check->SetRecNo(2);
    EXPECT_EQ(check->FieldByName(QStringLiteral("COD_CADO"))->AsInteger(), demo::kCategory);
}

// A storage fault is no refusal of the record: the clerk reads the server's Spanish message and
// the change stays in the log, to be posted again once the database is back.
TEST_P(Apply, AStorageFaultShowsTheServersMessageAndKeepsTheChange)
{
    auto ds = relations();
    ASSERT_EQ(ds->RecordCount(), 2);
    setCategory(*ds, 2, demo::kCategory);
    // The file goes after the rows were read and before the apply, so the write alone meets the
    // fault.
    ASSERT_TRUE(QFile::remove(server->databaseFile()));
    // Stays empty if nothing is thrown, and then the check of the message fails too.
    QString message;
    try {
        ds->ApplyUpdates(0);
    } catch (const EConnectionLost &) {
        // Caught ahead of Exception so that a storage fault reported as a lost connection fails
        // the test under a clear text.
        message = QStringLiteral("a lost connection");
    } catch (const Exception &refused) {
        message = refused.Message();
    }
    EXPECT_TRUE(message.startsWith(
        QStringLiteral("El archivo de la base de datos fue movido, borrado o reemplazado")))
        << message.toStdString();
    EXPECT_EQ(ds->ChangeCount(), 1);
    EXPECT_FALSE(QFile::exists(server->databaseFile())) << "no empty database in its place";
}

TEST_P(Apply, NamesInTheCodePageRoundTrip)
{
    const QString names[] = {QStringLiteral("Núñez"), QStringLiteral("“Chelo” Œ"),
                             QStringLiteral("€"), QStringLiteral("Erdős")};
    // The code page has the curly quotes, Œ and €, but no ő, which is stored as a question mark.
    // The contracts are therefore created under these converted names, and the relation appended
    // as Erdős has to match the contract Erd?s.
    const QString expected[] = {QStringLiteral("Núñez"), QStringLiteral("“Chelo” Œ"),
                                QStringLiteral("€"), QStringLiteral("Erd?s")};
    for (const QString &name : expected)
        addContract(server->databaseFile(), demo::kCompany, demo::kEmployeeWithContracts, name);
    auto ds = relations();
    for (const QString &name : names)
        appendRelation(*ds, name);
    ASSERT_EQ(ds->ApplyUpdates(0), 0);
    auto check = relations();
    QStringList read;
    for (check->First(); !check->Eof(); check->Next())
        read << check->FieldByName(QStringLiteral("NRO_CONT"))->AsString();
    // NRO_CONT comes back padded with blanks to 12 characters: € is read as itself and 11 blanks,
    // so the expected name is padded before the search.
    for (const QString &name : expected)
        EXPECT_TRUE(read.contains(name.leftJustified(12))) << name.toStdString();
}

TEST_P(Apply, MaxErrorsZeroAbortsTheWholeApplyAndKeepsTheLog)
{
    auto ds = relations();
    setCategory(*ds, 2, demo::kCategory);
    appendRelation(*ds, QString::fromLatin1(demo::kFirstContract)); // the key exists already
    EXPECT_EQ(ds->ChangeCount(), 2);
    EXPECT_GE(ds->ApplyUpdates(0), 1);
    // The valid change to record 2 is held back together with the refused insert: with a limit of
    // 0 errors it is all or nothing, and both remain to be applied again.
    EXPECT_EQ(ds->ChangeCount(), 2);
    EXPECT_FALSE(ds->ApplyErrors().isEmpty());
    auto check = relations();
    check->SetRecNo(2);
    EXPECT_TRUE(check->FieldByName(QStringLiteral("COD_CADO"))->IsNull()); // nothing written
}

TEST_P(Apply, MaxErrorsMinusOneWritesTheGoodRowsAndKeepsTheRefusedOnes)
{
    auto ds = relations();
    setCategory(*ds, 2, demo::kCategory);
    appendRelation(*ds, QString::fromLatin1(demo::kFirstContract));
    // With -1 an error does not stop the rest. Of the two changes the category is written and
    // leaves the log, and the duplicate insert is the one error and the one change left.
    EXPECT_EQ(ds->ApplyUpdates(-1), 1);
    EXPECT_EQ(ds->ChangeCount(), 1);
    ASSERT_EQ(ds->ApplyErrors().size(), 1);
    EXPECT_EQ(ds->ApplyErrors()[0].kind, usInserted);
    // The error carries a bookmark into this same dataset, so the refused record can be found
    // again while it is still in the log.
    ds->GotoBookmark(ds->ApplyErrors()[0].record);
    EXPECT_EQ(ds->UpdateStatus(), usInserted);
    auto check = relations();
    check->SetRecNo(2);
    EXPECT_EQ(check->FieldByName(QStringLiteral("COD_CADO"))->AsInteger(), demo::kCategory);
}

TEST_P(Apply, TheSecondOfTwoEditorsIsToldAndOverwritesNothing)
{
    auto other = server->connect();
    auto first = relations();
    // Both datasets must be open before the first apply; opened later, the second would already
    // hold the new value and there would be no conflict.
    auto second = relations(other.get());
    setCategory(*first, 1, 1);
    ASSERT_EQ(first->ApplyUpdates(0), 0);

    // This edit still carries kCategory as its old value, while the server now holds 1. The
    // mismatch gets it refused, and the 2 is never written.
    setCategory(*second, 1, 2);
    EXPECT_EQ(second->ApplyUpdates(0), 1);
    ASSERT_EQ(second->ApplyErrors().size(), 1);
    EXPECT_FALSE(second->ApplyErrors()[0].message.isEmpty());
    EXPECT_EQ(second->ChangeCount(), 1);

    auto check = relations();
    EXPECT_EQ(check->FieldByName(QStringLiteral("COD_CADO"))->AsInteger(), 1);

    // Cancelling goes back to the values read when this dataset was opened, hence kCategory and
    // not 1. Only the Refresh after it fetches what the first editor stored.
    second->CancelUpdates();
    EXPECT_EQ(second->ChangeCount(), 0);
    EXPECT_EQ(second->FieldByName(QStringLiteral("COD_CADO"))->AsInteger(), demo::kCategory);
    second->Refresh();
    EXPECT_EQ(second->FieldByName(QStringLiteral("COD_CADO"))->AsInteger(), 1);
}

TEST_P(Apply, AnUnchangedRowWithoutCategoryDoesNotConflict)
{
    auto ds = relations();
    // Record 2 is chosen for its null category. In SQL a comparison with NULL by = is never true,
    // so an old value checked that way would miss the row and report a conflict that does not
    // exist.
    ds->SetRecNo(2);
    ASSERT_TRUE(ds->FieldByName(QStringLiteral("COD_CADO"))->IsNull());
    ds->Edit();
    ds->FieldByName(QStringLiteral("ACT_ESTA"))->SetAsString(QStringLiteral("M"));
    ds->Post();
    EXPECT_EQ(ds->ApplyUpdates(0), 0);
    // The cursor is still on the same record, so the delete puts the null through the check again;
    // of the 2 relations 1 is left.
    ds->Delete();
    EXPECT_EQ(ds->ApplyUpdates(0), 0);
    EXPECT_EQ(relations()->RecordCount(), 1);
}

TEST_P(Apply, RevertRecordAfterARefusalShowsTheServersValues)
{
    auto ds = relations();
    appendRelation(*ds, QString::fromLatin1(demo::kFirstContract));
    EXPECT_EQ(ds->ApplyUpdates(-1), 1);
    ds->GotoBookmark(ds->ApplyErrors()[0].record);
    // Works on the current record, so the bookmark has to be visited first. A refused insert has
    // no stored values to return to: the record itself disappears, and the count goes from 3 back
    // to 2.
    ds->RevertRecord();
    EXPECT_EQ(ds->ChangeCount(), 0);
    EXPECT_EQ(ds->RecordCount(), 2);
}

TEST_P(Apply, SixteenBitOverflowNeverReachesTheServer)
{
    auto ds = relations();
    ds->Edit();
    // A signed 16-bit field ends at 32767, so 40000 is refused by the setter, before Post could
    // put it in the log.
    EXPECT_THROW(ds->FieldByName(QStringLiteral("COD_CADO"))->SetAsInteger(40000), Exception);
    ds->Cancel();
    EXPECT_EQ(ds->ChangeCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, Apply,
                         ::testing::Values(Transport::InProcess, Transport::Http), transportName);

TEST(ApplyAcrossARestart, ChangesStayInTheLogAndAreAppliedOnceUnderTheSameIdentifier)
{
    ServerFixture server(Transport::Http);
    addContract(server.databaseFile(), demo::kCompany, demo::kEmployeeWithContracts,
                QStringLiteral("R-1"));
    auto connection = server.connect();
    auto ds = relationsOf(connection.get(), demo::kEmployeeWithContracts);
    ds->Append();
    ds->FieldByName(QStringLiteral("COD_EMPR"))->SetAsInteger(demo::kCompany);
    ds->FieldByName(QStringLiteral("COD_EMPL"))->SetAsFloat(demo::kEmployeeWithContracts);
    ds->FieldByName(QStringLiteral("NRO_CONT"))->SetAsString(QStringLiteral("R-1"));
    ds->FieldByName(QStringLiteral("ACT_USUA"))->SetAsString(QStringLiteral("DEMO"));
    ds->Post();

    server.stopServer();
    EXPECT_THROW(ds->ApplyUpdates(0), EConnectionLost);
    EXPECT_EQ(ds->ChangeCount(), 1);
    // After a lost connection the client cannot tell whether its changes arrived. The retry
    // therefore keeps the identifier of the first attempt; under a new one, a repeat would look
    // like a different set of changes.
    const QString applyId = ds->PendingApplyId();
    EXPECT_FALSE(applyId.isEmpty());
    EXPECT_THROW(ds->ApplyUpdates(0), EConnectionLost);
    EXPECT_EQ(ds->PendingApplyId(), applyId);

    server.restartServer();
    // The same dataset and connection go on after the restart, with no new Login in between.
    EXPECT_EQ(ds->ApplyUpdates(0), 0);
    EXPECT_EQ(ds->ChangeCount(), 0);
    EXPECT_TRUE(ds->PendingApplyId().isEmpty());
    auto check = relationsOf(connection.get(), demo::kEmployeeWithContracts);
    // The 2 relations of the demo data and the new one: the three attempts have added a single
    // row.
    EXPECT_EQ(check->RecordCount(), 3);
    EXPECT_TRUE(check->Locate(QStringLiteral("NRO_CONT"), QStringLiteral("R-1")));
}

} // namespace
