#include "suite/HostFrame.h"
#include "suite/HostOptions.h"
#include "suite/ModuleLibrary.h"
#include "tests/support/TarvelTest.h"
#include "tests/support/TestDatabase.h"

#include "appserver/DemoData.h"
#include "host/TarvelCtrl/SClientDataSet.h"
#include "host/TarvelCtrl/SDCOMConnection.h"
#include "platform/app/Application.h"
#include "platform/app/MessageDlg.h"
#include "platform/data/Field.h"
#include "platform/ui/DBEdit.h"
#include "platform/ui/DBGrid.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

namespace demo = tarvel::appserver::demo;

namespace {

const QString kFirstContract = QString::fromLatin1(demo::kFirstContract);
const QString kQuestion = QStringLiteral("¿Desea guardar los cambios?");
const QString kConflict = QStringLiteral("El registro fue modificado por otro usuario.");

struct CloseCase
{
    // Becomes the last part of the test's name, so it must be unique and hold just letters, digits
    // and underscores, as GoogleTest requires.
    const char *name;
    QMessageBox::StandardButton answer;
    bool changedMeanwhile; // another clerk changed the record: the server refuses the post
    bool staysOpen;
    int categoryOnServer;
    // Messages expected in shownMessages(); the save question is checked apart from these, through
    // TakeAnsweredMessages().
    QStringList shown;
};

void PrintTo(const CloseCase &c, std::ostream *os)
{
    *os << c.name;
}

// How the clerk closes the host: the frame's close button (a window manager's), the Salir item
// of the host's own menu, or Ctrl+Q wherever the focus is.
enum class Way { CloseButton, Salir, CtrlQ };

const char *wayName(Way way)
{
    switch (way) {
    case Way::CloseButton:
        return "close_button";
    case Way::Salir:
        return "salir";
    case Way::CtrlQ:
        return "ctrl_q";
    }
    return "";
}

void PrintTo(Way way, std::ostream *os)
{
    *os << wayName(way);
}

// The host's frame closed by the clerk while a record is being edited, with the module loaded
// from its library through the exports, as the host program does it.
class HostFrameFixture : public TarvelTest
{
protected:
    void SetUp() override
    {
        m_module = std::make_unique<ModuleLibrary>(QStringLiteral(CNMDRDOC_LIBRARY));
        HostOptions options;
        options.server = m_database.serverParameter();
        options.user = TestDatabase::user();
        options.company = QStringLiteral("1");
        options.clientVersion = QStringLiteral("1.0");
        options.clientDate = QStringLiteral("23/12/2026");
        // The module hands its window over as a number; find() gives null when no widget of this
        // process has that id, and the next line then ends the setup.
        QWidget *window = QWidget::find(WId(m_module->load(options, TestDatabase::password())));
        ASSERT_NE(window, nullptr);
        m_frame = std::make_unique<HostFrame>(*m_module, window);
        m_frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
        m_grid = window->findChild<TDBGrid *>(QStringLiteral("DBGFrm"));
        ASSERT_NE(m_grid, nullptr);
    }
    void TearDown() override
    {
        // A frame still visible here belongs to a case that kept the window open with its edit
        // pending, so closing it asks again. No drops the edit.
        if (m_frame && m_frame->isVisible()) {
            QueueMessageAnswer(QMessageBox::No);
            m_frame->close();
            TakeAnsweredMessages();
        }
        // Also runs after cases whose close has already unloaded the module, so unloadModule()
        // must bear being called again.
        if (m_frame)
            m_frame->unloadModule();
        m_frame.reset();
        EXPECT_TRUE(Application().Components().isEmpty());
        TarvelTest::TearDown();
    }

    TDataSet *relation() const { return m_grid->GridModel()->DataSet(); }
    SDCOMConnection &secondClient()
    {
        if (!m_second) {
            m_second = std::make_unique<SDCOMConnection>();
            m_second->SetServerParameter(m_database.serverParameter());
            m_second->Login(TestDatabase::otherUser(), TestDatabase::password());
        }
        return *m_second;
    }
    std::unique_ptr<SClientDataSet> serverRecord()
    {
        auto rows = std::make_unique<SClientDataSet>();
        rows->SetProviderName(QStringLiteral("DtsPNmDrdoc"));
        rows->SetRemoteServer(&secondClient());
        rows->SQL() = QStringList{QStringLiteral("SELECT * FROM NM_DRDOC WHERE COD_EMPR = 1 AND "
                                                 "COD_EMPL = 79845123 AND NRO_CONT = '%1'")
                                      .arg(kFirstContract)};
        rows->Open();
        return rows;
    }
    void changeOnServer()
    {
        auto rows = serverRecord();
        rows->Edit();
        rows->FieldByName(QStringLiteral("ACT_USUA"))->SetAsString(QStringLiteral("OTRO"));
        rows->Post();
        ASSERT_EQ(rows->ApplyUpdates(0), 0);
    }
    void closeBy(Way way)
    {
        switch (way) {
        case Way::CloseButton:
            m_frame->close();
            break;
        case Way::Salir: {
            auto *salir = m_frame->findChild<QAction *>(QStringLiteral("Salir"));
            ASSERT_NE(salir, nullptr);
            ASSERT_TRUE(m_frame->menuBar()->actions().first()->menu()->actions().contains(salir));
            EXPECT_EQ(salir->text(), QStringLiteral("&Salir"));
            salir->trigger();
            break;
        }
        case Way::CtrlQ:
            // Where the clerk left the focus: inside the module's window.
            ASSERT_NE(QApplication::focusWidget(), nullptr);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
            break;
        }
    }
    void typeCategory(const QString &text)
    {
        auto *edit = m_frame->findChild<TDBEdit *>(QStringLiteral("DBECodCado"));
        QTest::mouseClick(edit, Qt::LeftButton);
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // Members are destroyed in reverse order: the second connection and the frame go before the
    // library they may use, and the database goes last.
    TestDatabase m_database;
    std::unique_ptr<ModuleLibrary> m_module;
    std::unique_ptr<HostFrame> m_frame;
    std::unique_ptr<SDCOMConnection> m_second;
    TDBGrid *m_grid = nullptr;
};

class HostFrameClose : public HostFrameFixture,
                       public ::testing::WithParamInterface<std::tuple<CloseCase, Way>>
{};

TEST_P(HostFrameClose, AsksAndTheAnswerDecides)
{
    const auto &[c, way] = GetParam();
    ASSERT_TRUE(relation()->Locate(QStringLiteral("COD_EMPL;NRO_CONT"),
                                   QVariantList{demo::kEmployeeWithContracts, kFirstContract}));
    if (c.changedMeanwhile)
        changeOnServer();
    typeCategory(QStringLiteral("5"));
    ASSERT_EQ(relation()->State(), dsEdit);

    QueueMessageAnswer(c.answer);
    closeBy(way);
    EXPECT_EQ(TakeAnsweredMessages(), QStringList{kQuestion});
    EXPECT_EQ(shownMessages(), c.shown);
    EXPECT_EQ(m_frame->isVisible(), c.staysOpen);
    if (c.staysOpen) {
        // Back to the record as the clerk left it.
        EXPECT_EQ(relation()->State(), dsEdit);
        EXPECT_EQ(relation()->FieldByName(QStringLiteral("COD_CADO"))->AsInteger(), 5);
    } else {
        EXPECT_TRUE(Application().Components().isEmpty()) << "the module is unloaded";
    }
    EXPECT_EQ(serverRecord()->FieldByName(QStringLiteral("COD_CADO"))->AsInteger(),
              c.categoryOnServer);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HostFrameClose,
    ::testing::Combine(
        ::testing::Values(
            CloseCase{"yes_posts_and_closes", QMessageBox::Yes, false, false, 5, {}},
            CloseCase{"no_cancels_and_closes", QMessageBox::No, false, false, demo::kCategory, {}},
            CloseCase{
                "cancel_keeps_the_window", QMessageBox::Cancel, false, true, demo::kCategory, {}},
            CloseCase{"refused_yes_keeps_the_window",
                      QMessageBox::Yes,
                      true,
                      true,
                      demo::kCategory,
                      {kConflict}}),
        ::testing::Values(Way::CloseButton, Way::Salir, Way::CtrlQ)),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + "_" + wayName(std::get<1>(info.param));
    });

class HostFrameQuit : public HostFrameFixture, public ::testing::WithParamInterface<Way>
{};

// Without an edit nothing is asked: the host closes at once.
TEST_P(HostFrameQuit, NothingToSaveClosesWithoutAQuestion)
{
    ASSERT_EQ(relation()->State(), dsBrowse);
    closeBy(GetParam());
    EXPECT_TRUE(TakeAnsweredMessages().isEmpty());
    EXPECT_TRUE(shownMessages().isEmpty());
    EXPECT_FALSE(m_frame->isVisible());
    EXPECT_TRUE(Application().Components().isEmpty()) << "the module is unloaded";
}

INSTANTIATE_TEST_SUITE_P(Ways, HostFrameQuit,
                         ::testing::Values(Way::CloseButton, Way::Salir, Way::CtrlQ),
                         [](const auto &info) { return std::string(wayName(info.param)); });

} // namespace
