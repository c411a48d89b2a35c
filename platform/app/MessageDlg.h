#pragma once

#include "TarvelPlatformExport.h"

#include <QMessageBox>
#include <QString>

// Every message box of the system goes through here, so that a test can answer it instead of a
// user. With the test display and no answer queued, the box counts as unexpected: it is recorded
// with the exception display's messages and answered with the default button.
TARVEL_PLATFORM_EXPORT QMessageBox::StandardButton
MessageDlg(const QString &text, QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
           QMessageBox::StandardButton defaultButton);

// A plain information box with an OK button.
TARVEL_PLATFORM_EXPORT void ShowMessage(const QString &text);

// The box behind the on-screen exception display.
TARVEL_PLATFORM_EXPORT void ShowErrorBox(const QString &text);

// Test answers, used first-in first-out; each records the text of the box it answered.
TARVEL_PLATFORM_EXPORT void QueueMessageAnswer(QMessageBox::StandardButton answer);
TARVEL_PLATFORM_EXPORT QStringList TakeAnsweredMessages();
