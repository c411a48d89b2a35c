#pragma once

#include "TarvelPlatformExport.h"

#include <QString>

// In batch runs the preview window is replaced by the preview's PDF export: while a target is
// set, showing a prepared report writes it to that file instead of opening the window.
namespace BatchExport {

// Sets the file that previews write to; an empty path shows the preview again.
TARVEL_PLATFORM_EXPORT void SetTarget(const QString &pdfPath);
TARVEL_PLATFORM_EXPORT QString Target();

// Whether a report was written to the target since it was set.
TARVEL_PLATFORM_EXPORT bool Written();
TARVEL_PLATFORM_EXPORT void MarkWritten();

// A batch run may print a banded report form instead (tarvel --print-report): while its object
// name is set, the print command's listing is not prepared; the form's report is, over the
// same records, and written to the target in the format its extension names. Set after the
// target, which clears it.
TARVEL_PLATFORM_EXPORT void SetReportForm(const QString &formName);
TARVEL_PLATFORM_EXPORT QString ReportForm();
// Prints the named form's report to the target; false when no form is named. Raises Exception
// when the form or its report is missing or the file cannot be written.
TARVEL_PLATFORM_EXPORT bool PrintReportForm();
// Whether the form's report had no records to print, so that no file was written.
TARVEL_PLATFORM_EXPORT bool NothingToPrint();

} // namespace BatchExport
