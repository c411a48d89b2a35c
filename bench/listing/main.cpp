// The listing from the print command to the finished PDF, or the banded report RptNmDrdoc over
// the same records (--report, as tarvel --print-report prints it), or a floor: the same
// prepared pages drawn with QPainter on QPdfWriter alone, read from a saved file (no data
// access). One run per process, so that the peak memory is the run's own. Prints "name value"
// lines for bench/listing.sh.
#include "bench/window/WindowDriver.h"
#include "data/DNmDrdoc.h"
#include "host/TarvelCtrl/Transport.h"
#include "platform/app/Application.h"
#include "platform/report/BatchExport.h"
#include "platform/report/ListingFile.h"
#include "platform/report/QuickRep.h"
#include "platform/report/Report.h"
#include "platform/report/ReportRenderer.h"
#include "reports/RNmDrdoc.h"
#include "window/UNmDrdoc.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QPdfWriter>
#include <QToolButton>

#include <cstdio>
#include <exception>

namespace {

long peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

void print(const char *name, double value)
{
    std::printf("%s %.6g\n", name, value);
}

// The print command as the clerk gives it, its preview replaced by the PDF export, or by the
// banded report's.
int listing(const QString &server, const QString &password, const QString &out,
            const QString &pagesFile, bool report)
{
    TWindowDriver driver;
    driver.Load(server, password);
    BatchExport::SetTarget(out);
    if (report)
        BatchExport::SetReportForm(QStringLiteral("RptNmDrdoc"));
    TTransportTally::SetEnabled(true);
    TTransportTally::Take();
    QElapsedTimer clock;
    clock.start();
    driver.Window()->spbReporte->click();
    const double seconds = clock.nsecsElapsed() / 1e9;
    const TTransportTally::Entries calls = TTransportTally::Take();
    const QStringList shown = Application().TakeShownMessages();
    if (!BatchExport::Written() || !shown.isEmpty()) {
        std::fprintf(stderr, "the listing was not written: %s\n", qPrintable(shown.join('\n')));
        return 1;
    }
    std::uint64_t total = 0, employees = 0;
    for (const auto &[path, entry] : calls) {
        total += entry.calls;
        if (path.find("DtsPEmpleado") != std::string::npos)
            employees += entry.calls;
    }
    const TPreparedReport &pages = report ? RptNmDrdoc()->QCKReporte->PreparedPages()
                                          : DtmNmDrdoc()->frxRNmDrdoc->PreparedPages();
    print("seconds", seconds);
    print("pages", pages.pageCount());
    print("server_calls", double(total));
    print("employee_calls", double(employees));
    print("peak_kib", double(peakKiB()));
    if (!pagesFile.isEmpty())
        ListingFile::save(pages, pagesFile);
    return 0;
}

int floor(const QString &pagesFile, const QString &out)
{
    const TPreparedReport pages = ListingFile::load(pagesFile);
    QElapsedTimer clock;
    clock.start();
    {
        QPdfWriter writer(out);
        writer.setResolution(1200);
        ReportRenderer::renderPages(writer, pages);
    }
    print("seconds", clock.nsecsElapsed() / 1e9);
    print("pages", pages.pageCount());
    print("peak_kib", double(peakKiB()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    UseOffscreenUnlessSet();
    QApplication app(argc, argv);
    PrepareBenchProcess();
    QCommandLineParser parser;
    parser.addOptions(
        {{"server", "sqlite:FILE or HOST:PORT", "server"},
         {"out", "the PDF to write", "pdf"},
         {"pages", "the prepared pages: written after a listing, read by --floor", "file"},
         {"report", "the banded report RptNmDrdoc instead of the listing"},
         {"floor", "draw the saved pages alone"}});
    parser.process(app);
    try {
        if (parser.isSet(QStringLiteral("floor")))
            return floor(parser.value(QStringLiteral("pages")),
                         parser.value(QStringLiteral("out")));
        return listing(parser.value(QStringLiteral("server")),
                       qEnvironmentVariable("TARVEL_PASSWORD"), parser.value(QStringLiteral("out")),
                       parser.value(QStringLiteral("pages")),
                       parser.isSet(QStringLiteral("report")));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "listing-bench: %s\n", e.what());
        return 1;
    }
}
