#include "DataSetFixture.h"

#include "platform/app/Exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace {

// Walks the dataset with its own cursor, so the current record is lost. Tests that go on to look
// at one record must call SetRecNo again.
std::vector<double> employees(RecordDataSet &data)
{
    std::vector<double> result;
    for (data.dataSet->First(); !data.dataSet->Eof(); data.dataSet->Next())
        result.push_back(data.codEmpl->AsFloat());
    return result;
}

class ChangeLog : public ::testing::Test
{
protected:
    // Record n gets employee n and category n for 1 to 4, which is where the expected numbers
    // below come from.
    void SetUp() override { data.openMany(4); }

    // Changes the category of record 2, which the server gave as 2, and leaves the cursor on that
    // record.
    void modifySecond(int category)
    {
        data.dataSet->SetRecNo(2);
        data.dataSet->Edit();
        data.codCado->SetAsInteger(category);
        data.dataSet->Post();
    }
    // Insert places the new record before the current one, so First makes it record 1. The three
    // values set are the required fields, without which Post throws.
    void insertFirst(double employee)
    {
        data.dataSet->First();
        data.dataSet->Insert();
        data.codEmpr->SetAsInteger(1);
        data.codEmpl->SetAsFloat(employee);
        data.nroCont->SetAsString(QStringLiteral("N"));
        data.dataSet->Post();
    }
    RecordDataSet data;
};

TEST_F(ChangeLog, CountsEachChangedRecordOnce)
{
    EXPECT_EQ(data.dataSet->ChangeCount(), 0);
    modifySecond(7);
    modifySecond(8);
    // The second edit joins the first, since the log counts records and not posts.
    EXPECT_EQ(data.dataSet->ChangeCount(), 1);
    EXPECT_EQ(data.dataSet->UpdateStatus(), usModified);
    insertFirst(100);
    EXPECT_EQ(data.dataSet->UpdateStatus(), usInserted);
    data.dataSet->Last();
    data.dataSet->Delete();
    // One modified, one inserted and one deleted record.
    EXPECT_EQ(data.dataSet->ChangeCount(), 3);
    // An inserted record deleted again leaves no trace.
    data.dataSet->First();
    data.dataSet->Delete();
    EXPECT_EQ(data.dataSet->ChangeCount(), 2);
}

TEST_F(ChangeLog, OldValueIsTheServersValue)
{
    modifySecond(7);
    EXPECT_EQ(data.codCado->AsInteger(), 7);
    // OldValue still gives the 2 that came in the packet, even after the edit was posted.
    EXPECT_EQ(data.codCado->OldValue().toInt(), 2);
}

TEST_F(ChangeLog, CancelUpdatesRestoresTheServersRecordsInOrder)
{
    modifySecond(7);
    insertFirst(100);
    // With 100 in front the order is 100, 1, 2, 3, 4, so record 4 is employee 3.
    data.dataSet->SetRecNo(4);
    data.dataSet->Delete();
    EXPECT_EQ(employees(data), (std::vector<double>{100, 1, 2, 4}));
    data.dataSet->CancelUpdates();
    EXPECT_EQ(data.dataSet->ChangeCount(), 0);
    EXPECT_EQ(employees(data), (std::vector<double>{1, 2, 3, 4}));
    data.dataSet->SetRecNo(2);
    EXPECT_EQ(data.codCado->AsInteger(), 2);
}

TEST_F(ChangeLog, RevertRecordUndoesOnlyTheCurrentRecord)
{
    modifySecond(7);
    data.dataSet->SetRecNo(3);
    data.dataSet->Edit();
    data.codCado->SetAsInteger(9);
    data.dataSet->Post();
    // Record 3 goes back to category 3, while the change to record 2 stays logged.
    data.dataSet->RevertRecord();
    EXPECT_EQ(data.codCado->AsInteger(), 3);
    EXPECT_EQ(data.dataSet->ChangeCount(), 1);
    data.dataSet->SetRecNo(2);
    EXPECT_EQ(data.codCado->AsInteger(), 7);
}

TEST_F(ChangeLog, RefreshRefusesWhileChangesAreUnapplied)
{
    modifySecond(7);
    // Reloading would discard the logged edit, so Refresh throws and the log stays as it was.
    EXPECT_THROW(data.dataSet->Refresh(), Exception);
    EXPECT_EQ(data.dataSet->ChangeCount(), 1);
}

TEST_F(ChangeLog, ApplyWithoutAProviderRefusesAndKeepsTheLog)
{
    modifySecond(7);
    // The plain fixture sets neither a provider name nor a server, so there is nowhere to send the
    // delta. The failure must not lose the change.
    EXPECT_THROW(data.dataSet->ApplyUpdates(0), Exception);
    EXPECT_EQ(data.dataSet->ChangeCount(), 1);
}

TEST_F(ChangeLog, CloseForgetsTheLog)
{
    modifySecond(7);
    data.dataSet->Close();
    EXPECT_EQ(data.dataSet->ChangeCount(), 0);
}

// A server that refuses every change it is sent.
class RefusingServer : public TCustomRemoteServer
{
public:
    nlohmann::json GetRecords(const QString &, const nlohmann::json &) override { return {}; }
    nlohmann::json ApplyUpdates(const QString &, const nlohmann::json &request) override
    {
        lastDelta = request["delta"].size();
        nlohmann::json errors = nlohmann::json::array();
        // Each error carries the index of its change in the delta, which ties the refusal to a
        // record.
        for (size_t i = 0; i < request["delta"].size(); ++i)
            errors.push_back(
                {{"index", i}, {"message", "Ya existe un registro con la misma llave."}});
        // The count equals the size of the delta, so a single change makes ApplyUpdates return 1.
        return {{"errorCount", errors.size()}, {"errors", errors}, {"applied", true}};
    }
    size_t lastDelta = 0;
};

// The log's dataset applying to a test server of the relation's provider.
template <class Server> class OnServer : public ChangeLog
{
protected:
    void SetUp() override
    {
        // The override replaces the base SetUp, so it is called here to open the four records
        // before the server is attached.
        ChangeLog::SetUp();
        data.dataSet->SetProviderName(QStringLiteral("DtsPNmDrdoc"));
        data.dataSet->SetRemoteServer(&server);
    }
    Server server;
};

// A server that answers every change: another user deleted its row meanwhile.
class DeletedMeanwhileServer : public TCustomRemoteServer
{
public:
    nlohmann::json GetRecords(const QString &, const nlohmann::json &) override { return {}; }
    nlohmann::json ApplyUpdates(const QString &, const nlohmann::json &request) override
    {
        nlohmann::json errors = nlohmann::json::array();
        for (size_t i = 0; i < request["delta"].size(); ++i)
            errors.push_back({{"index", i},
                              {"code", "deleted"},
                              {"message", "El registro fue eliminado por otro usuario."}});
        return {{"errorCount", errors.size()}, {"errors", errors}, {"applied", true}};
    }
};

using DeletedMeanwhile = OnServer<DeletedMeanwhileServer>;

TEST_F(DeletedMeanwhile, TheEditIsGivenUpAndTheRecordLeavesOnceTheMessageIsShown)
{
    modifySecond(7); // posted: in the log, sent by ApplyEachChange
    std::function<void()> afterShown;
    try {
        data.dataSet->ApplyEachChange();
        ADD_FAILURE() << "the refusal was not raised";
    } catch (const Exception &refusal) {
        EXPECT_EQ(refusal.Message(), QStringLiteral("El registro fue eliminado por otro usuario."));
        afterShown = refusal.AfterShown();
    }
    ASSERT_TRUE(afterShown);
    // Until the clerk has read it, the record shows as it was read, out of the log, not in edit.
    EXPECT_EQ(data.dataSet->State(), dsBrowse);
    EXPECT_EQ(data.dataSet->ChangeCount(), 0);
    EXPECT_EQ(data.dataSet->RecNo(), 2);
    EXPECT_EQ(data.codCado->AsInteger(), 2);
    EXPECT_EQ(data.dataSet->ApplyErrors().value(0).code, TApplyError::kDeleted);

    afterShown();
    EXPECT_EQ(employees(data), (std::vector<double>{1, 3, 4}));
    EXPECT_EQ(data.dataSet->ChangeCount(), 0);
    afterShown(); // a second run finds nothing more to drop
    EXPECT_EQ(employees(data), (std::vector<double>{1, 3, 4}));
}

TEST_F(DeletedMeanwhile, ACursorOnAnotherRecordStaysThere)
{
    modifySecond(7);
    std::function<void()> afterShown;
    try {
        data.dataSet->ApplyEachChange();
    } catch (const Exception &refusal) {
        afterShown = refusal.AfterShown();
    }
    ASSERT_TRUE(afterShown);
    data.dataSet->SetRecNo(4);
    afterShown();
    EXPECT_EQ(data.codEmpl->AsFloat(), 4) << "the cursor stays on its record";
    EXPECT_EQ(data.dataSet->RecordCount(), 3);
}

class TakeBack : public OnServer<RefusingServer>
{
protected:
    // Expects exactly one change in the log, since the result must be 1. The -1 sets no limit on
    // errors.
    void applyRefused()
    {
        EXPECT_EQ(data.dataSet->ApplyUpdates(-1), 1);
        data.dataSet->TakeBackRefused();
    }
};

TEST_F(TakeBack, ARefusedInsertIsBeingInsertedAgainAsTypedAtItsPlace)
{
    data.dataSet->SetRecNo(3);
    data.dataSet->Insert();
    data.codEmpr->SetAsInteger(1);
    data.codEmpl->SetAsFloat(9);
    data.nroCont->SetAsString(QStringLiteral("N"));
    data.dataSet->Post();
    applyRefused();
    EXPECT_EQ(data.dataSet->State(), dsInsert);
    // Inserting before record 3 puts the new one at index 2, as InsertPosition counts from zero.
    EXPECT_EQ(data.dataSet->InsertPosition(), 2);
    EXPECT_EQ(data.codEmpl->AsFloat(), 9);
    // The insert is pending again, so it counts neither as a logged change nor as a record until
    // it is posted.
    EXPECT_EQ(data.dataSet->ChangeCount(), 0);
    EXPECT_EQ(data.dataSet->RecordCount(), 4);
    data.dataSet->Cancel();
    EXPECT_EQ(employees(data), (std::vector<double>{1, 2, 3, 4}));
}

TEST_F(TakeBack, ARefusedEditIsEditedAgainAndCancelGivesTheServersValues)
{
    modifySecond(7);
    applyRefused();
    EXPECT_EQ(data.dataSet->State(), dsEdit);
    EXPECT_EQ(data.dataSet->RecNo(), 2);
    EXPECT_EQ(data.codCado->AsInteger(), 7);
    EXPECT_EQ(data.dataSet->ChangeCount(), 0);
    // The typed 7 survives the refusal only as an open edit. Cancel drops it and shows the
    // server's 2.
    data.dataSet->Cancel();
    EXPECT_EQ(data.codCado->AsInteger(), 2);
}

TEST_F(TakeBack, ARefusedDeletionShowsTheRecordAgainUnderTheCursor)
{
    data.dataSet->SetRecNo(3);
    data.dataSet->Delete();
    applyRefused();
    EXPECT_EQ(data.dataSet->State(), dsBrowse);
    EXPECT_EQ(data.dataSet->RecordCount(), 4);
    EXPECT_EQ(data.dataSet->RecNo(), 3);
    EXPECT_EQ(data.codEmpl->AsFloat(), 3);
    EXPECT_EQ(data.dataSet->ChangeCount(), 0);
}

TEST_F(TakeBack, TheCorrectedRecordGoesAloneNotAfterItsRefusal)
{
    modifySecond(7);
    applyRefused();
    data.codCado->SetAsInteger(8);
    data.dataSet->Post();
    EXPECT_EQ(data.dataSet->ChangeCount(), 1);
    data.dataSet->ApplyUpdates(-1);
    // A refused change left in the log would make this 2, with the old value sent ahead of the
    // corrected one.
    EXPECT_EQ(server.lastDelta, 1u);
    data.dataSet->TakeBackRefused();
}

// A server that takes every change, and lets the clerk act while the apply is under way.
class AcceptingServer : public TCustomRemoteServer
{
public:
    nlohmann::json GetRecords(const QString &, const nlohmann::json &) override { return {}; }
    nlohmann::json ApplyUpdates(const QString &, const nlohmann::json &request) override
    {
        deltas.push_back(request["delta"]);
        // The action is taken out before it is called, so it runs during the first apply only and
        // a second apply goes undisturbed.
        if (meanwhile)
            std::exchange(meanwhile, nullptr)();
        return {{"errorCount", 0}, {"applied", true}};
    }
    std::vector<nlohmann::json> deltas;
    std::function<void()> meanwhile;
};

class ChangedDuringApply : public OnServer<AcceptingServer>
{
protected:
    // What the clerk does while the apply is under way, with the views asking for the count.
    void meanwhile(const std::function<void()> &action)
    {
        // The action is copied into the lambda because it runs later, inside ApplyUpdates, when
        // the temporary passed in is gone.
        server.meanwhile = [this, action] {
            action();
            // While the apply is running neither the changes on their way nor the one just made
            // may show in the count.
            EXPECT_EQ(data.dataSet->ChangeCount(), 0);
        };
    }
};

TEST_F(ChangedDuringApply, AnAppliedDeletionLeavesTheRecords)
{
    data.dataSet->SetRecNo(3);
    data.dataSet->Delete();
    EXPECT_EQ(data.dataSet->ApplyUpdates(-1), 0);
    EXPECT_EQ(data.dataSet->ChangeCount(), 0);
    // Employee 4 has moved up into the deleted record's place.
    EXPECT_EQ(data.dataSet->RecNo(), 3);
    EXPECT_EQ(employees(data), (std::vector<double>{1, 2, 4}));
}

TEST_F(ChangedDuringApply, AnEditRevertedMeanwhileIsAChangeFromWhatTheServerTook)
{
    modifySecond(7);
    // The dataset goes back to category 2 while the server is taking 7. Both sides then differ, so
    // the revert itself becomes a change from 7 to 2 for the next apply.
    meanwhile([this] { data.dataSet->RevertRecord(); });
    EXPECT_EQ(data.dataSet->ApplyUpdates(-1), 0);
    EXPECT_EQ(data.dataSet->ChangeCount(), 1);
    EXPECT_EQ(data.dataSet->ApplyUpdates(-1), 0);
    ASSERT_EQ(server.deltas.size(), 2u);
    const nlohmann::json &second = server.deltas[1].at(0);
    EXPECT_EQ(second["op"], "modify");
    EXPECT_EQ(second["old"]["COD_CADO"], 7);
    EXPECT_EQ(second["new"]["COD_CADO"], 2);
    EXPECT_EQ(data.dataSet->ChangeCount(), 0);
}

TEST_F(ChangedDuringApply, AnInsertDeletedMeanwhileIsADeletionStillToSend)
{
    insertFirst(100);
    // Deleting an unsent insert leaves no trace, but this one has already gone to the server, so a
    // deletion must follow it.
    meanwhile([this] {
        data.dataSet->First();
        data.dataSet->Delete();
    });
    EXPECT_EQ(data.dataSet->ApplyUpdates(-1), 0);
    EXPECT_EQ(data.dataSet->ChangeCount(), 1);
    EXPECT_EQ(employees(data), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(data.dataSet->ApplyUpdates(-1), 0);
    ASSERT_EQ(server.deltas.size(), 2u);
    EXPECT_EQ(server.deltas[1].at(0)["op"], "delete");
    EXPECT_EQ(server.deltas[1].at(0)["old"]["COD_EMPL"], 100);
    EXPECT_EQ(data.dataSet->ChangeCount(), 0);
}

} // namespace
