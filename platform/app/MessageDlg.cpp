#include "platform/app/MessageDlg.h"

#include "platform/app/Application.h"

#include <QApplication>
#include <QPointer>
#include <QQueue>

#include <cstdio>

namespace {

struct TestAnswers
{
    QQueue<QMessageBox::StandardButton> pending;
    QStringList answered;
};

TestAnswers &testAnswers()
{
    static TestAnswers *answers = new TestAnswers();
    return *answers;
}

// The window the box covered is active again afterwards, so that its keyboard shortcuts work
// at once, even where no window manager hands the activation back.
int execGivingBackActivation(QMessageBox &box)
{
    const QPointer<QWidget> covered = QApplication::activeWindow();
    const int answer = box.exec();
    if (covered && covered->isVisible())
        covered->activateWindow();
    return answer;
}

// The window a box belongs over. Right after another box closes no window may be active yet
// (the window manager hands the activation back later): a box without an owner would open
// centred on the screen, away from the window, and could fall behind it.
QWidget *boxOwner()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowType() == Qt::Window)
            return top;
    return nullptr;
}

} // namespace

QMessageBox::StandardButton MessageDlg(const QString &text, QMessageBox::Icon icon,
                                       QMessageBox::StandardButtons buttons,
                                       QMessageBox::StandardButton defaultButton)
{
    switch (Application().display()) {
    case TApplication::Display::Test: {
        TestAnswers &answers = testAnswers();
        if (answers.pending.isEmpty()) {
            Application().ShowException(QStringLiteral("unexpected message box: ") + text);
            return defaultButton;
        }
        answers.answered.append(text);
        return answers.pending.dequeue();
    }
    case TApplication::Display::Batch:
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return defaultButton;
    case TApplication::Display::Screen:
        break;
    }
    QMessageBox box(icon, QApplication::applicationDisplayName(), text, buttons, boxOwner());
    box.setObjectName(QStringLiteral("MessageDlg"));
    box.setDefaultButton(defaultButton);
    return QMessageBox::StandardButton(execGivingBackActivation(box));
}

void ShowMessage(const QString &text)
{
    MessageDlg(text, QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok);
}

void ShowErrorBox(const QString &text)
{
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, boxOwner());
    box.setObjectName(QStringLiteral("ErrorBox"));
    execGivingBackActivation(box);
}

void QueueMessageAnswer(QMessageBox::StandardButton answer)
{
    testAnswers().pending.enqueue(answer);
}

QStringList TakeAnsweredMessages()
{
    QStringList answered;
    answered.swap(testAnswers().answered);
    return answered;
}
