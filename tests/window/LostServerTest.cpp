#include "tests/support/ModuleFixture.h"

#include "appserver/DemoData.h"
#include "entry/ModuleLifetime.h"
#include "host/TarvelCtrl/SDCOMConnection.h"
#include "host/TarvelCtrl/TarvelDBgrid.h"
#include "host/TarvelCtrl/Transport.h"
#include "host/TarvelCtrl/ZNavegador.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"
#include "platform/ui/DBEdit.h"
#include "window/UNmDrdoc.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

namespace demo = tarvel::appserver::demo;

namespace {

const QString kFirstContract = QString::fromLatin1(demo::kFirstContract);

// The remote application server stops while the clerk has the window open, as when the
// network drops, and comes back later.
class LostServer : public ModuleFixture
{
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        serveOverHttp();
        ASSERT_TRUE(loadWindow());
        // The grid belongs to the window, so it can be fetched only once the window is loaded. If
        // the load fails, the assertion ends SetUp and the test body is not run.
        grid = window()->DBGFrm;
    }

    // The mouse wheel turned down over the rows, a few notches.
    void wheelDown(int notches)
    {
        QWidget *rows = grid->viewport();
        const QPointF at(rows->width() / 2.0, rows->height() / 2.0);
        for (int i = 0; i < notches; ++i) {
            // One notch is 120 units of angle, and a negative y scrolls towards later rows.
            QWheelEvent wheel(at, rows->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(rows, &wheel);
        }
        QCoreApplication::processEvents();
    }
    void resizeFrame(int width, int height)
    {
        // The frame takes its new size before the module is told of it, and both get the same
        // numbers.
        m_frame->resize(width, height);
        moduleLifetime().CambiarTamano(width, height);
        QCoreApplication::processEvents();
    }
    QString nameShownInRow(int row) const
    {
        return grid->GridModel()
            ->data(grid->GridModel()->index(row, 1), Qt::DisplayRole)
            .toString();
    }

    // The clerk clicks the Categoría cell of the current record and types into it; the
    // control that holds the typed text.
    QLineEdit *typeIntoCategoryCell(const QString &text)
    {
        int column = 0;
        while (grid->GridModel()->ColumnField(column)->FieldName() != QLatin1String("COD_CADO"))
            ++column;
        const QModelIndex cell = grid->GridModel()->index(grid->GridModel()->CurrentRow(), column);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
        for (const QChar key : text) {
            QTest::keyClicks(QApplication::focusWidget(), QString(key));
            QApplication::processEvents();
        }
        return qobject_cast<QLineEdit *>(grid->indexWidget(cell));
    }
    QLineEdit *typeIntoCategoryEdit(const QString &text)
    {
        TDBEdit *edit = window()->DBECodCado;
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClick(edit, Qt::Key_Home, Qt::ShiftModifier);
        QTest::keyClicks(edit, text);
        return edit;
    }

    TTarvelDBgrid *grid = nullptr;
};

// What the clerk types into a record not in edit while the server is away stays as typed, and
// goes on from there once the server is back.
TEST_F(LostServer, TextTypedWhileTheServerIsAwayStaysAndIsCheckedAndSavedOnceItIsBack)
{
    struct Case
    {
        bool inCell;
        int category;
    };
    for (const Case c : {Case{true, 5}, Case{true, demo::kMissingCategory}, Case{false, 6},
                         Case{false, demo::kMissingCategory}}) {
        SCOPED_TRACE(c.inCell ? "grid cell" : "edit");
        SCOPED_TRACE(c.category);
        ASSERT_TRUE(locate(demo::kEmployeeWithContracts, kFirstContract));
        ASSERT_EQ(relation()->State(), dsBrowse);
        const int recNo = relation()->RecNo();
        const QVariant stored =
            serverRow(1, demo::kEmployeeWithContracts, kFirstContract).value("COD_CADO");
        const QString typed = QString::number(c.category);

        stopServer();
        TTransportTally::SetEnabled(true);
        TTransportTally::Take();
        QLineEdit *control = c.inCell ? typeIntoCategoryCell(typed) : typeIntoCategoryEdit(typed);
        const TTransportTally::Entries calls = TTransportTally::Take();
        TTransportTally::SetEnabled(false);
        ASSERT_NE(control, nullptr);
        // The edit's start asks the server nothing; the check of the value is the first call.
        EXPECT_TRUE(calls.empty());
        QTest::keyClick(control, Qt::Key_Tab);
        const QStringList shown = shownMessages();
        ASSERT_EQ(shown.size(), 1) << shown.join(QLatin1String(" | ")).toStdString();
        EXPECT_TRUE(shown.first().startsWith(
            QStringLiteral("No se puede conectar con el servidor de aplicaciones")))
            << shown.first().toStdString();
        // As for a refused value: the text in its control, selected, the record where it was.
        EXPECT_EQ(control->text(), typed);
        EXPECT_EQ(control->selectedText(), typed);
        EXPECT_EQ(QApplication::focusWidget(), control);
        EXPECT_EQ(relation()->State(), dsEdit);
        EXPECT_EQ(relation()->RecNo(), recNo);

        restartServer();
        QTest::keyClick(control, Qt::Key_Tab);
        if (c.category == demo::kMissingCategory) {
            EXPECT_EQ(shownMessages(),
                      QStringList{QStringLiteral("La Categoría [%1] ... No Existe.").arg(typed)});
            EXPECT_EQ(control->text(), typed);
            EXPECT_EQ(QApplication::focusWidget(), control);
            QTest::keyClick(control, Qt::Key_Escape);
            if (c.inCell)
                QTest::keyClick(grid, Qt::Key_Escape);
            EXPECT_EQ(serverRow(1, demo::kEmployeeWithContracts, kFirstContract).value("COD_CADO"),
                      stored);
        } else {
            EXPECT_TRUE(shownMessages().isEmpty());
            EXPECT_NE(QApplication::focusWidget(), control);
            // Tab out of the grid's last column goes to the next row, which saves the record.
            if (c.inCell)
                EXPECT_EQ(relation()->State(), dsBrowse);
            else
                click(nbPost);
            EXPECT_TRUE(shownMessages().isEmpty());
            EXPECT_EQ(serverRow(1, demo::kEmployeeWithContracts, kFirstContract).value("COD_CADO"),
                      QVariant(c.category));
        }
        if (relation()->State() != dsBrowse)
            relation()->Cancel();
    }
}

TEST_F(LostServer, ScrollAndResizeShowOneMessageKeepTheEditAndItIsPostedAfterTheRestart)
{
    ASSERT_TRUE(locate(demo::kEmployeeWithContracts, kFirstContract));
    clearAndType(window()->DBECodCado, QStringLiteral("5"));
    ASSERT_EQ(relation()->State(), dsEdit);

    stopServer();
    const int firstTop = grid->rowAt(0);
    wheelDown(6);
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    resizeFrame(866, 305 + 200);
    resizeFrame(900, 305);
    EXPECT_GT(grid->rowAt(0), firstTop) << "the grid scrolled";

    const QStringList shown = shownMessages();
    ASSERT_EQ(shown.size(), 1) << shown.join(QLatin1String(" | ")).toStdString();
    EXPECT_TRUE(shown.first().startsWith(
        QStringLiteral("No se puede conectar con el servidor de aplicaciones")))
        << shown.first().toStdString();
    // The stopped server's port refuses: the message says that nothing listens there.
    EXPECT_TRUE(shown.first().endsWith(QStringLiteral(
        "(conexión rechazada): compruebe que el servidor está en marcha y su puerto.")))
        << shown.first().toStdString();
    // The edit is as the clerk left it, and the focus too.
    EXPECT_EQ(relation()->State(), dsEdit);
    EXPECT_EQ(value("COD_CADO").toInt(), 5);
    EXPECT_EQ(window()->DBECodCado->text(), QStringLiteral("5"));
    EXPECT_EQ(QApplication::focusWidget(), window()->DBECodCado);

    restartServer();
    click(nbPost);
    EXPECT_TRUE(shownMessages().isEmpty());
    EXPECT_EQ(relation()->State(), dsBrowse);
    EXPECT_EQ(serverRow(1, demo::kEmployeeWithContracts, kFirstContract).value("COD_CADO"),
              QVariant(5));
    // The rows that came into view while the server was away get their names now.
    wheelDown(1);
    EXPECT_TRUE(shownMessages().isEmpty());
    bool someName = false;
    for (int row = grid->rowAt(0); row >= 0 && row < grid->rowAt(0) + 5; ++row)
        someName = someName || !nameShownInRow(row).isEmpty();
    EXPECT_TRUE(someName);
}

TEST_F(LostServer, APostWhileTheServerIsAwayWaitsAndGoesWithTheNextSave)
{
    ASSERT_TRUE(locate(demo::kEmployeeWithContracts, kFirstContract));
    clearAndType(window()->DBECodCado, QStringLiteral("5"));
    stopServer();
    click(nbPost);
    EXPECT_EQ(shownMessages().size(), 1);
    restartServer();
    // The clerk saves the same record again: the change that waited goes, once.
    clearAndType(window()->DBECodCado, QStringLiteral("6"));
    click(nbPost);
    EXPECT_TRUE(shownMessages().isEmpty());
    EXPECT_EQ(serverRow(1, demo::kEmployeeWithContracts, kFirstContract).value("COD_CADO"),
              QVariant(6));
    // Zero shows that neither the 5 that waited nor the 6 typed over it is left to send.
    EXPECT_EQ(qobject_cast<TClientDataSet *>(relation())->ChangeCount(), 0);
}

TEST_F(LostServer, APostWhileTheServerIsAwayGoesWithThePostButtonOnceItIsBack)
{
    ASSERT_TRUE(locate(demo::kEmployeeWithContracts, kFirstContract));
    clearAndType(window()->DBECodCado, QStringLiteral("5"));
    stopServer();
    click(nbPost);
    EXPECT_EQ(shownMessages().size(), 1);
    auto *client = qobject_cast<TClientDataSet *>(relation());
    EXPECT_EQ(client->ChangeCount(), 1) << "the change waits in the log";
    restartServer();
    // Nothing is typed between the two clicks, so the button must stay usable while the log holds
    // a change. It goes grey once the log is empty.
    click(nbPost);
    EXPECT_TRUE(shownMessages().isEmpty());
    EXPECT_EQ(client->ChangeCount(), 0);
    EXPECT_FALSE(window()->ZNvgdrFrm->Button(nbPost)->isEnabled());
    EXPECT_EQ(serverRow(1, demo::kEmployeeWithContracts, kFirstContract).value("COD_CADO"),
              QVariant(5));
}

TEST_F(LostServer, AnOutageIsSaidOnceTheStripSaysItAfterwardsAndTheNextOutageIsSaidAgain)
{
    auto *strip = grid->findChild<QLabel *>(QStringLiteral("LblRegistro"));
    ASSERT_NE(strip, nullptr);
    const QString lost = QStringLiteral("sin conexión con el servidor");
    ASSERT_TRUE(locate(demo::kEmployeeWithContracts, kFirstContract));
    EXPECT_FALSE(strip->text().contains(lost));
    clearAndType(window()->DBECodCado, QStringLiteral("5"));

    stopServer();
    click(nbPost); // the save
    wheelDown(6);  // rows whose names are to be read
    click(nbPost); // the save again, from the log
    QTest::keyClick(window()->DBECodCado, Qt::Key_Tab);
    const QStringList shown = shownMessages();
    ASSERT_EQ(shown.size(), 1) << shown.join(QLatin1String(" | ")).toStdString();
    EXPECT_TRUE(shown.first().startsWith(
        QStringLiteral("No se puede conectar con el servidor de aplicaciones")))
        << shown.first().toStdString();
    EXPECT_TRUE(strip->text().startsWith(QStringLiteral("Registro ")))
        << strip->text().toStdString();
    EXPECT_TRUE(strip->text().endsWith(QLatin1Char('(') + lost + QLatin1Char(')')))
        << strip->text().toStdString();

    restartServer();
    click(nbPost);
    EXPECT_TRUE(shownMessages().isEmpty());
    EXPECT_FALSE(strip->text().contains(lost)) << strip->text().toStdString();
    EXPECT_EQ(serverRow(1, demo::kEmployeeWithContracts, kFirstContract).value("COD_CADO"),
              QVariant(5));

    // A later outage is a new one: said again, once.
    clearAndType(window()->DBECodCado, QStringLiteral("6"));
    stopServer();
    click(nbPost);
    wheelDown(6);
    EXPECT_EQ(shownMessages().size(), 1);
    EXPECT_TRUE(strip->text().contains(lost)) << strip->text().toStdString();
    restartServer();
    click(nbPost);
    EXPECT_TRUE(shownMessages().isEmpty());
    EXPECT_EQ(serverRow(1, demo::kEmployeeWithContracts, kFirstContract).value("COD_CADO"),
              QVariant(6));
}

} // namespace
