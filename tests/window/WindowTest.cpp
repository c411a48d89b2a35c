#include "tests/support/ModuleFixture.h"

#include "appserver/DemoData.h"
#include "data/DNmDrdoc.h"
#include "host/TarvelBase/Ugnnorma.h"
#include "host/TarvelCtrl/SClientDataSet.h"
#include "host/TarvelCtrl/TarvelDBgrid.h"
#include "host/TarvelCtrl/ZInfoAyuda.h"
#include "host/TarvelCtrl/ZNavegador.h"
#include "host/TarvelCtrl/ZNotas.h"
#include "host/TarvelCtrl/ZsCmbCodigo.h"
#include "platform/app/Application.h"
#include "platform/app/MessageDlg.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"
#include "platform/ui/DBEdit.h"
#include "tests/support/ModalDriver.h"
#include "window/UNmDrdoc.h"

#include <QApplication>
#include <QDateTime>
#include <QFocusEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace demo = tarvel::appserver::demo;

namespace {

const QString kFirstContract = QString::fromLatin1(demo::kFirstContract);

class Window : public ModuleFixture
{
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        ASSERT_TRUE(loadWindow());
    }
};

TEST_F(Window, NewRecordIsStampedAndTheFocusGoesToTheIdentification)
{
    // Set one millisecond early, so a stamp that comes back slightly low from its conversion still
    // falls between the two limits.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    click(nbInsert);
    ASSERT_EQ(relation()->State(), dsInsert);
    // The company is filled in by the insert itself; the clerk types only the employee, the
    // contract and the category.
    EXPECT_EQ(value("COD_EMPR").toInt(), 1);
    EXPECT_EQ(relation()->FieldByName(QStringLiteral("ACT_USUA"))->AsString().trimmed(),
              QStringLiteral("DEMO"));
    EXPECT_EQ(value("ACT_ESTA").toString(), QStringLiteral("A"));
    const QDateTime stamped = value("ACT_HORA").toDateTime();
    EXPECT_TRUE(stamped >= before && stamped <= QDateTime::currentDateTime())
        << stamped.toString(Qt::ISODateWithMs).toStdString();
    // These must be null and not zero or blank. The three calculated names are included, since
    // there is no employee yet to take them from.
    for (const char *empty :
         {"COD_EMPL", "NRO_CONT", "COD_CADO", "DtfNmbEmpleado", "DtfApeEmpleado", "DtfCodInte"})
        EXPECT_TRUE(relation()->FieldByName(QLatin1String(empty))->IsNull()) << empty;
    EXPECT_EQ(QApplication::focusWidget(), window()->DBECodEmpl);
    click(nbCancel);
    EXPECT_EQ(relation()->State(), dsBrowse);
}

TEST_F(Window, FirstChangingKeystrokeStampsTheEditAndCancelRestoresIt)
{
    ASSERT_TRUE(locate(demo::kEmployeeWithContracts, kFirstContract));
    const QVariantMap server = serverRow(1, demo::kEmployeeWithContracts, kFirstContract);
    QTest::mouseClick(window()->DBECodCado, Qt::LeftButton);
    QTest::keyClick(window()->DBECodCado, Qt::Key_End);
    EXPECT_EQ(relation()->State(), dsBrowse) << "a key that changes nothing starts no edit";

    QTest::keyClick(window()->DBECodCado, Qt::Key_Backspace);
    ASSERT_EQ(relation()->State(), dsEdit);
    EXPECT_EQ(value("ACT_ESTA").toString(), QStringLiteral("M"));
    EXPECT_GE(value("ACT_HORA").toDateTime(), server.value("ACT_HORA").toDateTime());
    click(nbCancel);
    EXPECT_EQ(value("ACT_ESTA"), server.value("ACT_ESTA"));
    EXPECT_EQ(value("ACT_HORA"), server.value("ACT_HORA"));
    EXPECT_EQ(window()->DBECodCado->text(), QString::number(demo::kCategory));

    // The same value typed again changes nothing: the post is a cancel, the stamps go back.
    clearAndType(window()->DBECodCado, QString::number(demo::kCategory));
    EXPECT_EQ(value("ACT_ESTA").toString(), QStringLiteral("M"));
    click(nbPost);
    EXPECT_EQ(relation()->State(), dsBrowse);
    EXPECT_EQ(value("ACT_ESTA"), server.value("ACT_ESTA"));
    EXPECT_EQ(serverRow(1, demo::kEmployeeWithContracts, kFirstContract), server);

    clearAndType(window()->DBECodCado, QStringLiteral("5"));
    click(nbPost);
    EXPECT_EQ(relation()->State(), dsBrowse);
    EXPECT_EQ(value("ACT_ESTA").toString(), QStringLiteral("M"));
    const QVariantMap written = serverRow(1, demo::kEmployeeWithContracts, kFirstContract);
    EXPECT_EQ(written.value("ACT_ESTA").toString(), QStringLiteral("M"));
    EXPECT_EQ(written.value("ACT_HORA"), value("ACT_HORA"));
}

TEST_F(Window, EmployeeWithContractsFillsTheFirstContract)
{
    click(nbInsert);
    typeInto(window()->DBECodEmpl, QStringLiteral("79845123"));
    // The contract was not typed: accepting the employee puts the first of that employee's
    // contracts into the record.
    EXPECT_EQ(relation()->FieldByName(QStringLiteral("NRO_CONT"))->AsString().trimmed(),
              kFirstContract);
    EXPECT_EQ(window()->DBENroCont->text().trimmed(), kFirstContract);
    EXPECT_EQ(window()->DBEDtfNmbEmpleado->text(), QString::fromUtf8(demo::kEmployeeGivenNames));
    EXPECT_EQ(window()->DBEDtfApeEmpleado->text(), QString::fromUtf8(demo::kEmployeeSurnames));
    click(nbCancel);
}

TEST_F(Window, EmployeeWithoutContractsIsAcceptedAndThePostRefused)
{
    click(nbInsert);
    typeInto(window()->DBECodEmpl, QStringLiteral("52301877"));
    // Having no contract is no reason to refuse the employee; the value stays and the gap only
    // shows up at the post.
    EXPECT_EQ(value("COD_EMPL").toDouble(), demo::kEmployeeWithoutContracts);
    EXPECT_TRUE(value("NRO_CONT").isNull());
    click(nbPost);
    // The post is stopped by the empty contract, and the message names the field by its label and
    // not as NRO_CONT.
    EXPECT_EQ(shownMessages(),
              QStringList{QStringLiteral("El campo 'Nro. Contrato' debe tener un valor.")});
    EXPECT_EQ(relation()->State(), dsInsert);
    click(nbCancel);
}

// One row of the table below. The unnamed namespace keeps it apart from the fixture class of the
// same name in RefusalTest.cpp.
struct Refusal
{
    // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char *name;
    // The edit's object name, by which the test finds it in the window.
    const char *edit;
    QString typed;
    QString message;
};

// Window is already a test fixture, so only the parameter interface is added; TestWithParam would
// bring in the test base class a second time.
class RefusedValue : public Window, public ::testing::WithParamInterface<Refusal>
{};

TEST_P(RefusedValue, IsShownAndTheFieldKeepsItsValue)
{
    const Refusal &r = GetParam();
    auto *edit = window()->findChild<TDBEdit *>(QLatin1String(r.edit));
    ASSERT_NE(edit, nullptr);
    click(nbInsert);
    typeInto(edit, r.typed);
    EXPECT_EQ(shownMessages(), QStringList{r.message});
    // The edit and its field differ at this point: the text stays on screen for correcting while
    // the field never took it.
    EXPECT_TRUE(edit->Field()->IsNull());
    EXPECT_TRUE(value("NRO_CONT").isNull()) << "a refused employee leaves no contract";
    EXPECT_EQ(relation()->State(), dsInsert);
    EXPECT_EQ(edit->text(), r.typed);
    // The refused text is selected whole, so typing again replaces it.
    EXPECT_EQ(edit->selectedText(), r.typed);
    EXPECT_EQ(QApplication::focusWidget(), edit);
    // The message box that shows the refusal takes the focus from the window: that is no
    // leaving of the edit, and must not refuse the value a second time.
    QFocusEvent toMessageBox(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    // ActiveWindowFocusReason is what Qt gives when the whole window loses activation; Tab or a
    // click on another edit gives a different reason and does count as leaving.
    QApplication::sendEvent(edit, &toMessageBox);
    EXPECT_TRUE(shownMessages().isEmpty());
    click(nbCancel);
}

// Each message must repeat the number as it was typed. 2000000 matters here: the identification is
// handled as a double, which in a short default format would read 2e+06.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedValue,
    ::testing::Values(Refusal{"missing_employee", "DBECodEmpl", "99",
                              QStringLiteral("La Identificación [99] ... No Existe.")},
                      Refusal{"eight_digits", "DBECodEmpl", "12345678",
                              QStringLiteral("La Identificación [12345678] ... No Existe.")},
                      Refusal{"a_million", "DBECodEmpl", "2000000",
                              QStringLiteral("La Identificación [2000000] ... No Existe.")},
                      Refusal{"contract_without_employee", "DBECodEmpl", "55555555",
                              QStringLiteral("La Identificación [55555555] ... No Existe.")},
                      Refusal{"missing_category", "DBECodCado", "7",
                              QStringLiteral("La Categoría [7] ... No Existe.")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Window, PostedRecordReachesTheDatabase)
{
    // This employee has no contract in the demo data, so one is written straight to the database.
    // The window is already loaded by then, and the new contract must still be accepted.
    addContract(m_database->path(), 1, demo::kEmployeeWithoutContracts, QStringLiteral("X-1"));
    const int before = relation()->RecordCount();
    click(nbInsert);
    typeInto(window()->DBENroCont, QStringLiteral("X-1"));
    typeInto(window()->DBECodEmpl, QStringLiteral("52301877"));
    typeInto(window()->DBECodCado, QString::number(demo::kCategory));
    click(nbPost);
    EXPECT_EQ(relation()->State(), dsBrowse);
    EXPECT_EQ(relation()->RecordCount(), before + 1);
    const QVariantMap row = serverRow(1, demo::kEmployeeWithoutContracts, QStringLiteral("X-1"));
    ASSERT_FALSE(row.isEmpty());
    EXPECT_EQ(row.value("COD_CADO").toInt(), demo::kCategory);
    EXPECT_EQ(row.value("ACT_ESTA").toString(), QStringLiteral("A"));
    EXPECT_EQ(row.value("ACT_USUA").toString().trimmed(), QStringLiteral("DEMO"));
    // Nothing is left waiting to be sent once the post has succeeded.
    EXPECT_EQ(qobject_cast<TClientDataSet *>(relation())->ChangeCount(), 0);
}

TEST_F(Window, DeleteAsksAndARefusedDeleteShowsTheRowAgain)
{
    ASSERT_TRUE(locate(demo::kEmployeeWithContracts, kFirstContract));
    const int count = relation()->RecordCount();
    // Queued before the click because the question is asked while the click is being handled.
    // Cancel must leave the row alone.
    QueueMessageAnswer(QMessageBox::Cancel);
    click(nbDelete);
    EXPECT_EQ(TakeAnsweredMessages(), QStringList{QStringLiteral("¿Borrar el registro?")});
    EXPECT_EQ(relation()->RecordCount(), count);

    // Makes the window's copy out of date, so the server refuses the delete even though the clerk
    // confirms it.
    changeOnServer(demo::kEmployeeWithContracts, kFirstContract, "ACT_USUA",
                   QStringLiteral("OTRO"));
    QueueMessageAnswer(QMessageBox::Ok);
    click(nbDelete);
    // Takes away the answered question; the server's refusal is read separately through
    // shownMessages().
    TakeAnsweredMessages();
    EXPECT_EQ(shownMessages(),
              QStringList{QStringLiteral("El registro fue modificado por otro usuario.")});
    EXPECT_EQ(relation()->RecordCount(), count);
    // The row was removed in the window for the delete, so it has to be found again by its key and
    // not merely counted.
    EXPECT_TRUE(locate(demo::kEmployeeWithContracts, kFirstContract));
    EXPECT_FALSE(serverRow(1, demo::kEmployeeWithContracts, kFirstContract).isEmpty());
}

TEST_F(Window, CompanySwitchReopensTheHeaderAndRebuildsTheLabelLinks)
{
    TDataSet *header = DtmNmDrdoc()->QryGnEmpre;
    ASSERT_TRUE(header->Active());
    EXPECT_EQ(header->FieldByName(QStringLiteral("NOM_EMPR"))->AsString().trimmed(),
              QString::fromUtf8(demo::kCompanyName));
    const QString firstLink = window()->ZInfoAyuda1->Link(window()->LblNroCont);
    EXPECT_FALSE(firstLink.isEmpty());

    ASSERT_TRUE(locate(demo::kEmployeeWithContracts, kFirstContract));
    EXPECT_EQ(window()->DBEDtfNmbEmpleado->text(), QString::fromUtf8(demo::kEmployeeGivenNames));

    // What the server hands back by reference lands in the globals.
    gStTipoUsuario = QStringLiteral("?");
    // The question marks are markers: the values checked below can then only have been written by
    // the company switch.
    gStCodiUsua = QStringLiteral("?");
    window()->cmbEmpresa->setFocus();
    // One step down the list goes from company 1 to company 2.
    QTest::keyClick(window()->cmbEmpresa, Qt::Key_Down);
    // The current company is held twice, as a number here and as text in gStCodiEmpr, and the
    // switch must change both.
    EXPECT_EQ(Application().Tag, 2);
    EXPECT_EQ(gStCodiEmpr, QStringLiteral("2"));
    EXPECT_EQ(gStTipoUsuario, QString::fromLatin1(demo::kUserType));
    EXPECT_EQ(gStCodiUsua, QString::fromLatin1(demo::kUser));
    EXPECT_EQ(window()->CodiUsua(), QString::fromLatin1(demo::kUser));
    ASSERT_TRUE(header->Active());
    EXPECT_EQ(header->FieldByName(QStringLiteral("COD_EMPR"))->AsInteger(), 2);
    // The names are those of the new company's employees: this one works only in company 1.
    EXPECT_EQ(window()->DBEDtfNmbEmpleado->text(), QString());
    // The name is also read from the grid's model, at column 1 of the current row, so that a name
    // kept from the old company would show up there.
    EXPECT_EQ(window()
                  ->DBGFrm->GridModel()
                  ->data(window()->DBGFrm->GridModel()->index(
                             window()->DBGFrm->GridModel()->CurrentRow(), 1),
                         Qt::DisplayRole)
                  .toString(),
              QString());

    // Each label with the key columns its help must use. The contract's label needs two, the
    // contract and the employee, while the others need one.
    const struct
    {
        QLabel *label;
        QStringList keys;
    } links[] = {{window()->LblNroCont, {"NRO_CONT", "COD_EMPL"}},
                 {window()->LblCodEmpl, {"COD_EMPL"}},
                 {window()->LblCodCado, {"COD_CADO"}}};
    for (const auto &link : links) {
        EXPECT_FALSE(window()->ZInfoAyuda1->Link(link.label).isEmpty())
            << link.label->text().toStdString();
        EXPECT_EQ(window()->ZInfoAyuda1->Keys(link.label), link.keys);
    }
    // The links must differ by label, so that one link given to every label would not pass.
    EXPECT_NE(window()->ZInfoAyuda1->Link(window()->LblNroCont),
              window()->ZInfoAyuda1->Link(window()->LblCodCado));
}

TEST_F(ModuleFixture, StartCompanyTheUserMayNotUseOpensTheFirstAndSaysSo)
{
    // Queued before loading, because the message appears while the window is being opened.
    QueueMessageAnswer(QMessageBox::Ok);
    ASSERT_TRUE(loadWindow(QStringLiteral("9")));
    const QStringList told = TakeAnsweredMessages();
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().contains(QStringLiteral("empresa 9"))) << told.first().toStdString();
    // Company 9 is not kept: the window goes on with company 1, the first one the user may use.
    EXPECT_EQ(Application().Tag, 1);
}

} // namespace

namespace {

TEST_F(Window, LeavingAnEditAssignsItsText)
{
    ASSERT_TRUE(locate(demo::kEmployeeWithContracts, kFirstContract));
    QTest::mouseClick(window()->DBECodCado, Qt::LeftButton);
    QTest::keyClick(window()->DBECodCado, Qt::Key_Backspace);
    QTest::keyClicks(window()->DBECodCado, QStringLiteral("7"));
    // Another edit takes the focus: the text goes to the field and its validation refuses it.
    QTest::mouseClick(window()->DBENroCont, Qt::LeftButton);
    EXPECT_EQ(shownMessages(), QStringList{QStringLiteral("La Categoría [7] ... No Existe.")});
    // The click was on another edit, but the refusal brings the focus back to the one that has to
    // be corrected.
    EXPECT_EQ(QApplication::focusWidget(), window()->DBECodCado);
    // The field still holds the stored category; the 7 is only in the edit until the cancel.
    EXPECT_EQ(value("COD_CADO").toInt(), demo::kCategory);
    click(nbCancel);
}

TEST_F(Window, NotesAreReadAndSavedForTheRecordsIdentification)
{
    ASSERT_TRUE(locate(demo::kEmployeeWithContracts, kFirstContract));
    // Accented letters and a long dash, so that the comparison also fails if the text loses
    // characters outside ASCII on its way to the server and back.
    const QString note = QStringLiteral("Pendiente el título de posgrado — revisar en enero.");
    ModalStep writing(QStringLiteral("FrmNotas"), [&](QWidget *dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Relación Docente/Categoría"));
        auto *memo = dialog->findChild<QPlainTextEdit *>(QStringLiteral("MemNota"));
        // The note starts out empty, so what is read back later can only come from this test.
        EXPECT_TRUE(memo->toPlainText().isEmpty());
        memo->setFocus();
        typeText(memo, note);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("BtnGuardar")),
                          Qt::LeftButton);
    });
    QTest::mouseClick(window()->ZNtsCodEmpl, Qt::LeftButton);
    ASSERT_TRUE(writing.Wait());

    // Kept outside the step, because the dialog and its memo are gone when the text is compared.
    QString readBack;
    // No button is pressed in this step; it only reads, and the ModalStep ends the dialog.
    ModalStep reading(QStringLiteral("FrmNotas"), [&](QWidget *dialog) {
        readBack = dialog->findChild<QPlainTextEdit *>(QStringLiteral("MemNota"))->toPlainText();
    });
    QTest::mouseClick(window()->ZNtsCodEmpl, Qt::LeftButton);
    ASSERT_TRUE(reading.Wait());
    EXPECT_EQ(readBack, note);
}

TEST_F(Window, LabelHelpShowsTheProgramAndTheKeyValues)
{
    ASSERT_TRUE(locate(demo::kEmployeeWithContracts, kFirstContract));
    QueueMessageAnswer(QMessageBox::Ok);
    // A press without a release is enough: the help opens as soon as the button goes down.
    QTest::mousePress(window()->LblNroCont, Qt::LeftButton);
    const QStringList shown = TakeAnsweredMessages();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().startsWith(QStringLiteral("Programa: ") +
                                         window()->ZInfoAyuda1->Link(window()->LblNroCont)));
    // Fields by the labels the clerk reads, never by their column names.
    EXPECT_TRUE(shown.first().contains(QStringLiteral("Nro. Contrato = ") + kFirstContract));
    // The identification must come out in plain digits, with no separators or exponent.
    EXPECT_TRUE(shown.first().contains(QStringLiteral("Identificación = 79845123")));
    EXPECT_FALSE(shown.first().contains(QStringLiteral("COD_EMPL")));
}

} // namespace
