// One first open of the relation in a fresh process, then its close, each timed: the sample that
// bench/run.sh takes several times, each in a new process, so that no warm heap or cached state
// of an earlier open flatters the figure.
//
//   OpenOnce --db FILE                  in-process (the embedded server on the file)
//   OpenOnce --db FILE --server H:P     over HTTP to a running tarvel-appserver
//   OpenOnce --db FILE --bare           the floor: every column of every row read through a
//                                       prepared statement of the sqlite3 C API, nothing kept
//
// Prints "rows N", "first_ms" (the open returned: the first records are in, those a grid shows
// computed), "open_ms" (every record in), "close_ms" and the resident memory (KiB).
#include "bench/BenchModule.h"

#include "host/TarvelCtrl/SClientDataSet.h"
#include "platform/app/Application.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// From opening the file to the last row, as a program of its own would.
int bareLoop(const QString &dbFile)
{
    const auto start = Clock::now();
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(dbFile.toLocal8Bit().constData(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(dbFile));
        return 1;
    }
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM NM_DRDOC", -1, &statement, nullptr);
    const int columns = sqlite3_column_count(statement);
    int rows = 0;
    volatile const void *sink = nullptr;
    volatile double number = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int i = 0; i < columns; ++i) {
            if (sqlite3_column_type(statement, i) == SQLITE_TEXT)
                sink = sqlite3_column_text(statement, i);
            else
                number = sqlite3_column_double(statement, i);
        }
        ++rows;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    (void)sink;
    (void)number;
    std::printf("rows %d\nopen_ms %.2f\n", rows, msSince(start));
    return rows > 0 ? 0 : 1;
}

// The value after a flag, empty when the flag is missing.
QString flagValue(int argc, char **argv, const char *flag)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], flag) == 0)
            return QString::fromLocal8Bit(argv[i + 1]);
    return {};
}

bool hasFlag(int argc, char **argv, const char *flag)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], flag) == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    Application().SetDisplay(TApplication::Display::Batch);
    const QString server = flagValue(argc, argv, "--server");
    const bool bare = hasFlag(argc, argv, "--bare");
    const TBenchOptions options = TakeBenchOptions(argc, argv);
    if (bare)
        return bareLoop(options.dbFile);
    try {
        TBenchModule module(server.isEmpty() ? QStringLiteral("sqlite:") + options.dbFile : server,
                            options.password);
        std::printf("rss_before_open_kib %ld\n", ResidentKiB());
        SClientDataSet &relation = module.Relation();
        relation.Close();
        relation.SetBufferCount(TBenchModule::kGridRows);
        const auto opening = Clock::now();
        relation.Open();
        const double firstMs = msSince(opening);
        const int rows = relation.RecordCount();
        const double openMs = msSince(opening);
        const long openRss = ResidentKiB();
        const auto closing = Clock::now();
        relation.Close();
        std::printf("rows %d\nfirst_ms %.2f\nopen_ms %.2f\nclose_ms %.2f\nrss_open_kib %ld\n", rows,
                    firstMs, openMs, msSince(closing), openRss);
        return rows > 0 ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return 1;
}
