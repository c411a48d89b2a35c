/*
 * Takes the recorded messages, which empties the record, and sends text to a widget as raw key
 * events. A message still there at TearDown fails the test, so a test that expects one calls
 * shownMessages first.
 */
#include "tests/support/TarvelTest.h"

#include "platform/app/Application.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

void TarvelTest::TearDown()
{
    QCoreApplication::processEvents();
    const QStringList unexpected = shownMessages();
    EXPECT_TRUE(unexpected.isEmpty())
        << "unexpected messages: " << unexpected.join(QStringLiteral(" | ")).toStdString();
}

QStringList TarvelTest::shownMessages()
{
    QCoreApplication::processEvents();
    return Application().TakeShownMessages();
}

void TarvelTest::typeText(QWidget *target, const QString &text)
{
    for (const QChar c : text) {
        // The character travels in the event's text, not in its key code.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
    }
}
