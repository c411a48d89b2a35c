#pragma once

#include <QString>

#include <functional>

class QWidget;

// Works a modal dialog from a test: call before the step that opens it. Until the deadline it
// polls for the active modal widget with this object name, runs work on it, and closes it if
// work left it open, so a failing step never leaves the test hanging. Returns at once.
void WhenModalOpens(const QString &objectName, std::function<void(QWidget *)> work,
                    int deadlineMs = 5000);
// Whether the last dialog awaited was found and worked.
bool ModalWasWorked();
