#pragma once

#include <QDeadlineTimer>
#include <QString>
#include <QTimer>

#include <functional>

class QWidget;

// Works one modal dialog from a test: create it before the step that opens the dialog. Until the
// deadline it polls for the active modal widget with this object name (other dialogs are left
// alone), runs work on it, and closes it if work left it open. At the deadline it closes the
// modal that blocks the test, so a failing step never leaves the test hanging.
//
// Wait() (called by the destructor if the test did not) waits for the dialog to have been worked
// and records a test failure naming it when it was not worked before the deadline.
class ModalStep
{
public:
    ModalStep(const QString &objectName, std::function<void(QWidget *)> work,
              int deadlineMs = 5000);
    ~ModalStep();
    ModalStep(const ModalStep &) = delete;
    ModalStep &operator=(const ModalStep &) = delete;

    // True once the dialog was worked; false (failure recorded) when the deadline passed.
    bool Wait();

private:
    void poll();
    void finish();

    QString m_objectName;
    std::function<void(QWidget *)> m_work;
    QDeadlineTimer m_deadline;
    QTimer m_poll;
    QString m_seenInstead; // another modal that was open at the deadline
    bool m_worked = false;
    bool m_expired = false;
    bool m_waited = false;
};
