/*
 * Checks that the standard buttons of message boxes read in Spanish once the translations are
 * installed. The boxes are really opened on the screen display, because the texts are read from
 * their buttons. A ModalStep armed beforehand collects the texts while MessageDlg is blocked, and
 * TearDown returns to the test display.
 */
#include "platform/app/Translations.h"
#include "platform/app/Application.h"
#include "platform/app/MessageDlg.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TarvelTest.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>

namespace {

class SpanishTexts : public TarvelTest
{
protected:
    // The returned text is compared so that a failure prints it; a failed ASSERT in SetUp also
    // keeps the test body from running.
    void SetUp() override { ASSERT_EQ(InstallSpanishTranslations().toStdString(), ""); }
    void TearDown() override
    {
        Application().SetDisplay(TApplication::Display::Test);
        TarvelTest::TearDown();
    }
};

QString buttonText(QWidget *box, QMessageBox::StandardButton which)
{
    // A button that the box does not have comes back as null and is reported as "(none)".
    QAbstractButton *button = static_cast<QMessageBox *>(box)->button(which);
    // The '&' only marks the shortcut letter, so "&No" counts as "No". The text is a copy and the
    // button keeps its own.
    return button ? button->text().remove(QLatin1Char('&')) : QStringLiteral("(none)");
}

TEST_F(SpanishTexts, MessageBoxButtonsReadInSpanish)
{
    // The box as a clerk sees it on screen.
    Application().SetDisplay(TApplication::Display::Screen);
    QStringList texts;
    ModalStep box(QStringLiteral("MessageDlg"), [&](QWidget *box) {
        // Ok is asked for although this box lacks it, so the fourth entry must be "(none)".
        texts << buttonText(box, QMessageBox::Yes) << buttonText(box, QMessageBox::No)
              << buttonText(box, QMessageBox::Cancel) << buttonText(box, QMessageBox::Ok);
        // Presses No while the default is Yes, so the answer shows that the click was what closed
        // the box.
        QTest::mouseClick(static_cast<QMessageBox *>(box)->button(QMessageBox::No), Qt::LeftButton);
    });
    const auto answer =
        MessageDlg(QStringLiteral("¿Desea guardar los cambios?"), QMessageBox::Question,
                   QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    ASSERT_TRUE(box.Wait());
    EXPECT_EQ(answer, QMessageBox::No);
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Sí"), QStringLiteral("No"),
                                  QStringLiteral("Cancelar"), QStringLiteral("(none)")}));
}

TEST_F(SpanishTexts, ConfirmationButtonsReadInSpanish)
{
    Application().SetDisplay(TApplication::Display::Screen);
    QStringList texts;
    // Nothing is pressed here: the step closes the box after the texts are read, and the answer is
    // not checked.
    ModalStep box(QStringLiteral("MessageDlg"), [&](QWidget *box) {
        texts << buttonText(box, QMessageBox::Ok) << buttonText(box, QMessageBox::Cancel);
    });
    MessageDlg(QStringLiteral("¿Borrar el registro?"), QMessageBox::Question,
               QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
    ASSERT_TRUE(box.Wait());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Aceptar"), QStringLiteral("Cancelar")}));
}

} // namespace
