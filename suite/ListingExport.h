#pragma once

#include <QString>

class QWidget;

// Runs the window's print command with the preview replaced by its PDF export to path; the
// export writes the whole file or leaves none. Returns why the listing was not written (the
// command's own failure has gone to the exception display); empty when it was.
QString PrintListingTo(QWidget *window, const QString &path);

// The exit status and message of tarvel --print-report.
struct ReportPrintOutcome
{
    int status = 0;  // 0 written, 2 no records, 1 any other failure
    QString message; // empty when written
};

// Runs the window's print command with the banded report form RptNmDrdoc printed instead of
// the listing, over the same records, to path in the format its extension names (PDF, text,
// HTML, CSV), whole or not at all. With no records no file is written.
ReportPrintOutcome PrintReportTo(QWidget *window, const QString &path);
