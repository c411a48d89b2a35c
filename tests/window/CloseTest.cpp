/*
 * Unloads the module with an edit open, with an insert open and with neither, and checks the
 * question asked, the messages shown and the row left on the server. Each test queues its answer,
 * calls Unload, then takes the answered messages and reads the row through the second client,
 * which does not depend on the unloaded window. The first test runs once per UnloadCase.
 */
#include "tests/support/ModuleFixture.h"

#include "appserver/DemoData.h"
#include "entry/ModuleLifetime.h"
#include "host/TarvelCtrl/SDCOMConnection.h"
#include "platform/app/Application.h"
#include "platform/app/MessageDlg.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"
#include "platform/ui/DBEdit.h"
#include "window/UNmDrdoc.h"

namespace demo = tarvel::appserver::demo;

namespace {

const QString kFirstContract = QString::fromLatin1(demo::kFirstContract);
const QString kQuestion = QStringLiteral("¿Desea guardar los cambios?");
const QString kConflict = QStringLiteral("El registro fue modificado por otro usuario.");

struct UnloadCase
{
    const char *name;
    QMessageBox::StandardButton answer;
    bool changedMeanwhile; // another clerk changed the record: the server refuses the post
    // COD_CADO on the server after the unload: 5 when the edit was posted, kCategory when it was
    // dropped.
    int categoryOnServer;
    QStringList shown;
};

// GoogleTest calls this to name the case in a failure instead of dumping its bytes.
void PrintTo(const UnloadCase &c, std::ostream *os)
{
    *os << c.name;
}

// The host unloads the module while the clerk is editing a record: the unload cannot wait, so
// whatever the answer, the module goes; only Sí and a post the server takes keep the edit.
class UnloadWithAnEditOpen : public ModuleFixture, public ::testing::WithParamInterface<UnloadCase>
{};

TEST_P(UnloadWithAnEditOpen, AsksAndTheAnswerDecides)
{
    const UnloadCase &c = GetParam();
    ASSERT_TRUE(loadWindow());
    ASSERT_TRUE(locate(demo::kEmployeeWithContracts, kFirstContract));
    // Comes after the load, so the window's copy is out of date when it posts. Only ACT_USUA
    // changes, so the refused case still finds kCategory in COD_CADO.
    if (c.changedMeanwhile)
        changeOnServer(demo::kEmployeeWithContracts, kFirstContract, "ACT_USUA",
                       QStringLiteral("OTRO"));
    clearAndType(window()->DBECodCado, QStringLiteral("5"));
    ASSERT_EQ(relation()->State(), dsEdit);

    // Queued first, because the question comes up inside Unload.
    QueueMessageAnswer(c.answer);
    moduleLifetime().Unload();
    EXPECT_EQ(TakeAnsweredMessages(), QStringList{kQuestion});
    EXPECT_EQ(shownMessages(), c.shown);
    EXPECT_TRUE(Application().Components().isEmpty());
    EXPECT_EQ(serverRow(1, demo::kEmployeeWithContracts, kFirstContract).value("COD_CADO"),
              QVariant(c.categoryOnServer));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UnloadWithAnEditOpen,
    ::testing::Values(
        UnloadCase{"yes_posts", QMessageBox::Yes, false, 5, {}},
        UnloadCase{"no_cancels", QMessageBox::No, false, demo::kCategory, {}},
        UnloadCase{"cancel_cannot_wait", QMessageBox::Cancel, false, demo::kCategory, {}},
        UnloadCase{
            "yes_refused_is_given_up", QMessageBox::Yes, true, demo::kCategory, {kConflict}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ModuleFixture, UnloadWithAnInsertOpenAsksAndSavesTheNewRecord)
{
    const QString contract = QString::fromLatin1(demo::kSecondContract);
    // Frees the key for the insert: the demo relation goes, its contract stays, and the server
    // takes a relation only for an existing contract.
    deleteOnServer(demo::kEmployeeWithContracts, contract);
    ASSERT_TRUE(loadWindow());
    click(nbInsert);
    typeInto(window()->DBENroCont, contract);
    typeInto(window()->DBECodEmpl, QStringLiteral("79845123"));
    QueueMessageAnswer(QMessageBox::Yes);
    moduleLifetime().Unload();
    EXPECT_EQ(TakeAnsweredMessages(), QStringList{kQuestion});
    EXPECT_FALSE(serverRow(1, demo::kEmployeeWithContracts, contract).isEmpty());
}

TEST_F(ModuleFixture, UnloadWithoutAnEditAsksNothing)
{
    ASSERT_TRUE(loadWindow());
    moduleLifetime().Unload();
    EXPECT_TRUE(TakeAnsweredMessages().isEmpty());
    EXPECT_TRUE(Application().Components().isEmpty());
}

} // namespace
