#include "tests/support/ModalDriver.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QTimer>

namespace {
bool g_worked = false;
}

void WhenModalOpens(const QString &objectName, std::function<void(QWidget *)> work, int deadlineMs)
{
    g_worked = false;
    auto *poll = new QTimer(qApp);
    const QDeadlineTimer deadline(deadlineMs);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, objectName, work, deadline] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->objectName() == objectName) {
            poll->stop();
            work(modal);
            g_worked = true;
            if (modal->isVisible()) {
                if (auto *dialog = qobject_cast<QDialog *>(modal))
                    dialog->reject();
                else
                    modal->close();
            }
            poll->deleteLater();
        } else if (deadline.hasExpired()) {
            poll->stop();
            // Close whatever modal blocks the test, so the step that opened it returns.
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                dialog->reject();
            poll->deleteLater();
        }
    });
    poll->start(10);
}

bool ModalWasWorked()
{
    return g_worked;
}
