// The server's statement check (checkClientStatement) and parameter planning on the texts of
// bench/text-checks.sh and a clerk's listing, both engines, in-process: the cost of reading a
// client's text before any back end sees it.
//
//   StatementCheckBench [--benchmark_repetitions=5 --benchmark_report_aggregates_only=true]
#include "appserver/Errors.h"
#include "appserver/SqlText.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace tarvel::appserver;

namespace {

std::string nestedConcatenation(int depth)
{
    std::string text = "SELECT NOM_CADO AS a FROM NM_DCADO";
    for (int i = 0; i < depth; ++i)
        text = "SELECT a || a AS a FROM (" + text + ") s";
    return text;
}

std::string longSum(int terms)
{
    std::string text = "SELECT 1";
    for (int i = 0; i < terms; ++i)
        text += "+1";
    return text;
}

std::string manyParameters(int count)
{
    std::string text = "SELECT COD_EMPL FROM NM_DRDOC WHERE COD_EMPL IN (:p0";
    for (int i = 1; i < count; ++i)
        text += ", :p" + std::to_string(i);
    return text + ")";
}

const std::string kListing =
    "SELECT NM_DRDOC.* FROM NM_DRDOC WHERE (NM_DRDOC.COD_CADO = 'ADM' OR NM_DRDOC.COD_EMPL "
    "LIKE 'A%')\r\nAND NM_DRDOC.COD_EMPR = 1\r\nORDER BY NM_DRDOC.COD_CADO, NM_DRDOC.COD_EMPL, "
    "NM_DRDOC.NRO_CONT";

void check(benchmark::State &state, const std::string &text, Dialect dialect)
{
    for (auto _ : state) {
        try {
            checkClientStatement(text, dialect);
        } catch (const RequestError &error) {
            benchmark::DoNotOptimize(error.status());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void plan(benchmark::State &state, const std::string &text, Dialect dialect)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(planParameters(text, dialect));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

const std::string kNested = nestedConcatenation(27);
const std::string kSum = longSum(100000);
const std::string kParameters = manyParameters(10000);

BENCHMARK_CAPTURE(check, listing_sqlite, kListing, Dialect::Sqlite);
BENCHMARK_CAPTURE(check, listing_postgres, kListing, Dialect::Postgres);
BENCHMARK_CAPTURE(check, nested27_postgres, kNested, Dialect::Postgres);
BENCHMARK_CAPTURE(check, sum100k_sqlite, kSum, Dialect::Sqlite);
BENCHMARK_CAPTURE(check, sum100k_postgres, kSum, Dialect::Postgres);
BENCHMARK_CAPTURE(check, params10k_postgres, kParameters, Dialect::Postgres);
BENCHMARK_CAPTURE(plan, params10k_sqlite, kParameters, Dialect::Sqlite);

} // namespace

BENCHMARK_MAIN();
