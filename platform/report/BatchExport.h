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

// A batch run may print a banded report form instead (tarvel --print-report): while its object
// name is set, the print command's listing is not prepared; the form's report is, over the
// same records, and written to the target in the format its extension names. Set after the
// target, which clears it.
void SetReportForm(const QString &formName);
QString ReportForm();
// Prints the named form's report to the target; false when no form is named. Raises Exception
// when the form or its report is missing or the file cannot be written.
bool PrintReportForm();
// Whether the form's report had no records to print, so that no file was written.
bool NothingToPrint();

} // namespace BatchExport
