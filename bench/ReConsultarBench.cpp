// The latency of one re-query of QryEmpleado (ReConsultar) in-process and over loopback HTTP,
// median and 99th percentile, against the bare indexed SELECT through the sqlite3 C API.
#include "bench/BenchModule.h"

#include "platform/app/Application.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QStandardPaths>

#include <httplib.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// Measures one re-query of an employee by several routes: a prepared SQLite statement, the module
// in-process, the module over HTTP, and a health request that shows the cost of HTTP alone. main
// fills gOptions before the benchmarks run, and they take the database file from it. Setup stays
// outside the timed loops; TLatencies collects the single durations and turns them into counters
// afterwards. Hits are counted along the way and compared with the iterations, so a run that
// missed a row or an answer is marked as an error.
TBenchOptions gOptions;

using Clock = std::chrono::steady_clock;

// Every call timed on its own, so that the percentiles are those of single calls.
class TLatencies
{
public:
    void Add(Clock::duration elapsed)
    {
        m_micros.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
    }
    void Report(benchmark::State &state)
    {
        if (m_micros.empty())
            return;
        // at() picks by rank, so the samples must be in rising order first.
        std::sort(m_micros.begin(), m_micros.end());
        state.counters["p50_us"] = at(0.50);
        state.counters["p99_us"] = at(0.99);
    }

private:
    // Nearest rank, rounded by the added 0.5: with 100 samples p99 gives 0.99 * 99 + 0.5 = 98.51,
    // so index 98. Needs at least one sample, as size() - 1 would wrap around on an empty vector;
    // Report returns before that.
    double at(double fraction) const
    {
        const auto index = std::size_t(fraction * double(m_micros.size() - 1) + 0.5);
        return m_micros[std::min(index, m_micros.size() - 1)];
    }
    std::vector<double> m_micros;
};

// The body shared by the in-process and HTTP benchmarks, so that they differ only in the module
// they pass in.
void reConsultar(benchmark::State &state, TBenchModule &module)
{
    const std::vector<double> employees = CompanyEmployees(gOptions.dbFile, TBenchModule::kCompany);
    if (employees.empty()) {
        state.SkipWithError("the company has no employees");
        return;
    }
    for (int i = 0; i < 200; ++i) // warm the caches on both sides
        module.ReConsultarEmployee(employees[std::size_t(i) % employees.size()]);
    TLatencies latencies;
    std::size_t next = 0;
    int found = 0;
    for (auto _ : state) {
        // Walks through the employees and wraps around at the end, so one key is not asked for
        // over and over.
        const double employee = employees[next++ % employees.size()];
        const auto start = Clock::now();
        found += module.ReConsultarEmployee(employee);
        latencies.Add(Clock::now() - start);
    }
    latencies.Report(state);
    if (found != int(state.iterations()))
        state.SkipWithError("an employee of the company was not found");
}

void BM_ReConsultarInProcess(benchmark::State &state)
{
    TBenchModule module(QStringLiteral("sqlite:") + gOptions.dbFile, gOptions.password);
    reConsultar(state, module);
}

void BM_ReConsultarHttp(benchmark::State &state)
{
    // Declared before the module, so the server is destroyed after its client.
    TBenchHttpServer server(gOptions.dbFile);
    TBenchModule module(server.Address(), gOptions.password);
    reConsultar(state, module);
}

// The floor of a call over HTTP: GET /v1/health on a kept-alive connection of the same client
// library, no session, no database.
void BM_HttpRoundTrip(benchmark::State &state)
{
    TBenchHttpServer server(gOptions.dbFile);
    httplib::Client client(server.Address().toStdString());
    client.set_keep_alive(true);
    // Without this, Nagle's algorithm could hold back small writes and add its delay to the
    // figure.
    client.set_tcp_nodelay(true);
    TLatencies latencies;
    int answered = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto result = client.Get("/v1/health");
        latencies.Add(Clock::now() - start);
        // result is false when no response came, so the status is read only from a real one.
        answered += result && result->status == 200;
    }
    latencies.Report(state);
    if (answered != int(state.iterations()))
        state.SkipWithError("the server did not answer");
}

// The same indexed SELECT through a prepared statement: bind, step, read the four columns.
void BM_BareIndexedSelect(benchmark::State &state)
{
    const std::vector<double> employees = CompanyEmployees(gOptions.dbFile, TBenchModule::kCompany);
    sqlite3 *db = nullptr;
    sqlite3_open_v2(gOptions.dbFile.toLocal8Bit().constData(), &db,
                    SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db,
                       "select cod_empl, nom_empl, ape_empl, cod_inte\r\nfrom bi_emple\r\n"
                       "where cod_empr = ? and\r\n           cod_empl = ?\r\n",
                       -1, &statement, nullptr);
    TLatencies latencies;
    std::size_t next = 0;
    int found = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        // SQLite refuses to bind to a statement that has been stepped and not reset; on the first
        // pass the reset does nothing.
        sqlite3_reset(statement);
        sqlite3_bind_int(statement, 1, TBenchModule::kCompany);
        sqlite3_bind_double(statement, 2, employees[next++ % employees.size()]);
        // Stepping on until no row is left includes the end of the index scan in the time.
        while (sqlite3_step(statement) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_double(statement, 0));
            for (int i = 1; i < 4; ++i)
                benchmark::DoNotOptimize(sqlite3_column_text(statement, i));
            ++found;
        }
        latencies.Add(Clock::now() - start);
    }
    latencies.Report(state);
    // The statement goes first: sqlite3_close refuses to close a connection that still has one
    // open.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    if (found != int(state.iterations()))
        state.SkipWithError("an employee of the company was not found");
}

} // namespace

BENCHMARK(BM_BareIndexedSelect)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_ReConsultarInProcess)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_ReConsultarHttp)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_HttpRoundTrip)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

int main(int argc, char **argv)
{
    // Points Qt's standard paths at test locations, away from the user's own settings and data.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    Application().SetDisplay(TApplication::Display::Batch);
    gOptions = TakeBenchOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
