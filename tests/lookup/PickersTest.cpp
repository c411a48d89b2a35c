// The window's two help lookups: the statements they build, the rows they list and what they
// write into the record.
#include "tests/lookup/LookupFixture.h"

#include "appserver/DemoData.h"
#include "host/TarvelCtrl/SClientDataSet.h"
#include "host/TarvelCtrl/SDCOMConnection.h"
#include "host/TarvelCtrl/TarvelDBgrid.h"
#include "host/TarvelCtrl/ZPField.h"
#include "host/TarvelCtrl/ZsCmbCodigo.h"
#include "lookup/DLLUFORM.h"
#include "platform/app/Application.h"
#include "platform/data/Field.h"
#include "tests/support/ModalDriver.h"
#include "window/UNmDrdoc.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <optional>

namespace demo = tarvel::appserver::demo;

namespace {

// Adds to the fixture the two things these tests repeat: reading the category codes out of the
// listed rows, and bringing the employee's second contract into edit state.
class Pickers : public LookupFixture
{
protected:
    // The category column of every row the dialog lists.
    static QStringList listedCategories(TCaptura *dialog)
    {
        QStringList codes;
        // gridRows joins a row's columns with '|', so section 0 is the first column alone. It is
        // the category only for the category picker, whose statement selects COD_CADO first.
        for (const QString &row : gridRows(dialog))
            codes << row.section(QLatin1Char('|'), 0, 0);
        return codes;
    }

    // Leaves the record on the second contract and in edit, the state a picker needs to write into
    // it. A failed ASSERT here returns from this helper only; the calling test goes on.
    void editSecondContract()
    {
        ASSERT_TRUE(
            locate(demo::kEmployeeWithContracts, QString::fromLatin1(demo::kSecondContract)));
        click(nbEdit);
        ASSERT_EQ(relation()->State(), dsEdit);
    }
};

// The same clerk's steps on the embedded server and on a server over loopback HTTP.
class PickersOnBothEnds : public Pickers, public ::testing::WithParamInterface<bool>
{
protected:
    // GetParam is the bool of the running instance, so one test body covers both ways of reaching
    // the database.
    bool overHttp() const override { return GetParam(); }
};

// Each TEST_P of this suite runs twice: false gives the instance named InProcess, true the one
// named Http.
INSTANTIATE_TEST_SUITE_P(Ends, PickersOnBothEnds, ::testing::Values(false, true),
                         [](const auto &info) {
                             return std::string(info.param ? "Http" : "InProcess");
                         });

TEST_F(Pickers, TheButtonsCarryTheirSettings)
{
    TZPField *employee = window()->ZPFEmpleado;
    TZPField *category = window()->ZPFNmDcado;
    EXPECT_EQ(employee->parentWidget()->objectName(), QStringLiteral("PnlCabeza"));
    EXPECT_EQ(category->parentWidget()->objectName(), QStringLiteral("Panel3"));
    EXPECT_EQ(employee->Tag, 1);
    EXPECT_EQ(category->Tag, 0);
    EXPECT_EQ(employee->toolTip(), QStringLiteral("Lupa de Ayuda Docentes"));
    EXPECT_EQ(category->toolTip(), QStringLiteral("Lupa de Ayuda Categorías de Docentes"));
    // Variables and Destino pair up by position: the value of the result column nro_cont goes to
    // the field NRO_CONT, that of cod_empl to COD_EMPL. Reordering one list without the other
    // would cross the values.
    EXPECT_EQ(employee->Variables,
              (QStringList{QStringLiteral("nro_cont"), QStringLiteral("cod_empl")}));
    EXPECT_EQ(employee->Destino,
              (QStringList{QStringLiteral("NRO_CONT"), QStringLiteral("COD_EMPL")}));
    EXPECT_EQ(category->Variables, QStringList{QStringLiteral("COD_CADO")});
    EXPECT_EQ(category->Destino, QStringList{QStringLiteral("COD_CADO")});
    EXPECT_EQ(employee->Titulo, QStringLiteral(" Lista de Docentes"));
    EXPECT_EQ(category->Titulo, QStringLiteral(" Lista de Categorías de Docentes"));
    // The titles follow the order of the selected columns: the fourth, "Nro. Contrato", heads
    // b.nro_cont, the fourth column of the employee statement. A column added to the statement
    // needs its title at the same place.
    EXPECT_EQ(employee->Titulos,
              (QStringList{QStringLiteral("Docente"), QStringLiteral("Nombres"),
                           QStringLiteral("Apellidos"), QStringLiteral("Nro. Contrato"),
                           QStringLiteral("Cod. Interno")}));
    EXPECT_EQ(category->Titulos,
              (QStringList{QStringLiteral("Categoría"), QStringLiteral("Valor")}));
    for (TZPField *button : {employee, category}) {
        EXPECT_EQ(button->DataSet, relation());
        EXPECT_EQ(button->DataBaseName, QStringLiteral("DBTarvel"));
        EXPECT_TRUE(button->LookUpField.isEmpty());
        EXPECT_TRUE(button->autoRaise());
        EXPECT_EQ(button->size(), QSize(24, 24));
        // No connection of its own: the window's.
        EXPECT_EQ(button->RemoteServer, nullptr);
        EXPECT_EQ(button->Connection(), window()->DCOMCnction);
    }
}

TEST_F(Pickers, TheStatementsNameTheCurrentCompanyExactly)
{
    // The handlers read the company from Application().Tag. The number is appended with no blank
    // and keeps its sign, so -3 ends the statement with "a.cod_empr =-3".
    for (const int company : {1, 0, -3, 32767}) {
        Application().Tag = company;
        const QString code = QString::number(company);
        window()->ZPFEmpleadoAssignSQL(nullptr);
        // The whole list is compared on every pass, so lines left over from the previous company
        // would fail here: the handler has to replace the statement, not add to it.
        EXPECT_EQ(
            window()->ZPFEmpleado->SQL,
            (QStringList{QStringLiteral("select a.cod_empl, a.nom_empl, a.ape_empl, b.nro_cont,  "
                                        "a.cod_inte"),
                         QStringLiteral("from bi_emple a,nm_contr b "),
                         QStringLiteral("where a.cod_empr = b.cod_empr and "),
                         QStringLiteral("      a.cod_empl = b.cod_empl and "),
                         QStringLiteral("      a.cod_empr =") + code}));
        // Whatever the sender: the lines go to the window's own button.
        window()->ZPFNmDcadoAssignSQL(window()->ZPFEmpleado);
        EXPECT_EQ(window()->ZPFNmDcado->SQL,
                  (QStringList{QStringLiteral("SELECT COD_CADO, VAL_CADO"),
                               QStringLiteral("FROM NM_DCADO"),
                               QStringLiteral("WHERE COD_EMPR =") + code}));
    }
    // The Tag belongs to the application object and not to this test, so 32767 would otherwise
    // remain as the current company after the loop.
    Application().Tag = 1;
}

TEST_P(PickersOnBothEnds, TheCategoryPickerListsTheCompanysCategoriesAndWritesTheChosenOne)
{
    editSecondContract();
    // The field starts out null, so the 8 found further down can only have come from the picker.
    ASSERT_TRUE(value("COD_CADO").isNull());
    clickPicker(window()->ZPFNmDcado, [](TCaptura *dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral(" Lista de Categorías de Docentes"));
        EXPECT_EQ(gridTitles(dialog),
                  (QStringList{QStringLiteral("Categoría"), QStringLiteral("Valor")}));
        // Company 1 has no category 7, which makes 8 the seventh row. A picker that wrote the
        // row's position instead of its code would be caught.
        EXPECT_EQ(listedCategories(dialog), (QStringList{"1", "2", "3", "4", "5", "6", "8", "9"}));
        // The search moves the grid to the row and the accept button then takes the row it stands
        // on, so the order of these two calls matters.
        searchFor(dialog, QStringLiteral("Categoría"), QStringLiteral("8"));
        clickAccept(dialog);
    });
    // Accepting fills the field but does not post: the record stays in edit until the clerk saves
    // it.
    EXPECT_EQ(relation()->State(), dsEdit);
    EXPECT_EQ(value("COD_CADO"), QVariant(8));
    click(nbPost);
    // After the post the value is checked in the row that serverRow returns, not only in the
    // window's own field.
    EXPECT_EQ(serverRow(1, demo::kEmployeeWithContracts, QString::fromLatin1(demo::kSecondContract))
                  .value(QStringLiteral("COD_CADO")),
              QVariant(8));
}

TEST_F(Pickers, AfterACompanySwitchTheCategoryPickerListsTheNewCompanysCategories)
{
    window()->cmbEmpresa->setFocus();
    // The combo box needs the focus before it gets the key. One step down goes from company 1 to
    // company 2, and the Tag must follow before the picker opens.
    QTest::keyClick(window()->cmbEmpresa, Qt::Key_Down);
    ASSERT_EQ(Application().Tag, 2);
    clickPicker(window()->ZPFNmDcado, [](TCaptura *dialog) {
        EXPECT_EQ(listedCategories(dialog), (QStringList{"1", "2", "3", "4", "5", "6", "7"}));
    });
    // The test never calls the AssignSQL handler itself, so this line shows that the click rebuilt
    // the statement for the company now current.
    EXPECT_EQ(window()->ZPFNmDcado->SQL.last(), QStringLiteral("WHERE COD_EMPR =2"));
}

// The clerk fills one criterion of the query-by-example dialog and presses one of its buttons.
void criterion(QWidget *criteria, const QString &field, const QString &operador,
               const QString &valor, const char *button)
{
    // The dialog's widgets are found by object name, a prefix plus the column: for cod_empl they
    // are Operador_cod_empl and Valor_cod_empl.
    auto *op = criteria->findChild<QComboBox *>(QStringLiteral("Operador_") + field);
    auto *edit = criteria->findChild<QLineEdit *>(QStringLiteral("Valor_") + field);
    ASSERT_TRUE(op && edit) << field.toStdString();
    // findText gives -1 for an operator the box does not offer, and setting -1 leaves nothing
    // selected, which the next check turns into a failure naming the operator.
    op->setCurrentIndex(op->findText(operador));
    ASSERT_GE(op->currentIndex(), 0) << operador.toStdString();
    edit->setFocus();
    QTest::keyClicks(edit, valor);
    QTest::mouseClick(criteria->findChild<QPushButton *>(QLatin1String(button)), Qt::LeftButton);
}

// What a column needs so that neither its title (with the order's arrow) nor any of its values
// is cut: the texts' widths and the margins the style draws around them.
struct ColumnNeed
{
    int title = 0;
    int value = 0;
};

ColumnNeed columnNeed(TCaptura *dialog, int column)
{
    const TDBGrid *grid = dialog->DBGrid1;
    const QAbstractItemModel *model = grid->model();
    const QStyle *style = grid->style();
    ColumnNeed need;
    const QString title = model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    need.title = grid->horizontalHeader()->fontMetrics().horizontalAdvance(title) +
                 style->pixelMetric(QStyle::PM_HeaderMarkSize) +
                 2 * style->pixelMetric(QStyle::PM_HeaderMargin);
    const int cellMargins = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString text = model->index(row, column).data(Qt::DisplayRole).toString();
        need.value = qMax(need.value, grid->fontMetrics().horizontalAdvance(text) + cellMargins);
    }
    return need;
}

// Both lists as the clerk opens them: every column fits its title and its widest value, in the
// grid of the design, which scrolls sideways only when the columns are wider than it.
TEST_F(Pickers, EveryColumnFitsItsTitleAndItsWidestValue)
{
    struct Case
    {
        const char *name;
        TZPField *button;
        bool criteriaFirst;
        bool wider; // the columns need more than the grid's width
    };
    // More columns than the grid's width holds, under long titles.
    TZPField *wide = testButton(
        {QStringLiteral("select a.cod_empl, a.nom_empl, a.ape_empl, b.nro_cont, a.cod_inte,"),
         QStringLiteral("       a.ape_empl as otros, b.fec_inic"),
         QStringLiteral("from bi_emple a,nm_contr b "),
         QStringLiteral("where a.cod_empr = b.cod_empr and a.cod_empl = b.cod_empl and "),
         QStringLiteral("      a.cod_empr =1")},
        {QStringLiteral("cod_empl")}, {QStringLiteral("COD_EMPL")},
        {QStringLiteral("Docente"), QStringLiteral("Nombres"), QStringLiteral("Apellidos"),
         QStringLiteral("Número de contrato del docente"), QStringLiteral("Código interno"),
         QStringLiteral("Otros apellidos"), QStringLiteral("Fecha de inicio del contrato")});
    const Case cases[] = {{"employees", window()->ZPFEmpleado, true, false},
                          {"categories", window()->ZPFNmDcado, false, false},
                          {"seven columns", wide, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The employee list asks for criteria first: none lists them all.
        std::optional<ModalStep> criteria;
        if (c.criteriaFirst)
            criteria.emplace(QStringLiteral("ZSDBQbeDialog"), [](QWidget *dialog) {
                QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("BtnAceptar")),
                                  Qt::LeftButton);
            });
        const auto check = [&](TCaptura *dialog) {
            TDBGrid *grid = dialog->DBGrid1;
            EXPECT_EQ(grid->geometry(), QRect(13, 50, 546, 327));
            EXPECT_EQ(grid->font(), dialog->font());
            ASSERT_GT(grid->model()->rowCount(), 0);
            int total = 0;
            for (int column = 0; column < grid->model()->columnCount(); ++column) {
                const ColumnNeed need = columnNeed(dialog, column);
                EXPECT_GE(grid->columnWidth(column), need.title) << "column " << column;
                EXPECT_GE(grid->columnWidth(column), need.value) << "column " << column;
                total += grid->columnWidth(column);
            }
            EXPECT_EQ(total > grid->viewport()->width(), c.wider) << total;
            EXPECT_EQ(grid->horizontalScrollBar()->isVisible(), c.wider);
            EXPECT_EQ(grid->horizontalScrollBar()->maximum() > 0, c.wider);
        };
        // The window's buttons by a click, the test's own through the one way in.
        if (c.button == wide)
            openLookup(c.button, check);
        else
            clickPicker(c.button, check);
        if (criteria) {
            EXPECT_TRUE(criteria->Wait());
        }
    }
}

TEST_F(Pickers, TheEmployeePickerOpensOnTheCriteriaAndListsNothingUntilTheySelectRows)
{
    bool emptyBehind = false;
    // The step has to exist before the click, because the criteria dialog opens modally while
    // clickPicker is still running.
    ModalStep criteria(QStringLiteral("ZSDBQbeDialog"), [&](QWidget *dialog) {
        // The lookup is not up yet, and it has read no row.
        emptyBehind =
            !Captura()->isVisible() && Captura()->CdsTmp->Active() && Captura()->CdsTmp->IsEmpty();
        // Cancelling the criteria does not cancel the lookup: it still opens, with an empty grid.
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("BtnCancelar")),
                          Qt::LeftButton);
    });
    clickPicker(window()->ZPFEmpleado, [](TCaptura *dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral(" Lista de Docentes"));
        EXPECT_TRUE(gridRows(dialog).isEmpty());
        // With no row listed there is nothing to accept, so the button is disabled.
        EXPECT_FALSE(dialog->BitBtnAceptar->isEnabled());
        // The field chooser knows the columns all the same.
        EXPECT_EQ(dialog->CmbCampos->count(), 5);
        EXPECT_EQ(dialog->CmbCampos->itemText(3), QStringLiteral("Nro. Contrato"));
        // The visible titles and Codigos run in parallel: index 3 shows "Nro. Contrato" and stands
        // for the column nro_cont.
        EXPECT_EQ(dialog->CmbCampos->Codigos.value(3), QStringLiteral("nro_cont"));
    });
    EXPECT_TRUE(criteria.Wait());
    EXPECT_TRUE(emptyBehind);
}

TEST_P(PickersOnBothEnds, TheRowOfASecondContractWritesThatContractAndThenTheEmployee)
{
    click(nbInsert);
    ASSERT_EQ(relation()->State(), dsInsert);
    // The criterion narrows the lookup to a single employee code, leaving the contract as the only
    // thing to choose.
    ModalStep criteria(QStringLiteral("ZSDBQbeDialog"), [&](QWidget *dialog) {
        criterion(dialog, QStringLiteral("cod_empl"), QStringLiteral("igual"),
                  QStringLiteral("79845123"), "BtnAceptar");
    });
    clickPicker(window()->ZPFEmpleado, [](TCaptura *dialog) {
        EXPECT_EQ(gridTitles(dialog),
                  (QStringList{QStringLiteral("Docente"), QStringLiteral("Nombres"),
                               QStringLiteral("Apellidos"), QStringLiteral("Nro. Contrato"),
                               QStringLiteral("Cod. Interno")}));
        const QStringList rows = gridRows(dialog);
        // The statement joins employees with contracts, so an employee with two contracts is
        // listed twice.
        ASSERT_EQ(rows.size(), 2) << rows.join(QLatin1Char('\n')).toStdString();
        for (const QString &row : rows)
            EXPECT_TRUE(row.startsWith(QStringLiteral("79845123|José Antonio|Peña Núñez|C-00000")))
                << row.toStdString();
        // Both rows begin with the same employee data, so only the contract number tells them
        // apart, and the search has to use that column.
        searchFor(dialog, QStringLiteral("Nro. Contrato"),
                  QString::fromLatin1(demo::kSecondContract));
        clickAccept(dialog);
    });
    EXPECT_TRUE(criteria.Wait());
    EXPECT_EQ(relation()->State(), dsInsert);
    // The contract number arrives padded with blanks, hence the trim before comparing.
    EXPECT_EQ(value("NRO_CONT").toString().trimmed(), QString::fromLatin1(demo::kSecondContract));
    EXPECT_EQ(value("COD_EMPL"), QVariant(demo::kEmployeeWithContracts));
    EXPECT_EQ(relation()->FieldByName(QStringLiteral("DtfNmbEmpleado"))->AsString(),
              QString::fromUtf8(demo::kEmployeeGivenNames));
    // Valores holds the chosen values as text in the order of Variables, contract first and
    // employee second. The padding is kept: eight characters and four blanks.
    EXPECT_EQ(window()->ZPFEmpleado->Valores,
              (QStringList{QStringLiteral("C-000002    "), QStringLiteral("79845123")}));
    // Drops the unfinished insert, so the fixture is not taken down with a pending record.
    click(nbCancel);
}

} // namespace
