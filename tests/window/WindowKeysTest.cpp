/*
 * Plays a clerk's keyboard and mouse work on the window: saving and cancelling by key, tabbing,
 * typing into grid cells, ordering by a column title and seeing which record is current. SetUp
 * loads the window and puts the cursor on the demo employee's first contract, which is where the
 * tests start. Keys go to whichever widget would have the focus, so an open cell editor receives
 * them instead of the grid. Dataset, grid and edits are compared with one another, and what is
 * posted is read back from the server.
 */
#include "tests/support/ModuleFixture.h"

#include "appserver/DemoData.h"
#include "data/DNmDrdoc.h"
#include "host/TarvelCtrl/SDCOMConnection.h"
#include "host/TarvelCtrl/TarvelDBgrid.h"
#include "host/TarvelCtrl/Transport.h"
#include "host/TarvelCtrl/ZNavegador.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/ui/DBEdit.h"
#include "window/UNmDrdoc.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace demo = tarvel::appserver::demo;

namespace {

const QString kFirstContract = QString::fromLatin1(demo::kFirstContract);
constexpr int kOtherCategory = 5; // also one of company 1's

class ClerkKeys : public ModuleFixture
{
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        ASSERT_TRUE(loadWindow());
        ASSERT_TRUE(locate(demo::kEmployeeWithContracts, kFirstContract));
    }
    TTarvelDBgrid *grid() const { return window()->DBGFrm; }
    // Finds the column by its field, so the tests do not depend on the order in which the grid
    // shows its columns. The result is -1 when no column shows the field.
    int column(const char *field) const
    {
        for (int c = 0; c < grid()->GridModel()->columnCount(); ++c) {
            if (grid()->GridModel()->ColumnField(c)->FieldName() == QLatin1String(field))
                return c;
        }
        return -1;
    }
    void clickCell(int row, int col)
    {
        // visualRect is measured in the viewport, so the click goes to the viewport and not to the
        // grid. The cell has to be scrolled into view for its centre to be clickable.
        const QRect cell = grid()->visualRect(grid()->GridModel()->index(row, col));
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, cell.center());
    }
    void clickTitle(int col)
    {
        QHeaderView *header = grid()->horizontalHeader();
        // Four pixels inside the section's left edge, at half height. The section's viewport
        // position already allows for sideways scrolling.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(col) + 4, header->height() / 2));
    }
    bool isTheFirstContract() const
    {
        // The contract is trimmed so that trailing blanks in the stored value do not matter.
        return value("COD_EMPL").toDouble() == demo::kEmployeeWithContracts &&
               value("NRO_CONT").toString().trimmed() == kFirstContract;
    }
    // The current row is on screen.
    bool currentRowShown() const
    {
        // The first column stands for the row. Its cell must lie wholly inside the viewport, so a
        // row cut off at the edge counts as not shown.
        const QModelIndex cell = grid()->GridModel()->index(grid()->GridModel()->CurrentRow(), 0);
        return grid()->viewport()->rect().contains(grid()->visualRect(cell));
    }
};

TEST_F(ClerkKeys, EscCancelsTheRecordsEditAndCtrlSPostsIt)
{
    EXPECT_TRUE(window()->ZNvgdrFrm->Button(nbPost)->toolTip().contains(QStringLiteral("Ctrl+S")));
    EXPECT_TRUE(window()->ZNvgdrFrm->Button(nbCancel)->toolTip().contains(QStringLiteral("Esc")));

    clearAndType(window()->DBECodCado, QString::number(kOtherCategory));
    ASSERT_EQ(relation()->State(), dsEdit);
    QTest::keyClick(window()->DBECodCado, Qt::Key_Escape);
    EXPECT_EQ(relation()->State(), dsBrowse);
    // Both the field and the edit must fall back to the stored category; the typed one is gone.
    EXPECT_EQ(value("COD_CADO").toInt(), demo::kCategory);
    EXPECT_EQ(window()->DBECodCado->text(), QString::number(demo::kCategory));

    // Typed but not yet entered: Ctrl+S writes the text and posts.
    QTest::mouseClick(window()->DBECodCado, Qt::LeftButton);
    QTest::keyClick(window()->DBECodCado, Qt::Key_Backspace);
    QTest::keyClicks(window()->DBECodCado, QString::number(kOtherCategory));
    QTest::keyClick(window()->DBECodCado, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(shownMessages().isEmpty());
    EXPECT_EQ(relation()->State(), dsBrowse);
    EXPECT_EQ(serverRow(1, demo::kEmployeeWithContracts, kFirstContract).value("COD_CADO").toInt(),
              kOtherCategory);
}

TEST_F(ClerkKeys, TheCalculatedEditsAreOutOfTheTabOrder)
{
    QTest::mouseClick(window()->DBENroCont, Qt::LeftButton);
    QList<QWidget *> reached;
    // Four Tabs at most, so a broken order ends in a failed check instead of an endless loop.
    for (int i = 0; i < 4 && QApplication::focusWidget() != window()->DBECodCado; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached << QApplication::focusWidget();
    }
    EXPECT_EQ(reached.first(), window()->DBECodEmpl);
    EXPECT_EQ(reached.last(), window()->DBECodCado);
    // The casts give the list one element type, which the braces could not deduce from different
    // widget classes.
    for (QWidget *calculated : {static_cast<QWidget *>(window()->DBEDtfNmbEmpleado),
                                static_cast<QWidget *>(window()->DBEDtfApeEmpleado),
                                static_cast<QWidget *>(window()->DBEDtfCodInte)})
        EXPECT_FALSE(reached.contains(calculated)) << calculated->objectName().toStdString();
}

TEST_F(ClerkKeys, TypingIntoTheGridEditsTheCurrentCellOfTheCurrentRow)
{
    // Row and record number are noted here because nothing typed below may move the cursor.
    const int row = grid()->GridModel()->CurrentRow();
    const int recNo = relation()->RecNo();
    // Letters on a column that cannot be typed into look for no row.
    clickCell(row, column("DtfNmbEmpleado"));
    // By default a Qt item view jumps to a row whose text starts with the typed letters, and here
    // such a jump would change the current record.
    QTest::keyClicks(grid(), QStringLiteral("Zu"));
    EXPECT_EQ(relation()->RecNo(), recNo);
    EXPECT_EQ(relation()->State(), dsBrowse);

    clickCell(row, column("COD_CADO"));
    QTest::keyClicks(grid(), QString::number(kOtherCategory));
    // The first digit opens the cell's editor. Pending events are run so that the editor has the
    // focus when Return is sent to the focus widget.
    QApplication::processEvents();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(shownMessages().isEmpty());
    EXPECT_EQ(relation()->RecNo(), recNo);
    // Return puts the cell's text into the record but does not post it, so the dataset stays in
    // edit.
    EXPECT_EQ(relation()->State(), dsEdit);
    EXPECT_EQ(value("ACT_ESTA").toString(), QStringLiteral("M"));
    EXPECT_EQ(value("COD_CADO").toInt(), kOtherCategory);
    // Return also leaves the current cell where it was instead of going to the next row.
    EXPECT_EQ(grid()->currentIndex(), grid()->GridModel()->index(row, column("COD_CADO")));

    // A refused value is said once, changes nothing and stays in the cell, selected.
    QTest::keyClicks(grid(), QString::number(demo::kMissingCategory));
    QApplication::processEvents();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(shownMessages(), QStringList{QStringLiteral("La Categoría [7] ... No Existe.")});
    // The refusal drops only the 7: the field keeps the 5 entered before it, not the category the
    // record had at the start.
    EXPECT_EQ(value("COD_CADO").toInt(), kOtherCategory);
    EXPECT_EQ(relation()->RecNo(), recNo);
    const QModelIndex category = grid()->GridModel()->index(row, column("COD_CADO"));
    QLineEdit *again = nullptr;
    // The editor may come back only after further events have run, so the test waits for it
    // instead of looking once.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        again = qobject_cast<QLineEdit *>(grid()->indexWidget(category));
        return again != nullptr;
    }));
    EXPECT_EQ(again->text(), QStringLiteral("7"));
    // With the whole text selected, the next key typed replaces the refused value.
    EXPECT_EQ(again->selectedText(), QStringLiteral("7"));
    // Esc gives the cell back; the record stays in edit until a second Esc or a post.
    QTest::keyClick(again, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid()->indexWidget(category) == nullptr; }));
    EXPECT_EQ(relation()->State(), dsEdit);
    EXPECT_TRUE(shownMessages().isEmpty());

    // No editor is open now, so the shortcut goes to the grid itself and posts the 5 accepted
    // earlier.
    QTest::keyClick(grid(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(relation()->State(), dsBrowse);
    EXPECT_EQ(serverRow(1, demo::kEmployeeWithContracts, kFirstContract).value("COD_CADO").toInt(),
              kOtherCategory);
}

TEST_F(ClerkKeys, CtrlSPostsTheCellBeingTyped)
{
    const int row = grid()->GridModel()->CurrentRow();
    clickCell(row, column("COD_CADO"));
    QTest::keyClicks(grid(), QString::number(kOtherCategory));
    QApplication::processEvents();
    // Return was never pressed, so the 5 is only in the cell's editor. The shortcut has to move it
    // into the record before posting, or the old category would be saved.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(shownMessages().isEmpty());
    EXPECT_EQ(relation()->State(), dsBrowse);
    EXPECT_EQ(serverRow(1, demo::kEmployeeWithContracts, kFirstContract).value("COD_CADO").toInt(),
              kOtherCategory);
}

TEST_F(ClerkKeys, AColumnTitleOrdersTheGridWithoutAServerCallKeepingTheCurrentRecord)
{
    const int identification = column("COD_EMPL");
    TField *employee = relation()->FieldByName(QStringLiteral("COD_EMPL"));
    TTransportTally::SetEnabled(true);
    TTransportTally::Take();
    // The first click on a title orders upwards and the second click on the same title turns the
    // order round, hence false and then true.
    for (const bool descending : {false, true}) {
        // Emptied on each pass, so that the counts belong to one click alone.
        TTransportTally::Take();
        clickTitle(identification);
        // Names for the rows the grid shows once it follows the current record, none for the
        // rows of the old scroll position.
        const TTransportTally::Entries clicked = TTransportTally::Take();
        const auto asked = clicked.find("/v1/providers/DtsPEmpleado/records");
        // A path that was not called has no entry in the tally, which is read as zero calls.
        const std::uint64_t names = asked == clicked.end() ? 0 : asked->second.calls;
        // The limit is one call for each row on screen; more would mean names were also asked for
        // rows that are not shown.
        EXPECT_LE(names, std::uint64_t(grid()->VisibleRowCount()));
        EXPECT_EQ(relation()->SortFieldName(), QStringLiteral("COD_EMPL"));
        EXPECT_EQ(relation()->SortDescending(), descending);
        EXPECT_TRUE(grid()->horizontalHeader()->isSortIndicatorShown());
        EXPECT_EQ(grid()->horizontalHeader()->sortIndicatorSection(), identification);
        EXPECT_EQ(grid()->horizontalHeader()->sortIndicatorOrder(),
                  descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        // Starts beyond the range of the codes, so the first record passes whichever way the order
        // runs.
        double previous = descending ? 1e300 : -1e300;
        for (int recNo = 1; recNo <= relation()->RecordCount(); ++recNo) {
            // Reads by record number without moving the cursor, which must still be on the first
            // contract when it is checked below.
            const double code = relation()->RecordValue(recNo, employee).toDouble();
            // Equal neighbours are allowed, since one employee may have several relations.
            ASSERT_TRUE(descending ? code <= previous : code >= previous) << recNo;
            previous = code;
        }
        EXPECT_TRUE(isTheFirstContract());
        // The record number follows the new order, so after the sort it still matches the grid's
        // row plus one.
        EXPECT_EQ(grid()->GridModel()->CurrentRow(), relation()->RecNo() - 1);
        EXPECT_TRUE(currentRowShown());
        // The main rows are not read again: the order is made from the records already in the
        // client.
        EXPECT_EQ(clicked.count("/v1/providers/DtsPNmDrdoc/records"), 0u);
    }
    TTransportTally::SetEnabled(false);

    // The order is over the records: an edit made in it reaches the right record.
    clearAndType(window()->DBECodCado, QString::number(kOtherCategory));
    click(nbPost);
    EXPECT_EQ(serverRow(1, demo::kEmployeeWithContracts, kFirstContract).value("COD_CADO").toInt(),
              kOtherCategory);
    EXPECT_TRUE(isTheFirstContract());
}

TEST_F(ClerkKeys, TheOrderHoldsThroughARefresh)
{
    clickTitle(column("NRO_CONT"));
    // The second click on the same title reverses the first, leaving the order descending before
    // the refresh.
    clickTitle(column("NRO_CONT"));
    click(nbRefresh);
    EXPECT_EQ(relation()->SortFieldName(), QStringLiteral("NRO_CONT"));
    EXPECT_TRUE(relation()->SortDescending());
    const TField *contract = relation()->FieldByName(QStringLiteral("NRO_CONT"));
    // Starts at 2 because each record is compared with the one before it. The values are compared
    // as text, so a contract 9 would come before a contract 10 in this descending order.
    for (int recNo = 2; recNo <= relation()->RecordCount(); ++recNo)
        ASSERT_GE(relation()->RecordValue(recNo - 1, contract).toString(),
                  relation()->RecordValue(recNo, contract).toString())
            << recNo;
    EXPECT_EQ(grid()->horizontalHeader()->sortIndicatorSection(), column("NRO_CONT"));
}

TEST_F(ClerkKeys, TheGridSaysWhichRecordIsCurrent)
{
    auto *position = grid()->findChild<QLabel *>(QStringLiteral("LblRegistro"));
    ASSERT_NE(position, nullptr);
    const int count = relation()->RecordCount();
    EXPECT_EQ(position->text(),
              QStringLiteral("Registro %1 de %2").arg(relation()->RecNo()).arg(count));
    EXPECT_TRUE(position->isVisible());
    EXPECT_GT(position->geometry().top(), grid()->viewport()->geometry().top());
    click(nbLast);
    // A single argument fills both places: with 12 records the last one reads "Registro 12 de 12".
    EXPECT_EQ(position->text(), QStringLiteral("Registro %1 de %1").arg(count));
    click(nbInsert);
    // The record being inserted is already counted: with 12 records the text says "Registro nuevo
    // de 13".
    EXPECT_EQ(position->text(), QStringLiteral("Registro nuevo de %1").arg(count + 1));
    click(nbCancel);
    click(nbFirst);
    // Back to the first count, because the cancelled insert no longer takes a place.
    EXPECT_EQ(position->text(), QStringLiteral("Registro 1 de %1").arg(count));
}

TEST_F(ClerkKeys, TheScrollBarsThumbFollowsTheCurrentRow)
{
    QScrollBar *bar = grid()->verticalScrollBar();
    // There must be more rows than fit in the grid; with nothing to scroll, the checks below would
    // prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    click(nbLast);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(currentRowShown());
    click(nbFirst);
    EXPECT_EQ(bar->value(), 0);
    // Moves the dataset directly, not through the navigator, so the grid has to follow by itself.
    // A middle record puts the thumb strictly between both ends.
    relation()->SetRecNo(relation()->RecordCount() / 2);
    EXPECT_TRUE(currentRowShown());
    EXPECT_GT(bar->value(), 0);
    EXPECT_LT(bar->value(), bar->maximum());
    // Scrolled away by the wheel, the grid shows the current record again when it changes.
    bar->setValue(0);
    // Makes sure that the row really went out of sight, or the check after nbEdit would pass
    // without any scrolling.
    ASSERT_FALSE(currentRowShown());
    // Starting an edit changes the dataset's state but not its position, and even that must bring
    // the row back.
    click(nbEdit);
    EXPECT_TRUE(currentRowShown());
    click(nbCancel);
}

TEST_F(ClerkKeys, TheRowIndicatorFitsTheLargestRecordNumber)
{
    const QFontMetrics metrics = grid()->verticalHeader()->fontMetrics();
    // The record count is also the highest record number, so its text is the one the header must
    // have room for.
    EXPECT_GE(grid()->verticalHeader()->width(),
              metrics.horizontalAdvance(QString::number(relation()->RecordCount())));

    // A million records: seven digits.
    TClientDataSet many;
    new TIntegerField(&many, QStringLiteral("N"));
    many.CreateDataSet();
    // Keeps a million appends from each notifying attached controls. The matching EnableControls
    // must follow before the grid is expected to show the rows.
    many.DisableControls();
    for (int i = 1; i <= 1000000; ++i)
        many.AppendRecord({i});
    many.EnableControls();
    TDataSource source;
    source.SetDataSet(&many);
    // Declared after the dataset and the source, so it is destroyed before them and never outlives
    // the data it shows.
    TDBGrid millions;
    millions.resize(300, 200);
    millions.SetDataSource(&source);
    // Every record is a row of the model, although the grid is only 200 pixels high.
    EXPECT_EQ(millions.GridModel()->rowCount(), 1000000);
    EXPECT_GE(
        millions.verticalHeader()->width(),
        millions.verticalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("1000000")));
}

} // namespace
