/*
 * Drives the lookup dialog as a user would, for tests that run it either from a button of the
 * window or from one they build themselves. A step for the modal dialog is set up first, then the
 * lookup is started, and the test's work runs inside the dialog while the starting call is still
 * blocked. The remaining helpers search, accept and read the grid from within that work, or add
 * rows to the database before it.
 */
#include "tests/lookup/LookupFixture.h"

#include "appserver/Database.h"
#include "host/TarvelCtrl/SDCOMConnection.h"
#include "host/TarvelCtrl/TarvelDBgrid.h"
#include "host/TarvelCtrl/ZPField.h"
#include "host/TarvelCtrl/ZsCmbCodigo.h"
#include "lookup/DLLUFORM.h"
#include "tests/support/ModalDriver.h"
#include "window/UNmDrdoc.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

// The order matters: the HTTP server has to be up before the window loads. If loading fails, the
// ASSERT keeps the test body from running.
void LookupFixture::SetUp()
{
    ModuleFixture::SetUp();
    if (overHttp())
        serveOverHttp();
    ASSERT_TRUE(loadWindow());
}

// The button points to the window's connection, so it goes before the base class takes the window
// down.
void LookupFixture::TearDown()
{
    m_button.reset();
    ModuleFixture::TearDown();
}

void LookupFixture::clickPicker(TZPField *button, const std::function<void(TCaptura *)> &work)
{
    // Must exist before the click, which does not return until the dialog ends.
    ModalStep step(QStringLiteral("Captura"),
                   [&](QWidget *dialog) { work(static_cast<TCaptura *>(dialog)); });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(step.Wait());
}

bool LookupFixture::openLookup(TZPField *button, const std::function<void(TCaptura *)> &work)
{
    ModalStep step(QStringLiteral("Captura"),
                   [&](QWidget *dialog) { work(static_cast<TCaptura *>(dialog)); });
    // Calls the lookup directly and not by a click, because only this way is its result available
    // to the test.
    const bool accepted = AbrirCaptura(button);
    EXPECT_TRUE(step.Wait());
    return accepted;
}

// The fixture owns the button and keeps one at a time: a second call destroys the first, and
// pointers to it become invalid.
TZPField *LookupFixture::testButton(const QStringList &sql, const QStringList &variables,
                                    const QStringList &destino, const QStringList &titulos)
{
    m_button = std::make_unique<TZPField>();
    m_button->setObjectName(QStringLiteral("ZPFPrueba"));
    m_button->RemoteServer = window()->DCOMCnction;
    m_button->SQL = sql;
    m_button->Variables = variables;
    m_button->Destino = destino;
    m_button->Titulos = titulos;
    m_button->Titulo = QStringLiteral("Prueba");
    return m_button.get();
}

QStringList LookupFixture::gridRows(TCaptura *dialog)
{
    const TDBGridModel *model = dialog->DBGrid1->GridModel();
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column)
            cells << model->index(row, column).data().toString();
        // A row becomes one string such as "1|7", in column order.
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

QStringList LookupFixture::gridTitles(TCaptura *dialog)
{
    const TDBGridModel *model = dialog->DBGrid1->GridModel();
    QStringList titles;
    for (int column = 0; column < model->columnCount(); ++column)
        titles << model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    return titles;
}

void LookupFixture::searchFor(TCaptura *dialog, const QString &title, const QString &text)
{
    TZsCmbCodigo *columns = dialog->CmbCampos;
    const int index = columns->findText(title);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_GE(index, 0) << "no search column " << title.toStdString();
    // The clerk opens the list and picks the column.
    columns->setFocus();
    // Home goes to the first entry, so the index equals the number of Down presses: two for the
    // third column.
    QTest::keyClick(columns, Qt::Key_Home);
    for (int step = 0; step < index; ++step)
        QTest::keyClick(columns, Qt::Key_Down);
    ASSERT_EQ(columns->currentIndex(), index);
    QTest::mouseClick(dialog->edtBusqueda, Qt::LeftButton);
    typeText(dialog->edtBusqueda, text);
}

void LookupFixture::clickAccept(TCaptura *dialog)
{
    // A click on a disabled button would do nothing, and the dialog would stay open without a
    // clear reason.
    ASSERT_TRUE(dialog->BitBtnAceptar->isEnabled());
    QTest::mouseClick(dialog->BitBtnAceptar, Qt::LeftButton);
}

void LookupFixture::addEmployee(int company, double code, const QString &names,
                                const QString &contract)
{
    namespace server = tarvel::appserver;
    const auto db =
        server::openConnection("sqlite:" + QFile::encodeName(m_database->path()).toStdString());
    // Texts are padded with blanks to 25 and 6 characters, so tests trim them before comparing.
    db->execute("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL, COD_INTE) "
                "VALUES (?, ?, ?, ?, ?)",
                {std::int64_t(company), code, server::padRight(names.toStdString(), 25),
                 server::padRight("Prueba", 25), server::padRight("P", 6)});
    addContract(m_database->path(), company, code, contract);
}
