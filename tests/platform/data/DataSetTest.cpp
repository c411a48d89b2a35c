#include "DataSetFixture.h"

#include "platform/app/Exception.h"
#include "platform/data/DataSource.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Sets every handler listed, replacing whatever was there. They hold the log by reference, so it
// must outlive any later action on the dataset.
void recordEvents(TDataSet &ds, Log &log)
{
    auto note = [&log](const char *name) {
        return [&log, name](TDataSet *) {
            log.push_back(name);
        };
    };
    ds.BeforeOpen = note("BeforeOpen");
    ds.AfterOpen = note("AfterOpen");
    ds.BeforeClose = note("BeforeClose");
    ds.AfterClose = note("AfterClose");
    ds.BeforeInsert = note("BeforeInsert");
    ds.AfterInsert = note("AfterInsert");
    ds.OnNewRecord = note("OnNewRecord");
    ds.BeforeEdit = note("BeforeEdit");
    ds.AfterEdit = note("AfterEdit");
    ds.BeforePost = note("BeforePost");
    ds.AfterPost = note("AfterPost");
    ds.BeforeCancel = note("BeforeCancel");
    ds.AfterCancel = note("AfterCancel");
    ds.BeforeDelete = note("BeforeDelete");
    ds.AfterDelete = note("AfterDelete");
    ds.BeforeScroll = note("BeforeScroll");
    ds.AfterScroll = note("AfterScroll");
}

// One row of the event table. An expected log that is empty means the action must fire nothing.
struct EventCase
{
    const char *name;
    int rows;                                     // rows the dataset opens with
    std::function<void(RecordDataSet &)> prepare; // before the log starts
    std::function<void(RecordDataSet &)> action;
    Log expected;
};

class EventOrder : public ::testing::TestWithParam<EventCase>
{};

TEST_P(EventOrder, FiresTheEventsInOrder)
{
    const EventCase &c = GetParam();
    RecordDataSet data;
    Log log;
    // With -1 the dataset stays closed so that the action can open it, while 0 opens it with no
    // records.
    if (c.rows >= 0)
        data.openMany(c.rows);
    // A null entry in the table makes an empty function, which tests as false.
    if (c.prepare)
        c.prepare(data);
    // Attached only now, so the events of opening and preparing stay out of the log.
    recordEvents(*data.dataSet, log);
    c.action(data);
    EXPECT_EQ(log, c.expected) << c.name;
}

// Opening an empty dataset fires no AfterScroll, as there is no record to arrive at. Edit with no
// records turns into an insert and so fires the insert events. Moving away posts a record that was
// changed, but cancels an insert in which nothing was typed.
const EventCase eventCases[] = {
    {"open",
     -1,
     nullptr,
     [](RecordDataSet &d) { d.openMany(3); },
     {"BeforeOpen", "AfterOpen", "AfterScroll"}},
    {"open empty",
     -1,
     nullptr,
     [](RecordDataSet &d) { d.openMany(0); },
     {"BeforeOpen", "AfterOpen"}},
    {"close",
     2,
     nullptr,
     [](RecordDataSet &d) { d.dataSet->Close(); },
     {"BeforeClose", "AfterClose"}},
    {"insert",
     2,
     nullptr,
     [](RecordDataSet &d) { d.dataSet->Insert(); },
     {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}},
    {"append",
     2,
     nullptr,
     [](RecordDataSet &d) { d.dataSet->Append(); },
     {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}},
    {"edit an existing record",
     2,
     nullptr,
     [](RecordDataSet &d) { d.dataSet->Edit(); },
     {"BeforeEdit", "AfterEdit"}},
    {"edit on an empty dataset inserts",
     0,
     nullptr,
     [](RecordDataSet &d) { d.dataSet->Edit(); },
     {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}},
    {"edit while editing does nothing",
     2,
     [](RecordDataSet &d) { d.dataSet->Edit(); },
     [](RecordDataSet &d) { d.dataSet->Edit(); },
     {}},
    {"post an edit",
     2,
     [](RecordDataSet &d) { d.dataSet->Edit(); },
     [](RecordDataSet &d) { d.dataSet->Post(); },
     {"BeforePost", "AfterPost"}},
    {"cancel an insert",
     2,
     [](RecordDataSet &d) { d.dataSet->Insert(); },
     [](RecordDataSet &d) { d.dataSet->Cancel(); },
     {"BeforeCancel", "AfterCancel"}},
    {"delete",
     2,
     nullptr,
     [](RecordDataSet &d) { d.dataSet->Delete(); },
     {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}},
    {"scrolling posts a changed record",
     2,
     [](RecordDataSet &d) {
         // Edit alone leaves the record unmodified. The assignment is what makes the following
         // Next post it.
         d.dataSet->Edit();
         d.codCado->SetAsInteger(4);
     },
     [](RecordDataSet &d) { d.dataSet->Next(); },
     {"BeforePost", "AfterPost", "BeforeScroll", "AfterScroll"}},
    {"scrolling cancels an unchanged insert",
     2,
     [](RecordDataSet &d) { d.dataSet->Insert(); },
     [](RecordDataSet &d) { d.dataSet->Next(); },
     {"BeforeCancel", "AfterCancel", "BeforeScroll", "AfterScroll"}},
    {"next",
     3,
     nullptr,
     [](RecordDataSet &d) { d.dataSet->Next(); },
     {"BeforeScroll", "AfterScroll"}},
};

INSTANTIATE_TEST_SUITE_P(DataSet, EventOrder, ::testing::ValuesIn(eventCases));

TEST(NewRecord, AssignmentsInOnNewRecordDoNotCountAsChanges)
{
    RecordDataSet data;
    data.openMany(1);
    // Values set here are defaults. Modified stays false, so a user who moves on without typing
    // leaves no half-filled record behind.
    data.dataSet->OnNewRecord = [&](TDataSet *) {
        data.codEmpr->SetAsInteger(1);
        data.actEsta->SetAsString(QStringLiteral("A"));
    };
    data.dataSet->Insert();
    EXPECT_EQ(data.dataSet->State(), dsInsert);
    EXPECT_FALSE(data.dataSet->Modified());
    EXPECT_EQ(data.actEsta->AsString(), QStringLiteral("A"));
    EXPECT_EQ(data.codEmpr->AsInteger(), 1);
    EXPECT_TRUE(data.codEmpl->IsNull());
}

TEST(NewRecord, ARefusalInOnNewRecordUndoesTheInsert)
{
    RecordDataSet data;
    data.openMany(2);
    data.dataSet->OnNewRecord = [&](TDataSet *) {
        // A smallint holds at most 32767, so this assignment throws from inside Insert.
        data.codEmpr->SetAsInteger(70000);
    };
    EXPECT_THROW(data.dataSet->Insert(), Exception);
    // The dataset is back in browse with its two records, and not stuck in a half-begun insert.
    EXPECT_EQ(data.dataSet->State(), dsBrowse);
    EXPECT_EQ(data.dataSet->RecordCount(), 2);
}

TEST(FieldChanged, ComparesTheEditWithTheRecordAsItWasRead)
{
    RecordDataSet data;
    data.open(nlohmann::json::array({RecordDataSet::row(1, 10, "C-1", -1)}));
    EXPECT_FALSE(data.dataSet->FieldChanged(data.nroCont)) << "not editing";
    data.dataSet->Edit();
    // The same text again (padded to its width as read), a number and a null written back.
    data.nroCont->SetAsString(QStringLiteral("C-1"));
    data.codEmpl->SetAsString(QStringLiteral("10"));
    data.codCado->Clear();
    for (const TField *same :
         {static_cast<TField *>(data.nroCont), static_cast<TField *>(data.codEmpl),
          static_cast<TField *>(data.codCado)})
        EXPECT_FALSE(data.dataSet->FieldChanged(same)) << same->FieldName().toStdString();
    data.actEsta->SetAsString(QStringLiteral("M"));
    data.codCado->SetAsInteger(3);
    EXPECT_TRUE(data.dataSet->FieldChanged(data.actEsta));
    EXPECT_TRUE(data.dataSet->FieldChanged(data.codCado));
    EXPECT_FALSE(data.dataSet->FieldChanged(data.nombre)) << "calculated";
}

TEST(BeforePost, ACancelThereEndsThePostWithNothingStored)
{
    RecordDataSet data;
    data.open(nlohmann::json::array({RecordDataSet::row(1, 10, "C-1", 3)}));
    Log log;
    data.dataSet->BeforePost = [&](TDataSet *set) {
        set->Cancel();
    };
    data.dataSet->AfterPost = [&](TDataSet *) {
        log.push_back("AfterPost");
    };
    data.dataSet->AfterCancel = [&](TDataSet *) {
        log.push_back("AfterCancel");
    };
    data.dataSet->Edit();
    data.actEsta->SetAsString(QStringLiteral("M"));
    data.dataSet->Post();
    EXPECT_EQ(data.dataSet->State(), dsBrowse);
    EXPECT_EQ(log, Log{"AfterCancel"});
    EXPECT_EQ(data.actEsta->AsString(), QStringLiteral("A"));
    EXPECT_EQ(data.dataSet->ChangeCount(), 0);
}

TEST(Validate, ReadsTheNewValueAndARefusalKeepsThePreviousOne)
{
    RecordDataSet data;
    data.open(nlohmann::json::array({RecordDataSet::row(1, 10, "C-1", 3)}));
    std::vector<double> seen;
    // The handler reads the field and gets the proposed value, not the stored one. Throwing from
    // here rejects it.
    data.codEmpl->OnValidate = [&](TField *field) {
        seen.push_back(field->AsFloat());
        if (field->AsFloat() == 99) {
            data.nroCont->Clear(); // a handler may change other fields before refusing
            throw Exception(QStringLiteral("La Identificación [99] ... No Existe."));
        }
    };
    data.dataSet->Edit();
    data.codEmpl->SetAsFloat(20);
    EXPECT_EQ(data.codEmpl->AsFloat(), 20);
    try {
        data.codEmpl->SetAsFloat(99);
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("La Identificación [99] ... No Existe."));
    }
    EXPECT_EQ(seen, (std::vector<double>{20, 99}));
    // Back to 20, the last accepted value, and not to the 10 the record was opened with.
    EXPECT_EQ(data.codEmpl->AsFloat(), 20);
    // Only the refused field is rolled back. What the handler did to another field stays, and the
    // edit remains open.
    EXPECT_TRUE(data.nroCont->IsNull());
    EXPECT_EQ(data.dataSet->State(), dsEdit);
}

TEST(Validate, AssigningOutsideEditRefuses)
{
    RecordDataSet data;
    data.openMany(1);
    // The dataset is in browse here, and fields take values only during an edit or insert.
    EXPECT_THROW(data.codCado->SetAsInteger(1), Exception);
    // A calculated field is written from OnCalcFields, so an assignment from outside is refused.
    EXPECT_THROW(data.nombre->SetAsString(QStringLiteral("x")), Exception);
}

TEST(Change, OnChangeRunsAfterTheValueIsStored)
{
    RecordDataSet data;
    data.openMany(1);
    // Starts at a value the test never assigns, so a handler that did not run would show.
    int seen = -1;
    data.codCado->OnChange = [&](TField *f) {
        seen = f->AsInteger();
    };
    data.dataSet->Edit();
    data.codCado->SetAsInteger(6);
    EXPECT_EQ(seen, 6);
}

class CalcFields : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each call computes one record, so the counter tells how many records were computed.
        data.dataSet->OnCalcFields = [this](TDataSet *) {
            ++calls;
            data.nombre->SetAsString(QStringLiteral("E") + data.codEmpl->AsString() +
                                     QStringLiteral("   "));
        };
    }
    RecordDataSet data;
    int calls = 0;
};

TEST_F(CalcFields, OnlyBufferedRecordsAreComputed)
{
    // Set before opening so that the first fill computes 20 records out of the 100000.
    data.dataSet->SetBufferCount(20);
    data.openMany(100000);
    EXPECT_EQ(calls, 20);
    EXPECT_EQ(data.nombre->AsString(), QStringLiteral("E1   "));
    // Nineteen steps from record 1 end on record 20, the last one buffered.
    for (int i = 0; i < 19; ++i)
        data.dataSet->Next();
    EXPECT_EQ(calls, 20); // still inside the window
    data.dataSet->Next();
    EXPECT_EQ(calls, 21); // record 21 entered the buffers
    // The window moved on by one record, and the 19 it kept were not computed again.
    EXPECT_EQ(data.nombre->AsString(), QStringLiteral("E21   "));
    data.dataSet->Last();
    // Jumping to the end fills the buffers with 20 other records, 99981 to 100000, so 21 + 20 =
    // 41.
    EXPECT_EQ(calls, 41);
    EXPECT_EQ(data.dataSet->RecordValue(99990, data.nombre).toString(),
              QStringLiteral("E99990   "));
    // A view reading a record outside the buffers gets no value and computes nothing.
    EXPECT_FALSE(data.dataSet->RecordValue(5, data.nombre).isValid());
    // A stored field can be read at any record, because it needs no handler.
    EXPECT_EQ(data.dataSet->RecordValue(5, data.codEmpl).toDouble(), 5.0);
    EXPECT_EQ(calls, 41);
}

TEST_F(CalcFields, AViewWindowIsComputedWithoutMovingTheCursor)
{
    data.openMany(1000);
    // With no buffer count set and no view attached, only the current record is computed.
    EXPECT_EQ(calls, 1);
    TDataSource source;
    source.SetDataSet(data.dataSet.get());
    // The view asks for ten records from 500 on, which adds ten calls to the first one.
    source.SetViewWindow(500, 10);
    EXPECT_EQ(calls, 11);
    EXPECT_EQ(data.dataSet->RecNo(), 1);
    EXPECT_EQ(data.dataSet->RecordValue(505, data.nombre).toString(), QStringLiteral("E505   "));
}

TEST_F(CalcFields, RecomputedAfterEveryChangeWhileEditing)
{
    data.openMany(3);
    // Opening has already made calls, so the checks below count from here.
    const int before = calls;
    data.dataSet->Edit();
    EXPECT_EQ(calls, before);
    data.codEmpl->SetAsFloat(777);
    EXPECT_EQ(calls, before + 1);
    EXPECT_EQ(data.nombre->AsString(), QStringLiteral("E777   "));
    data.actEsta->SetAsString(QStringLiteral("M"));
    // Any assignment recomputes the record, even to a field the name does not use.
    EXPECT_EQ(calls, before + 2);
    data.dataSet->Cancel();
    EXPECT_EQ(data.nombre->AsString(), QStringLiteral("E1   "));
    // The count at the end is still before + 2. Cancel therefore brought the old name back without
    // calling the handler, and with AutoCalcFields off the assignment did not call it either.
    data.dataSet->AutoCalcFields = false;
    data.dataSet->Edit();
    data.codEmpl->SetAsFloat(778);
    EXPECT_EQ(calls, before + 2);
}

TEST_F(CalcFields, CalculatedStringsAreCutButNotPadded)
{
    data.dataSet->OnCalcFields = [this](TDataSet *) {
        data.nombre->SetAsString(QStringLiteral("Nombre muy largo que no cabe en el campo"));
    };
    data.openMany(1);
    // Cut to the field's 25 characters. The shorter names in the other tests come back without
    // padding.
    EXPECT_EQ(data.nombre->AsString(), QStringLiteral("Nombre muy largo que no c"));
}

TEST(Required, PostNamesTheFieldsDisplayLabel)
{
    RecordDataSet data;
    data.openMany(0);
    data.dataSet->Insert();
    data.codEmpr->SetAsInteger(1);
    data.codEmpl->SetAsFloat(5);
    // The contract is still null. The message must show its display label and not the column name
    // NRO_CONT.
    try {
        data.dataSet->Post();
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("El campo 'Nro. Contrato' debe tener un valor."));
    }
    // A failed Post leaves the insert open, so the missing value can be filled in and posted
    // again.
    EXPECT_EQ(data.dataSet->State(), dsInsert);
    data.nroCont->SetAsString(QStringLiteral("C-9"));
    data.dataSet->Post(); // the category is optional
    EXPECT_EQ(data.dataSet->RecordCount(), 1);
    EXPECT_TRUE(data.codCado->IsNull());
}

TEST(LookupField, ShowsTheMatchingRowOfTheList)
{
    // Declared before the dataset that looks things up in it, so it is destroyed later. Its two
    // fields must exist before CreateDataSet, which opens it from them.
    TClientDataSet companies;
    new TSmallintField(&companies, QStringLiteral("COD_EMPR"));
    new TStringField(&companies, QStringLiteral("INI_EMPR"), 10);
    companies.CreateDataSet();
    companies.AppendRecord({1, QStringLiteral("UNO")});
    companies.AppendRecord({2, QStringLiteral("DOS")});

    RecordDataSet data;
    auto *name =
        new TStringField(data.dataSet.get(), QStringLiteral("DtfNmbEmpresa"), 10, fkLookup);
    name->SetLookupDataSet(&companies);
    // The first key names a field of the record, the second its counterpart in the list. The row
    // where they match supplies INI_EMPR.
    name->SetKeyFields(QStringLiteral("COD_EMPR"));
    name->SetLookupKeyFields(QStringLiteral("COD_EMPR"));
    name->SetLookupResultField(QStringLiteral("INI_EMPR"));
    data.open(nlohmann::json::array(
        {RecordDataSet::row(2, 1, "A", 1), RecordDataSet::row(9, 2, "B", 1)}));
    // Company 2 matches DOS, padded to the field's width of 10. Calculated strings, in contrast,
    // are not padded.
    EXPECT_EQ(name->AsString(), QStringLiteral("DOS       "));
    data.dataSet->Next();
    EXPECT_TRUE(name->IsNull()); // company 9 is not in the list
}

TEST(DataSource, TellsViewsAndWaitsWhileControlsAreDisabled)
{
    RecordDataSet data;
    data.openMany(5);
    TDataSource source;
    int changes = 0;
    int states = 0;
    std::vector<TField *> fields;
    source.OnDataChange = [&](TDataSource *, TField *f) {
        ++changes;
        fields.push_back(f);
    };
    source.OnStateChange = [&](TDataSource *) {
        ++states;
    };
    source.SetDataSet(data.dataSet.get());
    EXPECT_EQ(source.State(), dsBrowse);
    // Attaching the dataset may already have notified the handlers, so counting starts afresh
    // here.
    changes = states = 0;
    fields.clear();

    data.dataSet->Next();
    EXPECT_EQ(changes, 1);
    data.dataSet->Edit();
    EXPECT_EQ(states, 1);
    EXPECT_EQ(source.State(), dsEdit);
    data.codCado->SetAsInteger(2);
    // A change to one field passes that field to the handler, so a view can redraw only what it
    // shows.
    EXPECT_EQ(fields.back(), data.codCado);
    data.dataSet->Post();
    EXPECT_EQ(source.State(), dsBrowse);

    changes = 0;
    // The three moves end on record 3 without a notice. EnableControls then sends a single one for
    // all of them.
    data.dataSet->DisableControls();
    data.dataSet->First();
    data.dataSet->Next();
    data.dataSet->Next();
    EXPECT_EQ(changes, 0);
    data.dataSet->EnableControls();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(data.dataSet->RecNo(), 3);
}

TEST(DataSource, OnUpdateDataRunsBeforePost)
{
    RecordDataSet data;
    data.openMany(1);
    TDataSource source;
    source.SetDataSet(data.dataSet.get());
    // An edit control writes its pending text when the dataset posts.
    source.OnUpdateData = [&](TDataSource *) {
        // Post calls this while the record is still being edited, so the assignment is allowed and
        // the value is part of what gets posted.
        data.codCado->SetAsInteger(9);
    };
    // Nothing is assigned between Edit and Post, so the 9 can only come from the handler. The
    // record opened with 1.
    data.dataSet->Edit();
    data.dataSet->Post();
    EXPECT_EQ(data.codCado->AsInteger(), 9);
}

} // namespace
