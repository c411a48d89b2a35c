// Editing in the grid and the record's edits as a clerk does it: a refused value keeps the
// typed text and the record where they were, a post that changes only the stamps sends nothing,
// and no edit takes more characters than its column holds.
#include "tests/support/ModuleFixture.h"

#include "appserver/DemoData.h"
#include "host/TarvelCtrl/SClientDataSet.h"
#include "host/TarvelCtrl/TarvelDBgrid.h"
#include "host/TarvelCtrl/Transport.h"
#include "host/TarvelCtrl/ZsCmbCodigo.h"
#include "platform/app/Application.h"
#include "platform/app/MessageDlg.h"
#include "platform/data/Field.h"
#include "platform/ui/DBEdit.h"
#include "window/UNmDrdoc.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>

namespace demo = tarvel::appserver::demo;

namespace {

const QString kFirstContract = QString::fromLatin1(demo::kFirstContract);
const std::string kApplyPath = "/v1/providers/DtsPNmDrdoc/apply";
const char *const kStamps[] = {"ACT_USUA", "ACT_HORA", "ACT_ESTA"};

class GridEdit : public ModuleFixture
{
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        ASSERT_TRUE(loadWindow());
        ASSERT_TRUE(locate(demo::kEmployeeWithContracts, kFirstContract));
        m_recNo = relation()->RecNo();
        m_onServer = serverRow(1, demo::kEmployeeWithContracts, kFirstContract);
        ASSERT_FALSE(m_onServer.isEmpty());
        for (const char *stamp : kStamps)
            m_stamps << value(stamp);
        TTransportTally::SetEnabled(true);
        TTransportTally::Take();
    }
    void TearDown() override
    {
        TTransportTally::SetEnabled(false);
        ModuleFixture::TearDown();
    }

    TTarvelDBgrid *grid() const { return window()->DBGFrm; }
    int column(const char *field) const
    {
        for (int c = 0; c < grid()->GridModel()->columnCount(); ++c) {
            if (grid()->GridModel()->ColumnField(c)->FieldName() == QLatin1String(field))
                return c;
        }
        return -1;
    }
    QModelIndex cell(int row, const char *field) const
    {
        return grid()->GridModel()->index(row, column(field));
    }
    void clickCell(const QModelIndex &index)
    {
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {},
                          grid()->visualRect(index).center());
    }
    // Clicks the cell of the current record and types into it; the cell's editor is open.
    QLineEdit *typeIntoCell(const char *field, const QString &text)
    {
        const QModelIndex index = cell(grid()->GridModel()->CurrentRow(), field);
        clickCell(index);
        // The first key opens the cell's editor, which takes the next ones.
        for (const QChar key : text) {
            QTest::keyClicks(QApplication::focusWidget(), QString(key));
            QApplication::processEvents();
        }
        return qobject_cast<QLineEdit *>(grid()->indexWidget(index));
    }
    static quint64 appliesSent() { return TTransportTally::Take()[kApplyPath].calls; }

    QVariantList stamps() const
    {
        QVariantList values;
        for (const char *stamp : kStamps)
            values << value(stamp);
        return values;
    }
    // Nothing went to the server and the record is as it was read, stamps included.
    void expectNothingSent()
    {
        EXPECT_EQ(appliesSent(), 0u);
        EXPECT_EQ(relation()->State(), dsBrowse);
        EXPECT_EQ(stamps(), m_stamps);
        EXPECT_EQ(qobject_cast<TClientDataSet *>(relation())->ChangeCount(), 0);
        EXPECT_EQ(serverRow(1, demo::kEmployeeWithContracts, kFirstContract), m_onServer);
    }

    int m_recNo = 0;
    QVariantMap m_onServer;
    QVariantList m_stamps;
};

TEST_F(GridEdit, AnotherWindowTakingTheFocusLeavesARefusedCellOpenAndSaysNothingMore)
{
    const QModelIndex category = cell(grid()->GridModel()->CurrentRow(), "COD_CADO");
    QLineEdit *editor = typeIntoCell("COD_CADO", QString::number(demo::kMissingCategory));
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(shownMessages().size(), 1);
    ASSERT_TRUE(editor->hasFocus());

    // As the message box does on a screen: a window of its own takes the focus, then gives it
    // back.
    QWidget box;
    box.resize(200, 100);
    box.show();
    box.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    ASSERT_FALSE(editor->hasFocus());
    EXPECT_TRUE(shownMessages().isEmpty());
    EXPECT_EQ(grid()->indexWidget(category), editor);
    box.close();
    m_frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_frame.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasFocus(); }));
    EXPECT_EQ(editor->text(), QString::number(demo::kMissingCategory));
    EXPECT_EQ(relation()->RecNo(), m_recNo);
    EXPECT_TRUE(shownMessages().isEmpty());
    QTest::keyClick(editor, Qt::Key_Escape);
    QApplication::processEvents();
    QTest::keyClick(grid(), Qt::Key_Escape);
    expectNothingSent();
}

// Where the clerk types: the grid's cell or the record's edit.
enum class Front { Grid, Edit };
// How the clerk leaves the cell or the edit holding a value the field refuses. The navigator's
// moves are disabled while the record is in edit: its post button is the navigator's way.
enum class Leave { Tab, Enter, Down, ClickOtherRow, ClickRowIndicator, NavigatorPost };

struct RefusedCase
{
    const char *name;
    Front front;
    const char *field;
    Leave leave;
};

void PrintTo(const RefusedCase &c, std::ostream *os)
{
    *os << c.name;
}

class RefusedTextStays : public GridEdit, public ::testing::WithParamInterface<RefusedCase>
{
protected:
    TDBEdit *edit(const char *field) const
    {
        return QLatin1String(field) == QLatin1String("COD_EMPL") ? window()->DBECodEmpl
                                                                 : window()->DBECodCado;
    }
    // Types the refused text; returns the control that must keep it.
    QLineEdit *typeRefused(const RefusedCase &c, const QString &typed)
    {
        if (c.front == Front::Grid)
            return typeIntoCell(c.field, typed);
        TDBEdit *control = edit(c.field);
        QTest::mouseClick(control, Qt::LeftButton);
        QTest::keyClick(control, Qt::Key_End);
        QTest::keyClick(control, Qt::Key_Home, Qt::ShiftModifier);
        QTest::keyClicks(control, typed);
        return control;
    }
    QLineEdit *holder(const RefusedCase &c, const QModelIndex &typedCell) const
    {
        if (c.front == Front::Edit)
            return edit(c.field);
        return qobject_cast<QLineEdit *>(grid()->indexWidget(typedCell));
    }
};

TEST_P(RefusedTextStays, KeepsTheTextSelectedInEditAndTheRecordWhereItWas)
{
    const RefusedCase &c = GetParam();
    const QString typed = QLatin1String(c.field) == QLatin1String("COD_EMPL")
                              ? QString::number(qint64(demo::kMissingEmployee))
                              : QString::number(demo::kMissingCategory);
    const QString message = QLatin1String(c.field) == QLatin1String("COD_EMPL")
                                ? QStringLiteral("La Identificación [%1] ... No Existe.").arg(typed)
                                : QStringLiteral("La Categoría [%1] ... No Existe.").arg(typed);
    const int row = grid()->GridModel()->CurrentRow();
    const QModelIndex typedCell = cell(row, c.field);
    QLineEdit *control = typeRefused(c, typed);
    ASSERT_NE(control, nullptr);
    switch (c.leave) {
    case Leave::Tab:
        QTest::keyClick(control, Qt::Key_Tab);
        break;
    case Leave::Enter:
        QTest::keyClick(control, Qt::Key_Return);
        break;
    case Leave::Down:
        QTest::keyClick(control, Qt::Key_Down);
        break;
    case Leave::ClickOtherRow:
        clickCell(cell(row + 1, "NRO_CONT"));
        break;
    case Leave::ClickRowIndicator: {
        QHeaderView *indicator = grid()->verticalHeader();
        QTest::mouseClick(
            indicator->viewport(), Qt::LeftButton, {},
            QPoint(indicator->width() / 2, indicator->sectionViewportPosition(row + 1) + 2));
        break;
    }
    case Leave::NavigatorPost:
        click(nbPost);
        break;
    }
    QLineEdit *again = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        again = holder(c, typedCell);
        return again != nullptr && again->hasFocus();
    }));
    QApplication::processEvents();
    EXPECT_EQ(shownMessages(), QStringList{message});
    ASSERT_EQ(again->text(), typed);
    ASSERT_EQ(again->selectedText(), typed);
    EXPECT_EQ(relation()->RecNo(), m_recNo);
    EXPECT_EQ(grid()->GridModel()->CurrentRow(), row);
    if (c.front == Front::Grid) {
        EXPECT_EQ(grid()->currentIndex(), typedCell);
    }
    EXPECT_EQ(relation()->State(), dsEdit);
    EXPECT_EQ(appliesSent(), 0u);

    // Esc gives the text back, a second Esc the record: the server never saw a change.
    QTest::keyClick(again, Qt::Key_Escape);
    if (c.front == Front::Grid) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return grid()->indexWidget(typedCell) == nullptr; }));
        QTest::keyClick(grid(), Qt::Key_Escape);
    } else {
        QTest::keyClick(again, Qt::Key_Escape);
    }
    EXPECT_TRUE(shownMessages().isEmpty());
    expectNothingSent();
    EXPECT_EQ(relation()->RecNo(), m_recNo);
}

INSTANTIATE_TEST_SUITE_P(
    KeysAndColumns, RefusedTextStays,
    ::testing::Values(
        RefusedCase{"grid_employee_tab", Front::Grid, "COD_EMPL", Leave::Tab},
        RefusedCase{"grid_employee_enter", Front::Grid, "COD_EMPL", Leave::Enter},
        RefusedCase{"grid_employee_down", Front::Grid, "COD_EMPL", Leave::Down},
        RefusedCase{"grid_employee_click", Front::Grid, "COD_EMPL", Leave::ClickOtherRow},
        RefusedCase{"grid_employee_indicator", Front::Grid, "COD_EMPL", Leave::ClickRowIndicator},
        RefusedCase{"grid_employee_navigator", Front::Grid, "COD_EMPL", Leave::NavigatorPost},
        RefusedCase{"grid_category_tab", Front::Grid, "COD_CADO", Leave::Tab},
        RefusedCase{"grid_category_enter", Front::Grid, "COD_CADO", Leave::Enter},
        RefusedCase{"grid_category_down", Front::Grid, "COD_CADO", Leave::Down},
        RefusedCase{"grid_category_click", Front::Grid, "COD_CADO", Leave::ClickOtherRow},
        RefusedCase{"grid_category_indicator", Front::Grid, "COD_CADO", Leave::ClickRowIndicator},
        RefusedCase{"grid_category_navigator", Front::Grid, "COD_CADO", Leave::NavigatorPost},
        RefusedCase{"edit_employee_tab", Front::Edit, "COD_EMPL", Leave::Tab},
        RefusedCase{"edit_employee_enter", Front::Edit, "COD_EMPL", Leave::Enter},
        RefusedCase{"edit_employee_click", Front::Edit, "COD_EMPL", Leave::ClickOtherRow},
        RefusedCase{"edit_employee_navigator", Front::Edit, "COD_EMPL", Leave::NavigatorPost},
        RefusedCase{"edit_category_tab", Front::Edit, "COD_CADO", Leave::Tab},
        RefusedCase{"edit_category_enter", Front::Edit, "COD_CADO", Leave::Enter},
        RefusedCase{"edit_category_click", Front::Edit, "COD_CADO", Leave::ClickOtherRow},
        RefusedCase{"edit_category_indicator", Front::Edit, "COD_CADO", Leave::ClickRowIndicator},
        RefusedCase{"edit_category_navigator", Front::Edit, "COD_CADO", Leave::NavigatorPost}),
    [](const auto &info) { return std::string(info.param.name); });

// How the record is posted: the navigator, Ctrl+S, leaving the record (another row clicked,
// the grid's Down arrow), a company switch, closing the window.
enum class PostBy { Navigator, CtrlS, OtherRow, GridDown, CompanySwitch, Close };

struct NoChangeCase
{
    const char *name;
    Front front;
    PostBy post;
};

void PrintTo(const NoChangeCase &c, std::ostream *os)
{
    *os << c.name;
}

class PostWithoutAChange : public GridEdit, public ::testing::WithParamInterface<NoChangeCase>
{};

TEST_P(PostWithoutAChange, BecomesACancelAndSendsNothing)
{
    const NoChangeCase &c = GetParam();
    const QString same = QString::number(demo::kCategory);
    if (c.front == Front::Edit) {
        clearAndType(window()->DBECodCado, same);
    } else {
        // A key that changes the cell's text starts the edit; the text typed back is the same.
        QLineEdit *editor = typeIntoCell("COD_CADO", same + QLatin1Char('1'));
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, Qt::Key_Backspace);
        QTest::keyClick(editor, Qt::Key_Return);
    }
    // The stamps show the edit while it lasts.
    ASSERT_EQ(relation()->State(), dsEdit);
    EXPECT_EQ(value("ACT_ESTA").toString(), QStringLiteral("M"));

    switch (c.post) {
    case PostBy::Navigator:
        click(nbPost);
        break;
    case PostBy::CtrlS:
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        break;
    case PostBy::OtherRow:
        clickCell(cell(grid()->GridModel()->CurrentRow() + 1, "NRO_CONT"));
        EXPECT_EQ(relation()->RecNo(), m_recNo + 1);
        break;
    case PostBy::GridDown:
        grid()->setFocus();
        QTest::keyClick(grid(), Qt::Key_Down);
        EXPECT_EQ(relation()->RecNo(), m_recNo + 1);
        break;
    case PostBy::CompanySwitch:
        window()->cmbEmpresa->setFocus();
        QTest::keyClick(window()->cmbEmpresa, Qt::Key_Down);
        EXPECT_EQ(Application().Tag, 2);
        break;
    case PostBy::Close:
        QueueMessageAnswer(QMessageBox::Yes);
        EXPECT_TRUE(window()->close());
        EXPECT_EQ(TakeAnsweredMessages(),
                  QStringList{QStringLiteral("¿Desea guardar los cambios?")});
        break;
    }
    EXPECT_TRUE(shownMessages().isEmpty());
    ASSERT_TRUE(locate(demo::kEmployeeWithContracts, kFirstContract));
    expectNothingSent();
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PostWithoutAChange,
    ::testing::Values(NoChangeCase{"edit_navigator", Front::Edit, PostBy::Navigator},
                      NoChangeCase{"edit_ctrl_s", Front::Edit, PostBy::CtrlS},
                      NoChangeCase{"edit_other_row", Front::Edit, PostBy::OtherRow},
                      NoChangeCase{"edit_company_switch", Front::Edit, PostBy::CompanySwitch},
                      NoChangeCase{"edit_close", Front::Edit, PostBy::Close},
                      NoChangeCase{"grid_navigator", Front::Grid, PostBy::Navigator},
                      NoChangeCase{"grid_ctrl_s", Front::Grid, PostBy::CtrlS},
                      NoChangeCase{"grid_down", Front::Grid, PostBy::GridDown},
                      NoChangeCase{"grid_company_switch", Front::Grid, PostBy::CompanySwitch},
                      NoChangeCase{"grid_close", Front::Grid, PostBy::Close}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(GridEdit, AChangeIsStillSentWithNewStampsAndAnInsertIsNeverCancelled)
{
    clearAndType(window()->DBECodCado, QStringLiteral("5"));
    click(nbPost);
    EXPECT_EQ(appliesSent(), 1u);
    QVariantMap row = serverRow(1, demo::kEmployeeWithContracts, kFirstContract);
    EXPECT_EQ(row.value("COD_CADO"), QVariant(5));
    EXPECT_EQ(row.value("ACT_ESTA").toString(), QStringLiteral("M"));
    EXPECT_NE(row.value("ACT_HORA"), m_onServer.value("ACT_HORA"));

    // A new record is a change, even with nothing typed beyond what it starts with.
    const QString contract = QString::fromLatin1(demo::kSecondContract);
    deleteOnServer(demo::kEmployeeWithContracts, contract);
    appliesSent(); // the other clerk's deletion
    click(nbInsert);
    typeInto(window()->DBENroCont, contract);
    typeInto(window()->DBECodEmpl, QString::number(qint64(demo::kEmployeeWithContracts)));
    click(nbPost);
    EXPECT_TRUE(shownMessages().isEmpty());
    EXPECT_EQ(appliesSent(), 1u);
    row = serverRow(1, demo::kEmployeeWithContracts, contract);
    ASSERT_FALSE(row.isEmpty());
    EXPECT_EQ(row.value("ACT_ESTA").toString(), QStringLiteral("A"));
}

TEST_F(GridEdit, EditsAndCellEditorsStopAtTheStringColumnsSize)
{
    const TField *contract = relation()->FieldByName(QStringLiteral("NRO_CONT"));
    ASSERT_EQ(contract->DataType(), ftString);
    EXPECT_EQ(window()->DBENroCont->maxLength(), contract->Size());
    // Numbers have no such limit.
    const int unlimited = QLineEdit().maxLength();
    EXPECT_EQ(window()->DBECodEmpl->maxLength(), unlimited);
    EXPECT_EQ(window()->DBECodCado->maxLength(), unlimited);

    // Typed past the size, the edit keeps the first Size characters and the field gets them.
    const QString longer = QStringLiteral("C-1234567890123");
    clearAndType(window()->DBENroCont, longer);
    EXPECT_EQ(window()->DBENroCont->text(), longer.left(contract->Size()));
    EXPECT_EQ(contract->AsString().trimmed(), longer.left(contract->Size()));
    click(nbCancel);

    QLineEdit *editor = typeIntoCell("NRO_CONT", longer);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->maxLength(), contract->Size());
    EXPECT_EQ(editor->text(), longer.left(contract->Size()));
    QTest::keyClick(editor, Qt::Key_Escape);
    QApplication::processEvents();
    QTest::keyClick(grid(), Qt::Key_Escape);
    editor = typeIntoCell("COD_EMPL", QStringLiteral("1"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->maxLength(), unlimited);
    QTest::keyClick(editor, Qt::Key_Escape);
    QApplication::processEvents();
    QTest::keyClick(grid(), Qt::Key_Escape);
    EXPECT_EQ(relation()->State(), dsBrowse);
}

} // namespace
