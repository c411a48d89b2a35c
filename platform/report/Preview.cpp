/*
 * Runs report work behind a progress window and then shows its pages, or writes them to a PDF in a
 * batch run. RunWithProgress hands the work a callback that refreshes the window, keeps events
 * going and answers whether to go on. PrepareReport ties the report's own progress event to that
 * callback for the length of one run.
 */
#include "platform/report/Preview.h"

#include "platform/app/Application.h"
#include "platform/report/BatchExport.h"
#include "platform/report/PdfExport.h"
#include "platform/report/PreviewForm.h"
#include "platform/report/Report.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QScopeGuard>

namespace {

int &progressDelay()
{
    static int delay = 500;
    return delay;
}

} // namespace

void SetProgressDelay(int milliseconds)
{
    progressDelay() = milliseconds;
}

bool RunWithProgress(QWidget *parent, const QString &title,
                     const std::function<bool(const std::function<bool(const QString &)> &)> &work,
                     bool showAtOnce)
{
    // A batch run has no window and no one to cancel, so the callback agrees to go on each time.
    if (Application().display() == TApplication::Display::Batch)
        return work([](const QString &) { return true; });
    QProgressDialog progress(parent);
    progress.setObjectName(QStringLiteral("frxProgress"));
    progress.setWindowTitle(title);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setCancelButtonText(QStringLiteral("Cancelar"));
    // An empty range gives a busy bar, as the total is not known beforehand.
    progress.setRange(0, 0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(progressDelay());
    QElapsedTimer running;
    running.start();
    // The window can only appear when the work reports: with a delay of 500, a report at 300 ms
    // leaves it hidden and one at 520 ms shows it.
    return work([&](const QString &state) {
        if (!progress.isVisible() && (showAtOnce || running.elapsed() >= progressDelay()))
            progress.show();
        progress.setLabelText(state);
        // Until the window is up and modal, the clerk's input waits: it must not move the
        // dataset that the work is walking.
        QCoreApplication::processEvents(progress.isVisible() ? QEventLoop::AllEvents
                                                             : QEventLoop::ExcludeUserInputEvents);
        return !progress.wasCanceled();
    });
}

bool PrepareReport(TReport &report)
{
    // A batch run that prints a banded report form instead has nothing for the preview.
    if (BatchExport::PrintReportForm())
        return false;
    const TReport::ProgressEvent previous = report.OnProgress;
    // The handler set below refers to locals of this call, so the earlier one must return on every
    // way out, exceptions included.
    const auto restore = qScopeGuard([&] { report.OnProgress = previous; });
    return RunWithProgress(
        QApplication::activeWindow(), QStringLiteral("Preparando el informe"),
        [&](const std::function<bool(const QString &)> &tell) {
            report.OnProgress = [&](int pages, int records) {
                // The earlier handler is asked first; if it refuses, the window is not updated and
                // the run is told to stop.
                return (!previous || previous(pages, records)) &&
                       tell(QStringLiteral("Página %1, %2 registros").arg(pages).arg(records));
            };
            return report.PrepareReport(true);
        });
}

void ShowPreparedReport(TReport &report, const TPdfExport &pdf, QWidget *parent)
{
    const QString target = BatchExport::Target();
    if (!target.isEmpty()) {
        pdf.Export(report.PreparedPages(), target);
        // Marked only after the export has returned, so an exception leaves the target unmarked.
        BatchExport::MarkWritten();
        return;
    }
    TfrxPreviewForm preview(report.PreparedPages(), pdf, parent);
    preview.exec();
}
