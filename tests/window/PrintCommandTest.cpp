#include "tests/support/ModuleFixture.h"

#include "appserver/DemoData.h"
#include "data/DNmDrdoc.h"
#include "entry/ModuleLifetime.h"
#include "host/TarvelCtrl/SClientDataSet.h"
#include "host/TarvelCtrl/ZSDBQbe.h"
#include "host/TarvelCtrl/ZsCmbCodigo.h"
#include "platform/app/Application.h"
#include "platform/app/Exception.h"
#include "platform/app/MessageDlg.h"
#include "platform/data/Field.h"
#include "platform/report/BatchExport.h"
#include "platform/ui/DBEdit.h"
#include "window/ListingStatement.h"
#include "window/UNmDrdoc.h"

#include <QAction>
#include <QApplication>
#include <QPrinterInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace demo = tarvel::appserver::demo;

namespace {

// The line break at the end belongs to the text: CommandText() ends each line with one, and the
// comparisons are exact.
const QString kPlain = QStringLiteral("SELECT * FROM NM_DRDOC\r\n");
const QString kUnsaved = QStringLiteral("Hay cambios sin guardar: guárdelos o cancélelos.");
// The two spaces after "es" are part of the message, which is compared whole.
const QString kOrdered = QStringLiteral("No es  Necesario Ordenar la Selección.");

// The saved statement is one UTF-8 text with its own line breaks; the expected result is a list of
// lines without them.
struct StatementCase
{
    const char *saved;
    int company;
    QStringList lines;
};

class ListingStatementFor : public ::testing::TestWithParam<StatementCase>
{};

TEST_P(ListingStatementFor, LimitsToTheCompanyAndOrders)
{
    const StatementCase &c = GetParam();
    EXPECT_EQ(ListingStatement::For(QString::fromUtf8(c.saved), c.company), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Selections, ListingStatementFor,
    ::testing::Values(
        StatementCase{"SELECT * FROM NM_DRDOC\r\n",
                      1,
                      {"SELECT * FROM NM_DRDOC", "WHERE NM_DRDOC.COD_EMPR = 1",
                       "ORDER BY COD_CADO, COD_EMPL, NRO_CONT"}},
        // The query-by-example button's condition: an OR in it stays inside parentheses.
        StatementCase{"SELECT * FROM NM_DRDOC\r\nWHERE COD_CADO = 3 OR COD_CADO = 4\r\n",
                      2,
                      {"SELECT * FROM NM_DRDOC", "WHERE (COD_CADO = 3 OR COD_CADO = 4)",
                       "AND NM_DRDOC.COD_EMPR = 2", "ORDER BY COD_CADO, COD_EMPL, NRO_CONT"}},
        StatementCase{"SELECT * FROM NM_DRDOC\r\nWHERE NM_DRDOC.COD_EMPL = 79845123\r\n",
                      1,
                      {"SELECT * FROM NM_DRDOC", "WHERE (NM_DRDOC.COD_EMPL = 79845123)",
                       "AND NM_DRDOC.COD_EMPR = 1",
                       "ORDER BY NM_DRDOC.COD_CADO, NM_DRDOC.COD_EMPL, NM_DRDOC.NRO_CONT"}},
        // A WHERE of a subquery or inside a text is not the statement's own.
        StatementCase{"select * from nm_drdoc where cod_empl in (select cod_empl from bi_emple "
                      "where nom_empl like 'WHERE%')",
                      3,
                      {"select * from nm_drdoc where (cod_empl in (select cod_empl from bi_emple "
                       "where nom_empl like 'WHERE%'))",
                       "AND NM_DRDOC.COD_EMPR = 3", "ORDER BY COD_CADO, COD_EMPL, NRO_CONT"}},
        StatementCase{"SELECT * FROM NM_DRDOC WHEREVER",
                      1,
                      {"SELECT * FROM NM_DRDOC WHEREVER", "WHERE NM_DRDOC.COD_EMPR = 1",
                       "ORDER BY COD_CADO, COD_EMPL, NRO_CONT"}},
        // Nor one in a comment, or in a name quoted in SQLite's way.
        StatementCase{"SELECT * FROM NM_DRDOC /* ¿WHERE? ( */ WHERE `WHERE(` = 'Ñ'",
                      4,
                      {"SELECT * FROM NM_DRDOC /* ¿WHERE? ( */ WHERE (`WHERE(` = 'Ñ')",
                       "AND NM_DRDOC.COD_EMPR = 4", "ORDER BY COD_CADO, COD_EMPL, NRO_CONT"}}));

// The print and preview commands of the window, as a clerk gives them.
class PrintCommand : public ModuleFixture
{
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        ASSERT_TRUE(loadWindow());
        ASSERT_TRUE(m_output.isValid());
        // The listing goes to a file instead of the preview window.
        BatchExport::SetTarget(m_output.filePath(QStringLiteral("listing.pdf")));
        // The statements the dataset is opened with, in order.
        relation()->AfterOpen = [this](TDataSet *) {
            // The hook is set after the window has loaded, so the opening done by the load is not
            // noted. The statement is read at once because the command changes it again
            // afterwards.
            m_opened << client()->CommandText();
        };
    }
    void TearDown() override
    {
        // The hook uses this fixture, so it must be gone before the fixture is. The export target
        // is not held by the fixture and would otherwise carry over into the next test.
        relation()->AfterOpen = nullptr;
        BatchExport::SetTarget(QString());
        ModuleFixture::TearDown();
    }

    SClientDataSet *client() const { return DtmNmDrdoc()->QryNmDrdoc; }

    QTemporaryDir m_output;
    QStringList m_opened;
};

TEST_F(PrintCommand, EachCommandListsTheCompanysRecordsInOrderThenRestoresThePlainStatement)
{
    // Two buttons and two menu items, which must behave alike; each runs on the state the one
    // before it left, so a poor restoration shows in the next round.
    const std::vector<std::function<void()>> commands = {
        [this] { QTest::mouseClick(window()->spbReporte, Qt::LeftButton); },
        [this] { QTest::mouseClick(window()->spbPreview, Qt::LeftButton); },
        [this] { window()->Imprimir3->trigger(); },
        [this] { window()->Imprimir1->trigger(); },
    };
    for (const auto &command : commands) {
        m_opened.clear();
        BatchExport::SetTarget(m_output.filePath(QStringLiteral("listing.pdf")));
        command();
        EXPECT_TRUE(shownMessages().isEmpty());
        EXPECT_TRUE(BatchExport::Written());
        // The exact list proves both the order and that nothing else was opened in between.
        EXPECT_EQ(m_opened,
                  (QStringList{QStringLiteral("SELECT * FROM NM_DRDOC\r\n"
                                              "WHERE NM_DRDOC.COD_EMPR = 1\r\n"
                                              "ORDER BY COD_CADO, COD_EMPL, NRO_CONT\r\n"),
                               kPlain}));
        EXPECT_TRUE(relation()->Active());
        EXPECT_FALSE(window()->Printing());
        EXPECT_TRUE(window()->spbReporte->isEnabled());
    }
}

// "Preparar página..." on a machine without printers (no CUPS here): it says so and opens no
// dialog with an empty printer box.
TEST_F(PrintCommand, PageSetupWithoutPrintersSaysSoAndOffersNothing)
{
    ASSERT_TRUE(QPrinterInfo::availablePrinterNames().isEmpty())
        << "this test needs a machine without printers";
    // A dialog that opens all the same is noted and closed, so that the test ends.
    QString opened;
    QTimer closer;
    closer.setSingleShot(true);
    QObject::connect(&closer, &QTimer::timeout, [&opened] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            opened = modal->metaObject()->className();
            modal->close();
        }
    });
    closer.start(2000);
    QueueMessageAnswer(QMessageBox::Ok);
    window()->PrepararPgina1->trigger();
    EXPECT_EQ(opened.toStdString(), "");
    EXPECT_EQ(TakeAnsweredMessages(), QStringList{QStringLiteral("No hay impresoras instaladas.")});
    EXPECT_TRUE(shownMessages().isEmpty());
}

TEST_F(PrintCommand, AnOrderedSelectionIsRefusedInAnyLetterCaseAndTheDataSetStaysClosed)
{
    for (const QString &order :
         {QStringLiteral("ORDER BY COD_EMPL"), QStringLiteral("order by cod_empl")}) {
        client()->Close();
        // The selection is replaced while the dataset is closed, then opened, so the command meets
        // an open dataset with an ordering in it.
        client()->SetSQL({QStringLiteral("SELECT * FROM NM_DRDOC"), order});
        client()->Open();
        m_opened.clear();
        QTest::mouseClick(window()->spbReporte, Qt::LeftButton);
        EXPECT_EQ(shownMessages(), QStringList{kOrdered});
        // The refusal leaves the dataset closed and opens nothing, unlike a listing that runs or
        // fails. The second round therefore starts from a closed dataset.
        EXPECT_FALSE(relation()->Active());
        EXPECT_TRUE(m_opened.isEmpty());
        EXPECT_FALSE(BatchExport::Written());
        EXPECT_FALSE(window()->Printing());
    }
}

TEST_F(PrintCommand, AQualifiedSelectionGetsTheQualifiedOrderingAndIsDroppedAfterwards)
{
    window()->DBQbe1->Zquery(QStringLiteral("WHERE NM_DRDOC.COD_EMPL = 79845123"));
    // The condition must really have narrowed the records, or the last check would prove nothing.
    ASSERT_EQ(relation()->RecordCount(), 2);
    m_opened.clear();
    QTest::mouseClick(window()->spbReporte, Qt::LeftButton);
    EXPECT_TRUE(shownMessages().isEmpty());
    ASSERT_EQ(m_opened.size(), 2);
    // Only the end is compared here; the full text for such a condition is covered by the
    // statement cases.
    EXPECT_TRUE(m_opened[0].endsWith(
        QStringLiteral("\r\nORDER BY NM_DRDOC.COD_CADO, NM_DRDOC.COD_EMPL, NM_DRDOC.NRO_CONT\r\n")))
        << m_opened[0].toStdString();
    // The clerk's condition is not brought back: the dataset returns to the plain statement and
    // shows more than the two records again.
    EXPECT_EQ(m_opened[1], kPlain);
    EXPECT_GT(relation()->RecordCount(), 2);
}

TEST_F(PrintCommand, TheRecordInEditIsPostedFirst)
{
    ASSERT_TRUE(locate(demo::kEmployeeWithContracts, QString::fromLatin1(demo::kFirstContract)));
    clearAndType(window()->DBECodCado, QStringLiteral("5"));
    ASSERT_EQ(relation()->State(), dsEdit);
    QTest::mouseClick(window()->spbReporte, Qt::LeftButton);
    EXPECT_TRUE(shownMessages().isEmpty());
    // Posting the edit adds no opening of its own to the usual two.
    EXPECT_EQ(m_opened.size(), 2);
    // Read from the server, because the window's own copy would show 5 even if nothing had been
    // sent.
    EXPECT_EQ(serverRow(1, demo::kEmployeeWithContracts, QString::fromLatin1(demo::kFirstContract))
                  .value("COD_CADO"),
              QVariant(5));
}

TEST_F(PrintCommand, ARefusedPostStopsThePrintWithTheRecordStillInEdit)
{
    // Another clerk's change meanwhile: the server refuses this clerk's edit.
    ASSERT_TRUE(locate(demo::kEmployeeWithContracts, QString::fromLatin1(demo::kFirstContract)));
    // The change comes after the record was loaded, so the window's copy is out of date. It
    // touches another column than the one edited below, and that is enough for the refusal.
    changeOnServer(demo::kEmployeeWithContracts, QString::fromLatin1(demo::kFirstContract),
                   "ACT_USUA", QStringLiteral("OTRO"));
    clearAndType(window()->DBECodCado, QStringLiteral("5"));
    m_opened.clear();
    QTest::mouseClick(window()->spbReporte, Qt::LeftButton);
    const QStringList shown = shownMessages();
    ASSERT_EQ(shown.size(), 1);
    // The message is the fixed sentence, a line break and then a reason. The length check makes
    // sure that the reason is not empty.
    EXPECT_TRUE(shown.first().startsWith(kUnsaved + QLatin1Char('\n')) &&
                shown.first().size() > kUnsaved.size() + 1)
        << "the message and the server's reason: " << shown.first().toStdString();
    EXPECT_TRUE(relation()->Active());
    EXPECT_EQ(relation()->State(), dsEdit);
    EXPECT_EQ(value("COD_CADO").toInt(), 5);
    // The print stops before it touches the statement or closes the dataset, so the clerk can
    // still correct or cancel the edit.
    EXPECT_TRUE(m_opened.isEmpty());
    EXPECT_EQ(client()->CommandText(), kPlain);
    // Drops the refused edit, so that none is pending when the fixture closes the window.
    click(nbCancel);
}

TEST_F(PrintCommand, ACompanySwitchOrASecondListingIsRefusedWhileTheListingRuns)
{
    QStringList refused;
    // Calls that come in while the listing's dataset is open for it.
    relation()->AfterOpen = [&](TDataSet *) {
        m_opened << client()->CommandText();
        // The dataset is opened a second time to restore the plain statement. By then printing is
        // over, and the calls must not be repeated: three refusals are expected, not six.
        if (!window()->Printing())
            return;
        EXPECT_FALSE(window()->spbPreview->isEnabled());
        EXPECT_FALSE(window()->cmbEmpresa->isEnabled());
        // The handlers are called directly, because the disabled controls would ignore a click.
        for (const auto &call : std::vector<std::function<void()>>{
                 [&] { window()->BtnReporteClick(window()->spbPreview); },
                 [&] { window()->cmbEmpresaChange(window()->cmbEmpresa); },
                 [&] {
                     moduleLifetime().Unload();
                 }}) {
            // Caught one by one, so that a refusal neither stops the next call nor escapes into
            // the opening dataset. The messages keep the order of the calls.
            try {
                call();
            } catch (const Exception &e) {
                refused << e.Message();
            }
        }
    };
    QTest::mouseClick(window()->spbReporte, Qt::LeftButton);
    EXPECT_TRUE(shownMessages().isEmpty());
    EXPECT_EQ(
        refused,
        (QStringList{QStringLiteral("No se puede empezar otro listado mientras se prepara o "
                                    "se muestra el listado."),
                     QStringLiteral("No se puede cambiar de empresa mientras se prepara o se "
                                    "muestra el listado."),
                     QStringLiteral("No se puede descargar el módulo mientras se prepara o se "
                                    "muestra el listado.")}));
    // The refused unload must leave the window in place, and the listing must still finish with
    // its two openings.
    EXPECT_NE(FrmNmDrdoc().data(), nullptr);
    EXPECT_EQ(m_opened.size(), 2);
    EXPECT_EQ(Application().Tag, 1);
    EXPECT_FALSE(window()->Printing());
    EXPECT_TRUE(window()->cmbEmpresa->isEnabled());
    EXPECT_EQ(client()->CommandText(), kPlain);
}

TEST_F(PrintCommand, AListingThatFailsStillRestoresThePlainStatementAndReopens)
{
    const QString target = m_output.filePath(QStringLiteral("no-existe/listing.pdf"));
    BatchExport::SetTarget(target);
    m_opened.clear();
    QTest::mouseClick(window()->spbReporte, Qt::LeftButton);
    const QStringList shown = shownMessages();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first(), QStringLiteral("No se puede escribir el archivo PDF %1: la carpeta "
                                            "no existe.")
                                 .arg(target));
    EXPECT_FALSE(BatchExport::Written());
    EXPECT_EQ(m_opened.size(), 2);
    EXPECT_EQ(client()->CommandText(), kPlain);
    EXPECT_TRUE(relation()->Active());
    EXPECT_FALSE(window()->Printing());
    EXPECT_TRUE(window()->spbReporte->isEnabled());
}

} // namespace
