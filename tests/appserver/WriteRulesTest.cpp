// What an apply may write: relations that name their company's contract and category, the
// session's own stamps, and a full `old` for every update and delete.
#include "ServerFixture.h"

#include "appserver/DemoData.h"
#include "appserver/Errors.h"
#include "appserver/Schema.h"
#include "appserver/Value.h"

namespace tarvel::appserver::test {
namespace {

// Sends inserts, modifies and deletes to a running server and checks both its answer and what the
// table then holds. The fixture's helpers build the requests and read a refusal. After one, the
// tests read the row or the row count again to show that nothing was written. Refusal messages are
// compared word for word, so a change of wording on the server has to be made here too. The
// migration test stands apart: it works on a database connection of its own, without the server.
constexpr const char *kInUse =
    "Otros registros dependen de este: no se puede borrar ni cambiar su llave.";

class WriteRulesTest : public ServerTest
{
protected:
    // A relation as the client inserts it, stamped by the session's user.
    static json relationRow(int company, double employee, const std::string &contract)
    {
        // These values satisfy the stamp rules: the session's user and a moment in the past. A
        // test therefore changes only the field it is about, and a refusal can be traced to that
        // field.
        return {{"ACT_USUA", "DEMO"},
                {"ACT_HORA", "2024-05-06T07:08:09.123"},
                {"ACT_ESTA", "A"},
                {"COD_EMPR", company},
                {"COD_EMPL", employee},
                {"NRO_CONT", contract},
                {"COD_CADO", demo::kCategory}};
    }

    // Sends a batch of one change, so an errorCount of 1 can only mean this row.
    Reply insert(const json &row)
    {
        return client->apply("DtsPNmDrdoc", json::array({{{"op", "insert"}, {"new", row}}}));
    }

    // `old` is the row as last read and `changes` holds the altered fields alone. A field left out
    // of `changes` keeps its old value, and the rules still apply to it.
    Reply modify(const json &old, const json &changes)
    {
        return client->apply("DtsPNmDrdoc",
                             json::array({{{"op", "modify"}, {"old", old}, {"new", changes}}}));
    }

    // Returns void because the ASSERT macros need it. A failed one leaves this helper only, and
    // the calling test goes on to its next line.
    static void expectRefused(const Reply &reply, const std::string &message)
    {
        // A broken rule is no HTTP error: the request itself succeeds and the refusal is in the
        // body. The count is asserted before the first error is read.
        ASSERT_EQ(reply.status, 200) << reply.body.dump();
        ASSERT_EQ(reply.body["errorCount"], 1) << reply.body.dump();
        EXPECT_EQ(reply.body["applied"], false);
        EXPECT_EQ(reply.body["errors"][0]["message"], message);
    }

    std::size_t relationCount() { return countRows("NM_DRDOC"); }
};

// --- the relation names an existing contract and category of its company -------------------

struct MissingParent
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char *name;
    int company;
    double employee;
    const char *contract;
    int category;
    const char *message;
};

// The fixture is already a test class, so only the parameter interface is added. TestWithParam
// would bring in a second ::testing::Test base.
class MissingParentTest : public WriteRulesTest, public ::testing::WithParamInterface<MissingParent>
{};

TEST_P(MissingParentTest, InsertIsRefusedAndNothingWritten)
{
    const MissingParent &c = GetParam();
    // Compared with the count afterwards instead of with zero, since the demo data already holds
    // relations.
    const std::size_t before = relationCount();
    json row = relationRow(c.company, c.employee, c.contract);
    // Replaces the helper's default, so each case states its own category.
    row["COD_CADO"] = c.category;
    expectRefused(insert(row), c.message);
    EXPECT_EQ(relationCount(), before);
}

// A contract is known by company, employee and number together. C-000001 belongs to employee
// 79845123 in company 1, so it is missing for employee 52301877 and also for company 2. The last
// case is refused for its category instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, MissingParentTest,
    ::testing::Values(
        // The form keeps a contract number that belongs to another employee.
        MissingParent{"contract_of_another_employee", 1, demo::kEmployeeWithoutContracts,
                      demo::kFirstContract, demo::kCategory,
                      "El contrato C-000001 del empleado 52301877 no existe en la empresa 1."},
        MissingParent{"contract_of_another_company", 2, demo::kEmployeeWithContracts,
                      demo::kFirstContract, 1,
                      "El contrato C-000001 del empleado 79845123 no existe en la empresa 2."},
        MissingParent{"no_such_contract", 1, demo::kEmployeeWithContracts, "C-999999",
                      demo::kCategory,
                      "El contrato C-999999 del empleado 79845123 no existe en la empresa 1."},
        MissingParent{"category_of_another_company", 1, demo::kEmployeeWithCp1252Name, "C-000003",
                      demo::kMissingCategory, "La categoría 7 no existe en la empresa 1."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WriteRulesTest, ModifyThatLeavesTheCompanysContractsOrCategoriesIsRefused)
{
    const json old = relation(*client, demo::kFirstContract);
    // Stops here if the demo relation is not found, since every modify below needs its full values
    // as `old`.
    ASSERT_FALSE(old.is_null());
    const struct
    {
        json changes;
        std::string message;
    } cases[] = {
        {{{"COD_CADO", demo::kMissingCategory}}, "La categoría 7 no existe en la empresa 1."},
        // Company 2 is the user's, but the contract is company 1's.
        {{{"COD_EMPR", 2}, {"COD_CADO", 1}},
         "El contrato C-000001 del empleado 79845123 no existe en la empresa 2."},
        {{{"NRO_CONT", demo::kOrphanContract}},
         "El contrato C-900001 del empleado 79845123 no existe en la empresa 1."},
    };
    // Each refusal must leave the row as it was, which also keeps `old` valid for the next case
    // and for the modifies after the loop.
    for (const auto &c : cases) {
        expectRefused(modify(old, c.changes), c.message);
        EXPECT_EQ(relation(*client, demo::kFirstContract), old) << c.changes.dump();
    }
    // The employee's other contract passes; its relation is there already.
    expectRefused(modify(old, {{"NRO_CONT", demo::kSecondContract}}),
                  "Ya existe un registro con la misma llave.");
    // A null category names no parent, so there is nothing to look up and the change is accepted.
    const Reply cleared = modify(old, {{"COD_CADO", nullptr}});
    EXPECT_EQ(cleared.body["errorCount"], 0) << cleared.body.dump();
}

TEST_F(WriteRulesTest, ParentsInUseAreNotDeleted)
{
    // Reads all columns because a delete has to send the whole row as `old`. This contract and the
    // category below are the ones a demo relation refers to.
    const Reply contracts = client->records(
        "DtsPNmContr", "SELECT * FROM NM_CONTR WHERE COD_EMPR = 1 AND COD_EMPL = 79845123 AND "
                       "NRO_CONT = 'C-000001'");
    const Reply categories =
        client->records("DtsPNmDcado", "SELECT * FROM NM_DCADO WHERE COD_EMPR = 1 AND COD_CADO = " +
                                           std::to_string(demo::kCategory));
    // Taking the first row with at() throws when the query found none, so a missing parent cannot
    // pass for a refused delete.
    const struct
    {
        const char *provider;
        json row;
        const char *table;
    } parents[] = {{"DtsPNmContr", rowObjects(contracts.body).at(0), "NM_CONTR"},
                   {"DtsPNmDcado", rowObjects(categories.body).at(0), "NM_DCADO"}};
    for (const auto &parent : parents) {
        const std::size_t before = countRows(parent.table);
        expectRefused(
            client->apply(parent.provider, json::array({{{"op", "delete"}, {"old", parent.row}}})),
            kInUse);
        EXPECT_EQ(countRows(parent.table), before) << parent.table;
    }
}

TEST(WriteRulesMigration, OlderDatabaseKeepsItsRowsAndChecksEveryLaterWrite)
{
    // A database of its own, because the test has to start from an older schema than the one the
    // other tests use.
    TestDatabase database;
    std::unique_ptr<Connection> db = openConnection(database.url(), OpenMode::Create);
    {
        // The block builds the old state and commits it before the migration starts on the same
        // connection.
        Transaction transaction(*db);
        for (const TableDef &table : catalogue())
            db->executeScript(createTableSql(table, db->dialect()));
        db->execute("INSERT INTO TV_PARAM (NOM_PARA, VAL_PARA) VALUES ('schema_version', '1')");
        // No NM_CONTR row exists for employee 5. The insert works here because the tables do not
        // check parents yet, which leaves the kind of row the migration has to live with.
        db->execute("INSERT INTO NM_DRDOC (COD_EMPR, COD_EMPL, NRO_CONT) VALUES (1, 5, 'OLD')");
        transaction.commit();
    }
    EXPECT_EQ(migrateSchema(*db), 1);
    EXPECT_EQ(schemaVersion(*db), kSchemaVersion);
    // The orphan row must survive: the migration neither deletes it nor fails because of it.
    EXPECT_EQ(db->query("SELECT COD_EMPL FROM NM_DRDOC").rows.size(), 1u);
    try {
        // Once migrated, the same kind of orphan is refused by the database itself, whichever code
        // writes it.
        db->execute("INSERT INTO NM_DRDOC (COD_EMPR, COD_EMPL, NRO_CONT) VALUES (1, 6, 'NEW')");
        ADD_FAILURE() << "a relation without its contract was written";
    } catch (const DbError &error) {
        // The kind is checked as well, so that an error for another reason, such as a wrong column
        // name, does not count as the refusal.
        EXPECT_EQ(error.kind(), DbErrorKind::ForeignKey) << error.what();
    }
    // With the contract in place the very same insert goes through and reports one row, so the
    // missing parent was the only obstacle.
    db->execute("INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT) VALUES (1, 6, 'NEW')");
    EXPECT_EQ(
        db->execute("INSERT INTO NM_DRDOC (COD_EMPR, COD_EMPL, NRO_CONT) VALUES (1, 6, 'NEW')"), 1);
}

// --- the stamps are the session's -----------------------------------------------------------

const std::string &tomorrow()
{
    // Fixed on the first call. The row sent and the message expected are built from separate calls
    // and must show the same second. A full day ahead is well past the clock allowance, while the
    // 60 s used further down stay inside it.
    static const std::string moment = localWireDateTime(unixNow() + 24 * 3600);
    return moment;
}

struct ForgedStamp
{
    const char *name;
    // Laid over a valid row for the insert, and sent alone as the changes of the modify.
    json stamps;
    std::string message;
};

class ForgedStampTest : public WriteRulesTest, public ::testing::WithParamInterface<ForgedStamp>
{};

TEST_P(ForgedStampTest, InsertAndModifyAreRefused)
{
    const ForgedStamp &c = GetParam();
    // The contract comes first, so that the forged stamp is the only rule the row breaks.
    addContract(1, demo::kEmployeeWithoutContracts, "S-1");
    json row = relationRow(1, demo::kEmployeeWithoutContracts, "S-1");
    row.update(c.stamps);
    const std::size_t before = relationCount();
    expectRefused(insert(row), c.message);
    EXPECT_EQ(relationCount(), before);

    const json old = relation(*client, demo::kFirstContract);
    expectRefused(modify(old, c.stamps), c.message);
    EXPECT_EQ(relation(*client, demo::kFirstContract), old);
}

// The message shows the moment without the T and the milliseconds: from "2024-05-06T07:08:09.123",
// substr(0, 10) takes "2024-05-06" and substr(11, 8) takes "07:08:09". An absent user and
// another's name have different messages.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForgedStampTest,
    ::testing::Values(
        ForgedStamp{"another_user",
                    {{"ACT_USUA", "OTRO"}},
                    "El usuario del registro (OTRO) no es el de la sesión (DEMO)."},
        ForgedStamp{"no_user",
                    {{"ACT_USUA", nullptr}},
                    "Falta el usuario del registro, que debe ser el de la sesión (DEMO)."},
        ForgedStamp{"tomorrow",
                    {{"ACT_HORA", tomorrow()}},
                    "La fecha del registro (" + tomorrow().substr(0, 10) + " " +
                        tomorrow().substr(11, 8) + ") es posterior a la hora del servidor."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WriteRulesTest, StampsOfThePastAndWithinTheClockAllowanceAreKeptAsSent)
{
    // One minute ahead of the server's clock, as a client whose clock runs fast would send it.
    const std::string soon = localWireDateTime(unixNow() + 60);
    const std::string past = "1999-01-01T00:00:00.000";
    const char *contracts[] = {"S-1", "S-2"};
    const std::string stamps[] = {soon, past};
    for (int i = 0; i < 2; ++i) {
        // Every relation needs a contract of its own, otherwise the insert would be refused before
        // its stamp could be judged.
        addContract(1, demo::kEmployeeWithoutContracts, contracts[i]);
        json row = relationRow(1, demo::kEmployeeWithoutContracts, contracts[i]);
        row["ACT_HORA"] = stamps[i];
        const Reply reply = insert(row);
        ASSERT_EQ(reply.body["errorCount"], 0) << reply.body.dump();
    }
    const Reply read = client->records(
        "DtsPNmDrdoc", "SELECT ACT_HORA FROM NM_DRDOC WHERE COD_EMPL = 52301877 ORDER BY NRO_CONT");
    // Ordered by contract, S-1 with the later stamp comes first. Both must come back to the
    // millisecond, not replaced by the server's own time.
    EXPECT_EQ(read.body["rows"], json::array({json::array({soon}), json::array({past})}));
}

TEST_F(WriteRulesTest, ModifyKeepingAnotherUsersStampIsRefused)
{
    addUser(database->url(), "OTRO", "U", "clave-de-prueba", {1});
    Client other(server->port());
    ASSERT_EQ(other.login("OTRO", "clave-de-prueba").status, 200);
    const json mine = relation(*client, demo::kFirstContract);
    // The second user signs the row by changing nothing but ACT_USUA, which is allowed because the
    // new name is that session's own.
    const Reply theirs = other.apply(
        "DtsPNmDrdoc",
        json::array({{{"op", "modify"}, {"old", mine}, {"new", {{"ACT_USUA", "OTRO"}}}}}));
    ASSERT_EQ(theirs.body["errorCount"], 0) << theirs.body.dump();

    // DEMO changes the category but leaves OTRO's name on the row.
    const json old = relation(*client, demo::kFirstContract);
    // The change does not mention ACT_USUA, yet it is refused: the rule looks at the row as it
    // would be stored, not only at the fields sent.
    expectRefused(modify(old, {{"COD_CADO", 1}}),
                  "El usuario del registro (OTRO) no es el de la sesión (DEMO).");
    EXPECT_EQ(relation(*client, demo::kFirstContract), old);
}

// The client keeps what it sent as the row's values: saving again without a refresh must find
// the row by them.
TEST_F(WriteRulesTest, RecordSavedTwiceWithoutARefreshIsNeverAConflict)
{
    addContract(1, demo::kEmployeeWithoutContracts, "W-1");
    // Stands for the client's copy of the row. It is never read back from the server, only updated
    // with what was sent.
    json kept = relationRow(1, demo::kEmployeeWithoutContracts, "W-1");
    ASSERT_EQ(insert(kept).body["errorCount"], 0);
    // The second edit leaves out ACT_ESTA, so the "M" of the first must still be there at the end.
    const json edits[] = {
        {{"ACT_HORA", "2024-05-06T07:10:00.456"}, {"ACT_ESTA", "M"}, {"COD_CADO", 4}},
        {{"ACT_HORA", "2024-05-06T07:12:30.789"}, {"COD_CADO", 5}},
    };
    for (const json &edit : edits) {
        const Reply reply = modify(kept, edit);
        ASSERT_EQ(reply.body["errorCount"], 0) << reply.body.dump();
        // The next modify sends this as `old`. Had the server stored something else, for instance
        // a time without its milliseconds, that modify would not find the row.
        kept.update(edit);
    }
    const Reply read = client->records(
        "DtsPNmDrdoc", "SELECT ACT_USUA, ACT_HORA, ACT_ESTA, COD_CADO FROM NM_DRDOC "
                       "WHERE COD_EMPL = 52301877");
    // The user comes back padded to 8 characters while `kept` holds plain "DEMO", so finding the
    // row must not depend on the trailing blanks.
    EXPECT_EQ(read.body["rows"],
              json::array({json::array({"DEMO    ", "2024-05-06T07:12:30.789", "M", 5})}));
}

// --- update and delete compare every field of the where set ---------------------------------

TEST_F(WriteRulesTest, OldValuesWithoutTheWhereFieldsAreRefused)
{
    const json full = relation(*client, demo::kFirstContract);
    // Enough to identify the row, but it would let a change by someone else in the other fields go
    // unnoticed.
    json keyOnly = {{"COD_EMPR", 1},
                    {"COD_EMPL", demo::kEmployeeWithContracts},
                    {"NRO_CONT", demo::kFirstContract}};
    json withoutCategory = full;
    withoutCategory.erase("COD_CADO");
    // The refusal names one field even if several are absent: the key alone also lacks ACT_HORA,
    // ACT_ESTA and COD_CADO, and ACT_USUA is reported.
    const struct
    {
        json old;
        const char *missing;
    } cases[] = {{keyOnly, "ACT_USUA"}, {withoutCategory, "COD_CADO"}};
    for (const auto &c : cases) {
        const std::string message =
            std::string("Falta el valor anterior del campo ") + c.missing + ".";
        // Modify and delete must give the same refusal, since both find the row by its old values.
        expectRefused(modify(c.old, {{"COD_CADO", 1}}), message);
        expectRefused(
            client->apply("DtsPNmDrdoc", json::array({{{"op", "delete"}, {"old", c.old}}})),
            message);
        EXPECT_EQ(relation(*client, demo::kFirstContract), full);
    }
}

} // namespace
} // namespace tarvel::appserver::test
