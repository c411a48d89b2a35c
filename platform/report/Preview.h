#pragma once

#include "TarvelPlatformExport.h"

#include <QString>

#include <functional>

class QWidget;
class TPdfExport;
class TReport;

// Showing a report as its owner's show operation does: prepare the pages, then the preview.

// Prepares the pages with the progress window (application-modal, with a cancel button) once
// the work takes longer than a moment; none in a batch run. Returns false when the clerk
// cancelled: the pages are discarded and the datasets put back. In a batch run that prints a
// banded report form instead (BatchExport.h), that form's report is printed and false returned.
TARVEL_PLATFORM_EXPORT bool PrepareReport(TReport &report);

// Shows the prepared pages in the preview window, modal over parent. In a batch run with an
// export target (BatchExport.h) the pages are written to that PDF instead.
TARVEL_PLATFORM_EXPORT void ShowPreparedReport(TReport &report, const TPdfExport &pdf,
                                               QWidget *parent = nullptr);

// Runs work with the progress window; work reports with the callback, which answers false once
// the clerk has cancelled. Work that cannot report as it goes shows the window at once.
TARVEL_PLATFORM_EXPORT bool
RunWithProgress(QWidget *parent, const QString &title,
                const std::function<bool(const std::function<bool(const QString &)> &)> &work,
                bool showAtOnce = false);

// How long work runs before the progress window shows, in milliseconds (tests set 0).
TARVEL_PLATFORM_EXPORT void SetProgressDelay(int milliseconds);
