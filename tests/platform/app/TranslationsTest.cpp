#include "platform/app/Translations.h"
#include "platform/app/Application.h"
#include "platform/app/MessageDlg.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TarvelTest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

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

// Every text a dialog shows, hidden parts included: titles, labels, buttons, choices, tabs and
// tooltips.
QStringList dialogTexts(QWidget *dialog)
{
    QStringList texts{dialog->windowTitle()};
    for (QWidget *widget : dialog->findChildren<QWidget *>()) {
        texts << widget->toolTip();
        if (auto *label = qobject_cast<QLabel *>(widget))
            texts << label->text();
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            texts << button->text();
        if (auto *group = qobject_cast<QGroupBox *>(widget))
            texts << group->title();
        if (auto *choices = qobject_cast<QComboBox *>(widget)) {
            for (int i = 0; i < choices->count(); ++i)
                texts << choices->itemText(i);
        }
        if (auto *tabs = qobject_cast<QTabWidget *>(widget)) {
            for (int i = 0; i < tabs->count(); ++i)
                texts << tabs->tabText(i);
        }
    }
    texts.removeAll(QString());
    return texts;
}

// The print dialog and its printer properties, as the preview's Imprimir opens them: none of
// the texts that Qt's Spanish catalogue leaves in English is left.
TEST_F(SpanishTexts, ThePrintDialogsReadInSpanish)
{
    Application().SetDisplay(TApplication::Display::Screen);
    QStringList texts;
    QStringList properties;
    QPrinter printer;
    QPrintDialog dialog(&printer);
    dialog.setObjectName(QStringLiteral("PrintDialog"));
    ModalStep print(QStringLiteral("PrintDialog"), [&](QWidget *shown) {
        texts = dialogTexts(shown);
        auto *button = shown->findChild<QAbstractButton *>(QStringLiteral("properties"));
        ASSERT_NE(button, nullptr);
        // The properties open modally on top: read and closed from inside their own loop.
        QTimer::singleShot(0, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (modal && modal != shown) {
                properties = dialogTexts(modal);
                modal->close();
            }
        });
        button->click();
        static_cast<QDialog *>(shown)->reject();
    });
    dialog.exec();
    ASSERT_TRUE(print.Wait());
    ASSERT_FALSE(texts.isEmpty());
    ASSERT_FALSE(properties.isEmpty());
    EXPECT_TRUE(texts.contains(QStringLiteral("Páginas"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Impresión a doble cara")));
    EXPECT_TRUE(properties.contains(QStringLiteral("Avanzadas")))
        << properties.join(u'|').toStdString();
    const QStringList english{
        QStringLiteral("Pages"),
        QStringLiteral("Double Sided Printing"),
        QStringLiteral("Off"),
        QStringLiteral("Long side binding"),
        QStringLiteral("Short side binding"),
        QStringLiteral("Advanced"),
        QStringLiteral("Specify pages or ranges separated by commas. Ranges are specified by two "
                       "numbers separated by a hyphen. E.g: 3,5-7,9 prints pages 3, 5, 6, 7 and "
                       "9."),
        QStringLiteral("There are conflicts in some options. Please fix them."),
    };
    for (const QString &text : texts + properties)
        EXPECT_FALSE(english.contains(text)) << text.toStdString();
}

} // namespace
