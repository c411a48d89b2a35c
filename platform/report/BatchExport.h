#pragma once

#include <QString>

// In batch runs the preview window is replaced by the preview's PDF export: while a target is
// set, showing a prepared report writes it to that file instead of opening the window.
namespace BatchExport {

// Sets the file that previews write to; an empty path shows the preview again.
void SetTarget(const QString &pdfPath);
QString Target();

// Whether a report was written to the target since it was set.
bool Written();
void MarkWritten();

} // namespace BatchExport
