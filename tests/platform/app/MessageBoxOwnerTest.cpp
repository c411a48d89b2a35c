/*
 * Checks that error boxes and questions take the visible window as parent when no window is
 * active. SetUp shows a window without activating it and switches the application to real boxes;
 * ownerOfBox then opens one and notes its parent while it is up.
 */
#include "platform/app/Application.h"
#include "platform/app/MessageDlg.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TarvelTest.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace {

// A box shown while no window is active, as right after another box closed.
class BoxWithoutActiveWindow : public TarvelTest
{
protected:
    void SetUp() override
    {
        window.setAttribute(Qt::WA_ShowWithoutActivating);
        window.resize(400, 300);
        window.show();
        // The tests depend on this state: with an active window, the box could find its parent
        // without looking for a visible one.
        ASSERT_EQ(QApplication::activeWindow(), nullptr);
        Application().SetDisplay(TApplication::Display::Screen);
    }
    void TearDown() override
    {
        // Goes back to the test display, where boxes are recorded instead of opened.
        Application().SetDisplay(TApplication::Display::Test);
        TarvelTest::TearDown();
    }

    // The parent of the box that `show` opens under the object name.
    QWidget *ownerOfBox(const QString &objectName, const std::function<void()> &show)
    {
        QPointer<QWidget> owner;
        // Armed before show(), which does not return until the box has closed. The callback only
        // reads the parent; the step closes the box afterwards.
        ModalStep box(objectName, [&](QWidget *opened) { owner = opened->parentWidget(); });
        show();
        EXPECT_TRUE(box.Wait());
        return owner;
    }

    QWidget window;
};

TEST_F(BoxWithoutActiveWindow, AnErrorOpensOverTheVisibleWindow)
{
    EXPECT_EQ(ownerOfBox(QStringLiteral("ErrorBox"),
                         [] { ShowErrorBox(QStringLiteral("Sin conexión.")); }),
              &window);
}

TEST_F(BoxWithoutActiveWindow, AQuestionOpensOverTheVisibleWindow)
{
    EXPECT_EQ(ownerOfBox(QStringLiteral("MessageDlg"),
                         [] {
                             MessageDlg(QStringLiteral("¿Borrar el registro?"),
                                        QMessageBox::Question,
                                        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
                         }),
              &window);
}

} // namespace
