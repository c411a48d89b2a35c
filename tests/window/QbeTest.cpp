#include "tests/support/ModuleFixture.h"

#include "appserver/DemoData.h"
#include "data/DNmDrdoc.h"
#include "host/TarvelBase/Ugnnorma.h"
#include "host/TarvelCtrl/SClientDataSet.h"
#include "host/TarvelCtrl/ZSDBQbe.h"
#include "platform/app/MessageDlg.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"
#include "platform/ui/DBEdit.h"
#include "tests/support/ModalDriver.h"
#include "window/UNmDrdoc.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace demo = tarvel::appserver::demo;

namespace {

const QString kFirstContract = QString::fromLatin1(demo::kFirstContract);
// Only the start of the message: the refused post must add a line feed and the server's reason
// after it.
const QString kUnsaved = QStringLiteral("Hay cambios sin guardar: guárdelos o cancélelos.");

// The window's query by example, worked as a clerk works it.
class WindowQbe : public ModuleFixture
{
protected:
    TClientDataSet *client() const { return qobject_cast<TClientDataSet *>(relation()); }

    // The rows of NM_DRDOC with this category, as another clerk counts them.
    int serverCount(const QString &where)
    {
        // A separate dataset on the second client, so counting moves neither the window's cursor
        // nor its query. The condition is joined as it stands after WHERE, so a caller passes bare
        // text such as COD_CADO = 3.
        SClientDataSet rows;
        rows.SetProviderName(QStringLiteral("DtsPTemporal"));
        rows.SetRemoteServer(&secondClient());
        rows.SQL() = QStringList{QStringLiteral("SELECT COUNT(*) AS CUANTOS FROM NM_DRDOC"),
                                 QStringLiteral("WHERE ") + where};
        rows.Open();
        return rows.FieldByName(QStringLiteral("CUANTOS"))->AsInteger();
    }

    void expectOnlyCategory(int category)
    {
        // An empty result would pass the loop below without checking a single row, so it is ruled
        // out first. The loop leaves the cursor at the end of the rows.
        ASSERT_GT(relation()->RecordCount(), 0);
        EXPECT_EQ(relation()->RecordCount(),
                  serverCount(QStringLiteral("COD_CADO = %1").arg(category)));
        for (relation()->First(); !relation()->Eof(); relation()->Next())
            ASSERT_EQ(value("COD_CADO").toInt(), category);
    }

    // Fills one row of the criteria dialog and presses a button; the step ends on its own when
    // the dialog stays open.
    static void work(QWidget *dialog, const QString &field, const QString &operador,
                     const QString &valor, const char *button)
    {
        // The dialog's widgets are found by prefix plus column: COD_CADO gives Operador_COD_CADO
        // and Valor_COD_CADO.
        auto *op = dialog->findChild<QComboBox *>(QStringLiteral("Operador_") + field);
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("Valor_") + field);
        ASSERT_TRUE(op && edit) << field.toStdString();
        op->setCurrentIndex(op->findText(operador));
        // findText gives -1 for an operator that is not in the list; without this check the
        // criterion would go on with no operator chosen.
        ASSERT_GE(op->currentIndex(), 0) << operador.toStdString();
        edit->setFocus();
        edit->clear();
        QTest::keyClicks(edit, valor);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QLatin1String(button)), Qt::LeftButton);
    }
};

TEST_F(WindowQbe, LaunchConditionShowsOnlyItsRowsWithNoMessage)
{
    ASSERT_TRUE(loadWindow(QStringLiteral("1"), QStringLiteral("15 \"AND COD_CADO = 3\"")));
    expectOnlyCategory(3);
    EXPECT_TRUE(shownMessages().isEmpty());
    // The selection joins the statement where a criterion would.
    EXPECT_EQ(window()->DBQbe1->Tag, 0);
    // The launch text begins with AND, but the statement has WHERE in its place because no other
    // condition comes before it.
    EXPECT_TRUE(
        DtmNmDrdoc()->QryNmDrdoc->CommandText().contains(QStringLiteral("WHERE COD_CADO = 3")));
}

TEST_F(WindowQbe, CriteriaNameTheMainTableAndBareStatementComesBackWithLimpiar)
{
    ASSERT_TRUE(loadWindow());
    // Taken before any criterion is set; BtnLimpiar must bring back exactly this many rows.
    const int all = relation()->RecordCount();
    ModalStep accept(QStringLiteral("ZSDBQbeDialog"), [&](QWidget *dialog) {
        // Calculated and lookup fields are no columns: no row for them.
        EXPECT_EQ(dialog->findChild<QLineEdit *>(QStringLiteral("Valor_DtfNmbEmpleado")), nullptr);
        work(dialog, QStringLiteral("COD_CADO"), QStringLiteral("igual"), QStringLiteral("3"),
             "BtnAceptar");
    });
    QTest::mouseClick(window()->DBQbe1, Qt::LeftButton);
    ASSERT_TRUE(accept.Wait());
    expectOnlyCategory(3);
    // A criterion from the dialog carries its table name, unlike the launch condition, which goes
    // in as it was given.
    EXPECT_TRUE(
        DtmNmDrdoc()->QryNmDrdoc->CommandText().contains(QStringLiteral("NM_DRDOC.COD_CADO = 3")));

    ModalStep clear(QStringLiteral("ZSDBQbeDialog"), [&](QWidget *dialog) {
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("BtnLimpiar")),
                          Qt::LeftButton);
    });
    QTest::mouseClick(window()->DBQbe1, Qt::LeftButton);
    ASSERT_TRUE(clear.Wait());
    EXPECT_EQ(relation()->RecordCount(), all);
    // The whole text is compared, line ending included, so a leftover WHERE or a stray line would
    // fail.
    EXPECT_EQ(DtmNmDrdoc()->QryNmDrdoc->CommandText(),
              QStringLiteral("SELECT * FROM NM_DRDOC\r\n"));
}

TEST_F(WindowQbe, TheEditIsPostedBeforeTheCriteriaRead)
{
    ASSERT_TRUE(loadWindow());
    ASSERT_TRUE(locate(demo::kEmployeeWithContracts, kFirstContract));
    clearAndType(window()->DBECodCado, QStringLiteral("5"));
    // The 5 is still only in the window. A query for category 5 run now would miss this row on the
    // server, so accepting the dialog has to post first.
    ASSERT_EQ(relation()->State(), dsEdit);
    ModalStep accept(QStringLiteral("ZSDBQbeDialog"), [&](QWidget *dialog) {
        work(dialog, QStringLiteral("COD_CADO"), QStringLiteral("igual"), QStringLiteral("5"),
             "BtnAceptar");
    });
    QTest::mouseClick(window()->DBQbe1, Qt::LeftButton);
    ASSERT_TRUE(accept.Wait());
    EXPECT_EQ(serverRow(1, demo::kEmployeeWithContracts, kFirstContract).value("COD_CADO"),
              QVariant(5));
    expectOnlyCategory(5);
}

TEST_F(WindowQbe, ARefusedPostKeepsTheDialogOpenAndTheRecordAsTyped)
{
    ASSERT_TRUE(loadWindow());
    const QString before = DtmNmDrdoc()->QryNmDrdoc->CommandText();
    // The relation exists already: the server refuses it as a duplicate key.
    click(nbInsert);
    typeInto(window()->DBENroCont, kFirstContract);
    typeInto(window()->DBECodEmpl, QStringLiteral("79845123"));
    typeInto(window()->DBECodCado, QStringLiteral("5"));
    bool stayedOpen = false;
    ModalStep accept(QStringLiteral("ZSDBQbeDialog"), [&](QWidget *dialog) {
        // Queued before the button is pressed, because the refusal's message appears while work()
        // is still running and needs its answer there.
        QueueMessageAnswer(QMessageBox::Ok);
        work(dialog, QStringLiteral("COD_CADO"), QStringLiteral("igual"), QStringLiteral("3"),
             "BtnAceptar");
        // Read before BtnCancelar is clicked below, since afterwards it would no longer tell
        // whether the refusal kept the dialog open.
        stayedOpen = dialog->isVisible();
        const QStringList shown = TakeAnsweredMessages();
        ASSERT_EQ(shown.size(), 1);
        // The + 1 counts the line feed, so a longer text proves that some reason follows it.
        EXPECT_TRUE(shown.first().startsWith(kUnsaved + QLatin1Char('\n')) &&
                    shown.first().size() > kUnsaved.size() + 1)
            << "the message and the server's reason: " << shown.first().toStdString();
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("BtnCancelar")),
                          Qt::LeftButton);
    });
    QTest::mouseClick(window()->DBQbe1, Qt::LeftButton);
    ASSERT_TRUE(accept.Wait());
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(shownMessages().isEmpty());
    EXPECT_EQ(relation()->State(), dsInsert);
    EXPECT_EQ(window()->DBENroCont->text().trimmed(), kFirstContract);
    EXPECT_EQ(value("COD_CADO").toInt(), 5);
    // The criterion was never applied: the statement is the one from before the insert.
    EXPECT_EQ(DtmNmDrdoc()->QryNmDrdoc->CommandText(), before);
    click(nbCancel);
}

// Nro. Contrato holds 12 characters: a 13th is refused in the dialog, naming the column as a
// number or a date would be; 12 are read.
TEST_F(WindowQbe, TextPastItsColumnsSizeIsRefusedAndItsFullSizeIsRead)
{
    ASSERT_TRUE(loadWindow());
    const QString before = DtmNmDrdoc()->QryNmDrdoc->CommandText();
    QStringList refused;
    bool stayedOpen = false;
    ModalStep accept(QStringLiteral("ZSDBQbeDialog"), [&](QWidget *dialog) {
        QueueMessageAnswer(QMessageBox::Ok);
        work(dialog, QStringLiteral("NRO_CONT"), QStringLiteral("empieza por"),
             QStringLiteral("C-0000010000X"), "BtnAceptar");
        refused = TakeAnsweredMessages();
        stayedOpen = dialog->isVisible();
        EXPECT_EQ(DtmNmDrdoc()->QryNmDrdoc->CommandText(), before);
        work(dialog, QStringLiteral("NRO_CONT"), QStringLiteral("igual"),
             QStringLiteral(" C-0000010000 "), "BtnAceptar");
    });
    QTest::mouseClick(window()->DBQbe1, Qt::LeftButton);
    ASSERT_TRUE(accept.Wait());
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(refused, QStringList{QStringLiteral("El valor [C-0000010000X] del campo [Nro. "
                                                  "Contrato] tiene más de 12 caracteres.")});
    EXPECT_TRUE(shownMessages().isEmpty());
    EXPECT_TRUE(DtmNmDrdoc()->QryNmDrdoc->CommandText().contains(QStringLiteral("'C-0000010000'")))
        << DtmNmDrdoc()->QryNmDrdoc->CommandText().toStdString();
    EXPECT_EQ(relation()->RecordCount(), 0);
}

} // namespace
