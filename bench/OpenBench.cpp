// Opening the 100,000-row relation with the data module's events attached, in-process and over
// loopback HTTP, against the same SELECT in the sqlite3 shell and through the bare C API.
#include "bench/BenchModule.h"

#include "host/TarvelCtrl/SClientDataSet.h"
#include "platform/app/Application.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QStandardPaths>

#include <sqlite3.h>

#include <chrono>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace {

constexpr const char *kRelationSelect = "SELECT * FROM NM_DRDOC";

// Benchmark functions receive only their State, so main fills this in before it runs them.
TBenchOptions gOptions;

using Clock = std::chrono::steady_clock;

void openRelation(benchmark::State &state, TBenchModule &module)
{
    // CalcCount is taken as a running total: going from 40 to 100 over 3 iterations gives 20 calcs
    // per open.
    const quint64 calcsBefore = module.Relation().CalcCount();
    int rows = 0;
    for (auto _ : state) {
        // Closed before the clock starts, so that dropping the previous iteration's records isn't
        // counted; the Close inside OpenRelation then has nothing left to drop.
        module.Relation().Close();
        const auto start = Clock::now();
        rows = module.OpenRelation();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["rows"] = rows;
    state.counters["calcs_per_open"] =
        double(module.Relation().CalcCount() - calcsBefore) / double(state.iterations());
    if (rows == 0)
        state.SkipWithError("the relation is empty: make the database with bench/make-db.sh");
}

void BM_OpenRelationInProcess(benchmark::State &state)
{
    TBenchModule module(QStringLiteral("sqlite:") + gOptions.dbFile, gOptions.password);
    openRelation(state, module);
}

void BM_OpenRelationHttp(benchmark::State &state)
{
    // Declared before the module and so destroyed after it: the server is still running while the
    // module and its connection go away.
    TBenchHttpServer server(gOptions.dbFile);
    TBenchModule module(server.Address(), gOptions.password);
    openRelation(state, module);
}

// The whole shell program, as a user would time it: start, read every row, print it.
void BM_Sqlite3Shell(benchmark::State &state)
{
    // args keeps a pointer into this string, so it has to live as long as the loop.
    const std::string file = gOptions.dbFile.toStdString();
    char *const args[] = {const_cast<char *>("sqlite3"), const_cast<char *>("-readonly"),
                          const_cast<char *>(file.c_str()), const_cast<char *>(kRelationSelect),
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The shell still formats its rows, but no terminal or pipe slows the figure.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        const auto start = Clock::now();
        pid_t child = 0;
        if (posix_spawnp(&child, "sqlite3", &actions, nullptr, args, environ) != 0) {
            state.SkipWithError("cannot run sqlite3 (package sqlite3)");
            break;
        }
        int status = 0;
        waitpid(child, &status, 0);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("sqlite3 failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

// The floor: every column of every row read through a prepared statement, nothing kept.
void BM_SqliteStepAllRows(benchmark::State &state)
{
    sqlite3 *db = nullptr;
    // Opening and preparing stay outside the timed part. NOMUTEX drops the connection's own
    // locking, which requires that only one thread at a time uses the handle.
    sqlite3_open_v2(gOptions.dbFile.toLocal8Bit().constData(), &db,
                    SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, kRelationSelect, -1, &statement, nullptr);
    const int columns = sqlite3_column_count(statement);
    int rows = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        rows = 0;
        // Rewinds the statement so that each iteration starts at the first row again.
        sqlite3_reset(statement);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int i = 0; i < columns; ++i) {
                // Text is read as text and everything else as a double, so a NULL reads as 0.0;
                // DoNotOptimize keeps the compiler from dropping reads whose results go unused.
                if (sqlite3_column_type(statement, i) == SQLITE_TEXT)
                    benchmark::DoNotOptimize(sqlite3_column_text(statement, i));
                else
                    benchmark::DoNotOptimize(sqlite3_column_double(statement, i));
            }
            ++rows;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["rows"] = rows;
    // sqlite3_close refuses a connection that still has an open statement, so the statement goes
    // first.
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

} // namespace

// With manual time the library counts only what SetIterationTime was given, and it picks the
// number of iterations so that these times reach about two seconds.
BENCHMARK(BM_Sqlite3Shell)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SqliteStepAllRows)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OpenRelationInProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OpenRelationHttp)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char **argv)
{
    // Test mode moves Qt's standard writable locations away from the user's own, so it is set
    // before anything looks one up.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    Application().SetDisplay(TApplication::Display::Batch);
    // --db has to be taken out first: ReportUnrecognizedArguments would otherwise report it and
    // end the program with status 1.
    gOptions = TakeBenchOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
