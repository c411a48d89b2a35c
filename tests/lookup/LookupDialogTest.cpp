// The lookup dialog worked through a help button of the test's own: what it hands back, how it
// ends, its searches and its messages for a button set up wrongly.
#include "tests/lookup/LookupFixture.h"

#include "appserver/DemoData.h"
#include "host/TarvelCtrl/SClientDataSet.h"
#include "host/TarvelCtrl/TarvelDBgrid.h"
#include "host/TarvelCtrl/ZPField.h"
#include "host/TarvelCtrl/ZSDBQbe.h"
#include "host/TarvelCtrl/ZsCmbCodigo.h"
#include "lookup/DLLUFORM.h"
#include "platform/app/DateFormat.h"
#include "platform/app/Exception.h"
#include "platform/app/MessageDlg.h"
#include "platform/data/Field.h"

#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace demo = tarvel::appserver::demo;

namespace {

// The join gives one row per contract, so an employee with two contracts appears twice with the
// same code. Tests that need one exact row therefore look for the contract number, not the
// employee.
const QStringList kEmployeeSql{
    QStringLiteral("select a.cod_empl, a.nom_empl, b.nro_cont"),
    QStringLiteral("from bi_emple a,nm_contr b "),
    QStringLiteral("where a.cod_empr = b.cod_empr and a.cod_empl = b.cod_empl and "),
    QStringLiteral("      a.cod_empr =1")};
// One title per selected column, in select order. The tests pass these same texts to searchFor,
// which picks the search column by its caption.
const QStringList kEmployeeTitles{QStringLiteral("Docente"), QStringLiteral("Nombres"),
                                  QStringLiteral("Contrato")};
// Company 8 has only the employees a search test adds.
const QStringList kSearchSql{QStringLiteral("select a.cod_empl, a.nom_empl"),
                             QStringLiteral("from bi_emple a where a.cod_empr = 8")};

class LookupDialog : public LookupFixture
{
protected:
    // Gives access to the dialog after openLookup has returned, when the pointer handed to the
    // step is out of scope. The tests use it to check what a finished lookup leaves behind.
    TCaptura *dialog() const { return Captura(); }
    // Variables and Destino pair up by position: cod_empl goes to COD_EMPL and nro_cont to
    // NRO_CONT, while nom_empl is shown but not handed back. No DataSet is attached, so a test
    // that wants a target record must set one itself.
    TZPField *employeeButton()
    {
        return testButton(kEmployeeSql, {QStringLiteral("cod_empl"), QStringLiteral("nro_cont")},
                          {QStringLiteral("COD_EMPL"), QStringLiteral("NRO_CONT")},
                          kEmployeeTitles);
    }
    // The clerk finds the known employee's second contract by its number.
    static void pickSecondContract(TCaptura *dialog)
    {
        // The contract column is padded with blanks, "C-000002" plus four of them, so the
        // comparison trims the field first. The check makes sure that later steps really act on
        // the second contract's row.
        searchFor(dialog, QStringLiteral("Contrato"), QString::fromLatin1(demo::kSecondContract));
        EXPECT_EQ(dialog->CdsTmp->FieldByName(QStringLiteral("nro_cont"))->AsString().trimmed(),
                  QString::fromLatin1(demo::kSecondContract));
    }
};

// The target dataset is attached but only browsing. The choice must arrive in Valores, padding
// included, while the record keeps its values and its state.
TEST_F(LookupDialog, AChoiceWhileBrowsingWritesNothingAndHandsTheValuesBack)
{
    TZPField *button = employeeButton();
    button->DataSet = relation();
    // Taken before the lookup opens, so that the comparison at the end would show a write to
    // either destination field.
    const QVariantList before{value("COD_EMPL"), value("NRO_CONT")};
    const bool accepted = openLookup(button, [](TCaptura *dialog) {
        EXPECT_EQ(gridTitles(dialog), kEmployeeTitles);
        pickSecondContract(dialog);
        clickAccept(dialog);
    });
    EXPECT_TRUE(accepted);
    // The employee's own text: 79845123, never "7.98451e+07".
    EXPECT_EQ(button->Valores,
              (QStringList{QStringLiteral("79845123"), QStringLiteral("C-000002    ")}));
    EXPECT_EQ(relation()->State(), dsBrowse);
    EXPECT_EQ((QVariantList{value("COD_EMPL"), value("NRO_CONT")}), before);
    // An accepted lookup closes its query, though the dialog object itself lives on and can still
    // be asked.
    EXPECT_FALSE(dialog()->CdsTmp->Active());
}

TEST_F(LookupDialog, EscapeReturnsFalseAndLeavesTheValues)
{
    TZPField *button = employeeButton();
    // A marker that no row could produce: if cancelling cleared or refilled Valores, the last
    // check would see it.
    button->Valores = QStringList{QStringLiteral("antes")};
    const bool accepted = openLookup(button, [](TCaptura *dialog) {
        pickSecondContract(dialog);
        // The key goes to the search box, where the focus is after a search. Escape has to end the
        // dialog from there, although another row is already current.
        QTest::keyClick(dialog->edtBusqueda, Qt::Key_Escape);
        EXPECT_FALSE(dialog->isVisible());
    });
    EXPECT_FALSE(accepted);
    EXPECT_EQ(button->Valores, QStringList{QStringLiteral("antes")});
}

TEST_F(LookupDialog, ADoubleClickOnARowAcceptsIt)
{
    TZPField *button = employeeButton();
    const bool accepted = openLookup(button, [](TCaptura *dialog) {
        pickSecondContract(dialog);
        TTarvelDBgrid *grid = dialog->DBGrid1;
        // visualRect answers in viewport coordinates, so the double click is sent to the viewport
        // and not to the grid. Its centre falls on the current cell, which is in the row just
        // found.
        const QRect row = grid->visualRect(grid->currentIndex());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, row.center());
        EXPECT_FALSE(dialog->isVisible());
    });
    EXPECT_TRUE(accepted);
    // Index 1 is the second variable, nro_cont. value(1) gives an empty string when the list is
    // too short, so a missing value fails the comparison instead of stopping the program.
    EXPECT_EQ(button->Valores.value(1).trimmed(), QString::fromLatin1(demo::kSecondContract));
}

TEST_F(LookupDialog, OnAnEmptyGridAcceptIsOffAndADoubleClickDoesNothing)
{
    // Company 99 matches no employee. Without titles the field chooser shows the column names,
    // which is why the search below asks for "cod_empl".
    TZPField *button = testButton({QStringLiteral("select a.cod_empl from bi_emple a"),
                                   QStringLiteral("where a.cod_empr = 99")},
                                  {QStringLiteral("cod_empl")}, {}, {});
    button->Valores = QStringList{QStringLiteral("antes")};
    const bool accepted = openLookup(button, [](TCaptura *dialog) {
        EXPECT_TRUE(dialog->CdsTmp->IsEmpty());
        EXPECT_FALSE(dialog->BitBtnAceptar->isEnabled());
        // With no rows, this point lies on bare viewport. The double click must not take the
        // accept path that the disabled button already closes.
        QTest::mouseDClick(dialog->DBGrid1->viewport(), Qt::LeftButton, {}, QPoint(50, 50));
        EXPECT_TRUE(dialog->isVisible());
        // Typing on an empty list searches nothing and restores nothing.
        searchFor(dialog, QStringLiteral("cod_empl"), QStringLiteral("x"));
        // On a filled list, a letter typed for this numeric column is replaced by the previous
        // text. Here it has to stay as typed.
        EXPECT_EQ(dialog->edtBusqueda->text(), QStringLiteral("x"));
    });
    EXPECT_FALSE(accepted);
    EXPECT_EQ(button->Valores, QStringList{QStringLiteral("antes")});
}

TEST_F(LookupDialog, IncrementalSearchIgnoresCaseAndFindsTheFirstRowThatBeginsWithTheText)
{
    // The rows must be in the database before the lookup opens, because the dialog searches what
    // it has read. The contract numbers play no part, since kSearchSql reads only BI_EMPLE.
    addEmployee(8, 1, QStringLiteral("Ana"), QStringLiteral("B-1"));
    addEmployee(8, 2, QStringLiteral("ABEL"), QStringLiteral("B-2"));
    addEmployee(8, 3, QStringLiteral("Abigail"), QStringLiteral("B-3"));
    addEmployee(8, 4, QStringLiteral("abril"), QStringLiteral("B-4"));
    TZPField *button = testButton(kSearchSql, {}, {}, {});
    openLookup(button, [](TCaptura *dialog) {
        // The field object is fetched once and read after each search: it gives the value of
        // whichever row is current then.
        TField *names = dialog->CdsTmp->FieldByName(QStringLiteral("nom_empl"));
        struct Case
        {
            const char *typed;
            const char *found;
        };
        // The order of the cases matters. "ab" fits ABEL, Abigail and abril and must stop at ABEL,
        // while "ABI" and "aBr" mix the case to reach the other two. "zz" fits nothing, so the
        // cursor stays on Ana, where the "an" case just before left it.
        for (const Case &c : {Case{"ab", "ABEL"}, Case{"ABI", "Abigail"}, Case{"aBr", "abril"},
                              Case{"an", "Ana"}, Case{"zz", "Ana"}}) {
            // Each case has to start from an empty box, because searchFor types into it without
            // clearing what is there.
            dialog->edtBusqueda->clear();
            searchFor(dialog, QStringLiteral("nom_empl"), QLatin1String(c.typed));
            EXPECT_EQ(names->AsString().trimmed(), QLatin1String(c.found)) << c.typed;
        }
    });
}

TEST_F(LookupDialog, ALetterOnANumericColumnPutsThePreviousTextBackSilently)
{
    TZPField *button = employeeButton();
    openLookup(button, [](TCaptura *dialog) {
        // Filler for the value box, to show that an incremental search leaves that box empty.
        dialog->edtValor->setText(QStringLiteral("algo"));
        searchFor(dialog, QStringLiteral("Docente"), QStringLiteral("79845123"));
        TField *employee = dialog->CdsTmp->FieldByName(QStringLiteral("cod_empl"));
        EXPECT_EQ(employee->AsString(), QStringLiteral("79845123"));
        const int row = dialog->CdsTmp->RecNo();
        // The letter is added to the digits already there, making "79845123x", which is no number.
        // The box must fall back to "79845123" and the cursor must stay on the row noted above.
        typeText(dialog->edtBusqueda, QStringLiteral("x"));
        EXPECT_EQ(dialog->edtBusqueda->text(), QStringLiteral("79845123"));
        EXPECT_EQ(dialog->edtValor->text(), QString());
        EXPECT_EQ(dialog->CdsTmp->RecNo(), row);
    });
}

TEST_F(LookupDialog, SearchByValuePutsTheValueIntoTheSearchBox)
{
    TZPField *button = employeeButton();
    openLookup(button, [](TCaptura *dialog) {
        // An empty text only picks the column. The value typed next is then looked for among the
        // contract numbers.
        searchFor(dialog, QStringLiteral("Contrato"), QString());
        QTest::mouseClick(dialog->edtValor, Qt::LeftButton);
        typeText(dialog->edtValor, QString::fromLatin1(demo::kSecondContract));
        // This button runs the search by value. It must copy the value into the incremental box
        // and also move to the matching row.
        QTest::mouseClick(dialog->SpeedButton1, Qt::LeftButton);
        EXPECT_EQ(dialog->edtBusqueda->text(), QString::fromLatin1(demo::kSecondContract));
        EXPECT_EQ(dialog->CdsTmp->FieldByName(QStringLiteral("nro_cont"))->AsString().trimmed(),
                  QString::fromLatin1(demo::kSecondContract));
        // Another column empties both boxes.
        searchFor(dialog, QStringLiteral("Nombres"), QString());
        EXPECT_EQ(dialog->edtBusqueda->text(), QString());
        EXPECT_EQ(dialog->edtValor->text(), QString());
    });
}

// A button set up wrongly: the dialog says what is wrong in a plain box, and an accept still
// ends it with OK and hands back what was collected before the message.
struct Misconfiguration
{
    // Also becomes the last part of the test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char *name;
    // Matched with destino line by line. A blank or unknown entry in the second line lets a case
    // check that the first value is still collected.
    QStringList variables;
    QStringList destino;
    bool withDataSet;
    // When not empty, the test also puts the relation into edit on a known record before it opens
    // the lookup.
    QString lookUpField;
    // The expected boxes in order. Their number also decides how many OK answers are queued.
    QStringList messages;
    QStringList valores;
};

// GoogleTest finds this by argument lookup when it prints a parameter. Without it, a failing case
// would be shown as the raw bytes of the struct.
void PrintTo(const Misconfiguration &c, std::ostream *out)
{
    *out << c.name;
}

class LookupMessages : public LookupFixture, public ::testing::WithParamInterface<Misconfiguration>
{};

// Runs one wrong setup from opening to accept. Whatever the message, the result must be true and
// Valores must hold the values the case lists.
TEST_P(LookupMessages, SaysWhatIsWrongAndEndsWithOk)
{
    const Misconfiguration &c = GetParam();
    TZPField *button = testButton(kEmployeeSql, c.variables, c.destino, kEmployeeTitles);
    button->LookUpField = c.lookUpField;
    if (c.withDataSet)
        button->DataSet = relation();
    if (!c.lookUpField.isEmpty()) {
        // The lookup field case needs a record in edit. Locating comes first, so that the edit
        // opens on the known employee's first contract.
        ASSERT_TRUE(
            locate(demo::kEmployeeWithContracts, QString::fromLatin1(demo::kFirstContract)));
        click(nbEdit);
    }
    // The answers must be queued before the dialog opens, because the boxes come up while
    // openLookup is still running and nothing after it could answer them.
    for (int n = 0; n < c.messages.size(); ++n)
        QueueMessageAnswer(QMessageBox::Ok);
    const bool accepted = openLookup(button, [](TCaptura *dialog) {
        searchFor(dialog, QStringLiteral("Contrato"), QString::fromLatin1(demo::kFirstContract));
        clickAccept(dialog);
    });
    EXPECT_TRUE(accepted);
    // Compares the whole list, so a missing, extra or reordered message fails as well as a wrong
    // text.
    EXPECT_EQ(TakeAnsweredMessages(), c.messages);
    EXPECT_EQ(button->Valores, c.valores);
    // Leaves the window's record out of edit before the fixture is taken down. Cases that never
    // entered edit skip this.
    if (relation()->State() == dsEdit)
        click(nbCancel);
}

const QString kEmployeeText = QStringLiteral("79845123");
// ZPFPrueba is the object name that testButton gives its button; changing it there changes the
// text expected here.
const QString kLookUpMessage = QStringLiteral(
    " Error de parametrización de componente [ZPFPrueba] campo LookUpField [ nombre ] no "
    "encontrado en query de consulta ");

// Lines are counted from one, so a blank second entry is reported as "Linea (2)", and the unknown
// " no_hay " is reported trimmed and in capitals. Valores follows the variables, not the
// destinations: a bad second variable leaves only the employee, while an empty second destination
// still leaves both values.
INSTANTIATE_TEST_SUITE_P(
    Buttons, LookupMessages,
    ::testing::Values(Misconfiguration{"EmptyVariablesLine",
                                       {QStringLiteral("cod_empl"), QStringLiteral(" \t")},
                                       {QStringLiteral("COD_EMPL"), QStringLiteral("NRO_CONT")},
                                       false,
                                       {},
                                       {QStringLiteral("[Error en VARIABLES][Linea (2) vacia ]")},
                                       {kEmployeeText}},
                      Misconfiguration{
                          "UnknownColumn",
                          {QStringLiteral("cod_empl"), QStringLiteral(" no_hay ")},
                          {QStringLiteral("COD_EMPL"), QStringLiteral("NRO_CONT")},
                          true,
                          {},
                          {QStringLiteral("[Error en VARIABLES][no existe variable <NO_HAY> en "
                                          "Query ]")},
                          {kEmployeeText}},
                      Misconfiguration{"EmptyDestinoLine",
                                       {QStringLiteral("cod_empl"), QStringLiteral("nro_cont")},
                                       {QStringLiteral("COD_EMPL"), QStringLiteral("  ")},
                                       true,
                                       {},
                                       {QStringLiteral("[Error en DESTINO][Linea (2) vacia ]")},
                                       {kEmployeeText, QStringLiteral("C-000001    ")}},
                      Misconfiguration{"LookUpFieldNamesNoColumn",
                                       {QStringLiteral("cod_empl")},
                                       {QStringLiteral("COD_EMPL")},
                                       true,
                                       QStringLiteral(" nombre "),
                                       {kLookUpMessage},
                                       {kEmployeeText}}),
    [](const auto &info) { return std::string(info.param.name); });

// With a destination, an unknown variable gets the dialog's own "[Error en VARIABLES]" text. With
// none, the message comes from the dataset, so the test asks only that it names the column, in
// either case.
TEST_F(LookupDialog, AnUnknownColumnWithoutADestinationIsTheDataSetsOwnRefusal)
{
    TZPField *button = testButton(kEmployeeSql, {QStringLiteral("no_hay")}, {}, kEmployeeTitles);
    const bool accepted = openLookup(button, [](TCaptura *dialog) { clickAccept(dialog); });
    EXPECT_TRUE(accepted);
    const QStringList shown = shownMessages();
    // Must be an ASSERT: the next line calls first(), which is not allowed on an empty list.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().contains(QStringLiteral("no_hay"), Qt::CaseInsensitive))
        << shown.first().toStdString();
}

TEST_F(LookupDialog, TitlesThatDoNotMatchTheColumnsAreReportedAtEveryOpening)
{
    // Two titles for a statement with three columns.
    TZPField *button =
        testButton(kEmployeeSql, {}, {}, {QStringLiteral("Docente"), QStringLiteral("Nombres")});
    // The opening without rows and the one with every row.
    QueueMessageAnswer(QMessageBox::Ok);
    QueueMessageAnswer(QMessageBox::Ok);
    openLookup(button, [](TCaptura *dialog) {
        // The grid takes all its titles or none: with one missing, it shows the column names even
        // for the two columns that have a title.
        EXPECT_EQ(gridTitles(dialog),
                  (QStringList{QStringLiteral("cod_empl"), QStringLiteral("nom_empl"),
                               QStringLiteral("nro_cont")}));
        // The field chooser still takes the titles it has.
        EXPECT_EQ(dialog->CmbCampos->itemText(1), QStringLiteral("Nombres"));
        // The third column has no title, so the chooser falls back to the column name for that
        // entry alone.
        EXPECT_EQ(dialog->CmbCampos->itemText(2), QStringLiteral("nro_cont"));
    });
    EXPECT_EQ(TakeAnsweredMessages(),
              QStringList(2, QStringLiteral("[Error en TITULOS][Falta definicion de titulos]")));
}

TEST_F(LookupDialog, AServerRefusalOfTheStatementEndsTheLookupWithItsMessage)
{
    TZPField *button = testButton({QStringLiteral("select nada from ninguna")}, {}, {}, {});
    // Calls AbrirCaptura directly, because openLookup expects the dialog to appear and its wait
    // would fail here. The exception has to reach the caller, and the dialog must not be left on
    // screen.
    EXPECT_THROW(AbrirCaptura(button), Exception);
    EXPECT_FALSE(dialog()->isVisible());
}

TEST_F(LookupDialog, TheVersionLabelShowsTheYearOfToday)
{
    TZPField *button = employeeButton();
    const QDate today = QDate::currentDate();
    openLookup(button, [&](TCaptura *dialog) {
        // Both forms of the year go in: a day in 2031 gives "Versión 31.0 2031".
        EXPECT_EQ(dialog->LblVersion->text(), QStringLiteral("Versión %1.0 %2")
                                                  .arg(today.toString(QStringLiteral("yy")),
                                                       today.toString(QStringLiteral("yyyy"))));
        // The window takes its caption from the button's Titulo, which testButton sets to
        // "Prueba".
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Prueba"));
    });
}

} // namespace

namespace {

// One expected widget: its object name, the object name of its direct parent, and its rectangle as
// x, y, width and height relative to that parent.
struct Placed
{
    const char *name;
    const char *parent;
    QRect geometry;
    const char *text; // nullptr: not checked
};

// Examines the dialog without opening a lookup, so captions, sizes and settings are those it is
// built with and not the result of a query.
TEST_F(LookupDialog, TheDialogIsLaidOutAsDesigned)
{
    const Placed components[] = {
        {"Label3", "Captura", {13, 7, 33, 13}, "Campo"},
        {"CmbCampos", "Captura", {13, 23, 190, 21}, nullptr},
        {"Label4", "Captura", {203, 7, 106, 13}, "Busqueda Incremental"},
        {"edtBusqueda", "Captura", {203, 23, 356, 21}, nullptr},
        {"Label5", "Captura", {560, 7, 93, 13}, "Busqueda por Valor"},
        {"edtValor", "Captura", {560, 23, 121, 21}, nullptr},
        {"SpeedButton1", "Captura", {681, 19, 28, 28}, nullptr},
        {"DBGrid1", "Captura", {13, 50, 546, 327}, nullptr},
        {"ZNavegador1", "Captura", {291, 378, 268, 28}, nullptr},
        {"Panel2", "Captura", {565, 50, 145, 148}, nullptr},
        {"BitBtnAceptar", "Panel2", {26, 13, 92, 29}, "Aceptar"},
        {"BitBtn2", "Panel2", {26, 44, 92, 29}, "Cancelar"},
        {"ZSDBQbe1", "Panel2", {26, 76, 92, 29}, "Query     "},
        {"BitBtn3", "Panel2", {26, 107, 92, 29}, "Ayuda"},
        {"sistemas", "Captura", {565, 199, 145, 117}, nullptr},
        {"ImgTarvel", "sistemas", {3, 15, 138, 48}, nullptr},
        {"Label1", "sistemas", {38, 69, 68, 14}, nullptr},
        {"LblVersion", "sistemas", {39, 83, 67, 12}, nullptr},
        {"LblNmVersion", "sistemas", {48, 94, 49, 11}, nullptr},
    };
    TCaptura *captura = dialog();
    EXPECT_EQ(captura->size(), QSize(721, 409));
    EXPECT_FALSE(captura->windowFlags() & Qt::WindowCloseButtonHint);
    for (const Placed &c : components) {
        // findChild searches all levels, so it finds a widget even inside the wrong panel; the
        // parent is therefore checked separately. The ASSERT stops before a missing widget is
        // used.
        auto *widget = captura->findChild<QWidget *>(QLatin1String(c.name));
        ASSERT_NE(widget, nullptr) << c.name;
        EXPECT_EQ(widget->parentWidget()->objectName(), QLatin1String(c.parent)) << c.name;
        // Only labels without a picture may differ from the design. ImgTarvel is a label with a
        // pixmap, so it is held to its exact rectangle like the other widgets.
        if (auto *label = qobject_cast<QLabel *>(widget); label && label->pixmap().isNull()) {
            // A label grows to its caption in the substitute font, never narrower than designed.
            EXPECT_EQ(label->y(), c.geometry.y()) << c.name;
            EXPECT_EQ(label->height(), c.geometry.height()) << c.name;
            // The label may be wider than designed but must cover the whole designed area: Label3
            // still has to span x 13 to 45, whatever the font.
            EXPECT_TRUE(label->geometry().contains(c.geometry)) << c.name;
            EXPECT_GE(label->width(), label->sizeHint().width()) << c.name;
        } else {
            EXPECT_EQ(widget->geometry(), c.geometry) << c.name;
        }
        if (c.text) {
            // Reading the text as a Qt property lets one check serve labels and buttons, which
            // share no common text method.
            const QVariant text = widget->property("text");
            EXPECT_EQ(text.toString(), QString::fromUtf8(c.text)) << c.name;
        }
    }
    EXPECT_FALSE(captura->ImgTarvel->pixmap().isNull());
    EXPECT_EQ(captura->ZSDBQbe1->toolTip(), QStringLiteral("Query By Example"));
    EXPECT_FALSE(captura->ZSDBQbe1->PermiteFiltro);
    EXPECT_TRUE(captura->ZSDBQbe1->Refrescar);
    EXPECT_TRUE(captura->ZSDBQbe1->SQLUpperCase);
    EXPECT_EQ(captura->ImgTarvel->toolTip(), QStringLiteral("Acerca de Tarvel"));
    EXPECT_TRUE(captura->BitBtnAceptar->isDefault());
    EXPECT_EQ(captura->CmbCampos->maxVisibleItems(), 15);
    EXPECT_EQ(captura->CdsTmp->ProviderName(), QStringLiteral("DtsPTemporal"));

    // The keyboard visits the controls in the design's order.
    QStringList order;
    QWidget *widget = captura->BitBtnAceptar;
    // The focus chain is a ring, so the walk ends when it is back at the accept button. The limit
    // of 20 names is a second way out.
    do {
        // & binds tighter than &&, so this tests the tab flag first and then the enabled state. A
        // disabled control is left out, so the accept button has to be enabled here to appear in
        // the order.
        if (widget->focusPolicy() & Qt::TabFocus && widget->isEnabled())
            order << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != captura->BitBtnAceptar && order.size() < 20);
    const QStringList designed{QStringLiteral("BitBtnAceptar"), QStringLiteral("BitBtn2"),
                               QStringLiteral("BitBtn3"),       QStringLiteral("CmbCampos"),
                               QStringLiteral("edtBusqueda"),   QStringLiteral("edtValor"),
                               QStringLiteral("DBGrid1")};
    QStringList visited;
    // Keeps only the seven designed stops, so other focusable widgets may lie between them without
    // failing the test. What is compared is the relative order.
    for (const QString &name : order) {
        if (designed.contains(name))
            visited << name;
    }
    EXPECT_EQ(visited, designed);
}

TEST_F(LookupDialog, AStatementWithoutWhereOpensWithAllItsRows)
{
    // Unlike kEmployeeSql, this statement has no where clause. The grid must already be full when
    // the step gets the dialog, with no search made.
    TZPField *button = testButton(
        {QStringLiteral("SELECT COD_EMPR, COD_CADO"), QStringLiteral("FROM NM_DCADO")}, {}, {}, {});
    openLookup(button, [](TCaptura *dialog) {
        EXPECT_EQ(dialog->ZSDBQbe1->Tag, 0);
        // Every company's categories: 8 + 7 + 6.
        EXPECT_EQ(gridRows(dialog).size(), 21);
    });
}

TEST_F(LookupDialog, ABlankShortDateFormatBecomesDayMonthYearForTheWholeProcess)
{
    // Two blanks and not an empty string: a format made only of spaces must count as missing too.
    SetShortDateFormat(QStringLiteral("  "));
    openLookup(employeeButton(), [](TCaptura *dialog) {
        EXPECT_EQ(dialog->ZSDBQbe1->FormatoFecha, QStringLiteral("dd/MM/yyyy"));
    });
    // Checked after the lookup has ended, to show that the process setting itself was changed and
    // not just the dialog's copy.
    EXPECT_EQ(ShortDateFormat(), QStringLiteral("dd/MM/yyyy"));
    // A format the process has is the criteria's too.
    SetShortDateFormat(QStringLiteral("yyyy-MM-dd"));
    openLookup(employeeButton(), [](TCaptura *dialog) {
        EXPECT_EQ(dialog->ZSDBQbe1->FormatoFecha, QStringLiteral("yyyy-MM-dd"));
    });
    // The format is shared by the whole process, so it is put back for the tests that run after
    // this one.
    SetShortDateFormat(QString::fromUtf16(DefaultShortDateFormat));
}

TEST_F(LookupDialog, AnAcceptThatTheFieldRefusesStillEndsWithOk)
{
    ASSERT_TRUE(locate(demo::kEmployeeWithContracts, QString::fromLatin1(demo::kSecondContract)));
    // Without edit mode an accept writes nothing to the record, and the validation would never be
    // reached.
    click(nbEdit);
    // Category 7 belongs to another company: the record's validation refuses it.
    TZPField *button = testButton(
        {QStringLiteral("SELECT COD_CADO FROM NM_DCADO WHERE COD_EMPR = 2 AND COD_CADO = 7")},
        {QStringLiteral("COD_CADO")}, {QStringLiteral("COD_CADO")}, {});
    button->DataSet = relation();
    const bool accepted = openLookup(button, [](TCaptura *dialog) { clickAccept(dialog); });
    EXPECT_TRUE(accepted);
    // The value is handed back even though the field refused it, so a true result and a filled
    // Valores do not prove that the record took the value.
    EXPECT_EQ(button->Valores, QStringList{QStringLiteral("7")});
    const QStringList shown = shownMessages();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().startsWith(QStringLiteral("La Categoría [7]")))
        << shown.first().toStdString();
    // The refused 7 must not stay in the record being edited.
    EXPECT_TRUE(value("COD_CADO").isNull());
    EXPECT_EQ(relation()->FieldByName(QStringLiteral("COD_CADO"))->Tag(), 0);
    click(nbCancel);
}

} // namespace
