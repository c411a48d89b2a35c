// The records answer's writer alone: 100,000 rows written into JSON text, for three shapes of
// row. NM_DRDOC's own (ASCII texts, integers, the employee code as a whole double), the same
// with accented names, and one of numbers that are not whole.
#include "appserver/JsonRowWriter.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using tarvel::appserver::JsonRowWriter;
using tarvel::appserver::Value;

constexpr int kRows = 100000;

std::vector<std::vector<Value>> relationRows(bool accented)
{
    std::vector<std::vector<Value>> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i)
        rows.push_back({std::string(accented ? "Núñez   " : "DEMO    "),
                        std::string("2020-03-02T08:15:00.000"), std::string("A"),
                        std::int64_t{1 + i % 3}, double(79845123 + i % 2500),
                        std::string("B-") + std::to_string(1000000 + i) + "  ",
                        std::int64_t{i % 40}});
    return rows;
}

std::vector<std::vector<Value>> fractionRows()
{
    std::vector<std::vector<Value>> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i)
        rows.push_back({1234.5 + i % 7, 0.25 * i, 3.14159 * i});
    return rows;
}

void writeAll(benchmark::State &state, const std::vector<std::vector<Value>> &rows)
{
    std::size_t bytes = 0;
    for (auto _ : state) {
        JsonRowWriter writer;
        writer.fields(nlohmann::json::array());
        for (const auto &row : rows)
            writer.row(row);
        const std::string answer = writer.takeAnswer();
        bytes = answer.size();
        benchmark::DoNotOptimize(answer.data());
    }
    state.counters["bytes"] = double(bytes);
}

void BM_RelationRows(benchmark::State &state)
{
    writeAll(state, relationRows(false));
}

void BM_AccentedRelationRows(benchmark::State &state)
{
    writeAll(state, relationRows(true));
}

void BM_FractionRows(benchmark::State &state)
{
    writeAll(state, fractionRows());
}

BENCHMARK(BM_RelationRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AccentedRelationRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FractionRows)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
