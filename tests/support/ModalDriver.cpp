/*
 * Works a dialog from a timer, because the code that opens a modal dialog is blocked until it
 * closes, while timers still fire in the dialog's event loop. Polling ends with the dialog worked
 * or the deadline passed, and Wait() turns the flags left behind into its result.
 */
#include "tests/support/ModalDriver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTest>

ModalStep::ModalStep(const QString &objectName, std::function<void(QWidget *)> work, int deadlineMs)
    : m_objectName(objectName)
    , m_work(std::move(work))
    , m_deadline(deadlineMs)
{
    QObject::connect(&m_poll, &QTimer::timeout, [this] { poll(); });
    m_poll.start(10);
}

ModalStep::~ModalStep()
{
    // Waiting here also keeps the object alive until its timer has done its work.
    if (!m_waited)
        Wait();
    m_poll.stop();
}

void ModalStep::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && modal->objectName() == m_objectName) {
        // Stopped before the work starts, since work that processes events would otherwise be
        // entered again for the same dialog.
        m_poll.stop();
        m_work(modal);
        m_worked = true;
        if (modal->isVisible()) {
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
        }
    } else if (m_deadline.hasExpired()) {
        finish();
    }
}

// The deadline passed: close whatever modal blocks the test, so the step that opened it returns.
void ModalStep::finish()
{
    m_poll.stop();
    m_expired = true;
    if (QWidget *modal = QApplication::activeModalWidget()) {
        m_seenInstead = modal->objectName();
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    }
}

bool ModalStep::Wait()
{
    m_waited = true;
    // The flags below say how the wait ended.
    (void)QTest::qWaitFor([this] { return m_worked || m_expired; },
                    int(std::max<qint64>(m_deadline.remainingTime(), 0)) + 100);
    // The extra 100 ms normally let poll() notice the deadline; this covers a wait that ended
    // sooner.
    if (!m_worked && !m_expired)
        finish();
    if (m_worked)
        return true;
    ADD_FAILURE() << "the dialog " << m_objectName.toStdString() << " was not worked before its "
                  << "deadline"
                  << (m_seenInstead.isEmpty()
                          ? std::string(" (it never opened)")
                          : " (" + m_seenInstead.toStdString() + " was open instead)");
    return false;
}
