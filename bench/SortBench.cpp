// A column title's click at scale: ordering a million records by a field, as the grid does.
#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr int kRows = 1000000;

// A million records: an identification like the suite's and a contract code.
TClientDataSet &records()
{
    static TClientDataSet *set = [] {
        auto *created = new TClientDataSet;
        new TFloatField(created, QStringLiteral("COD_EMPL"));
        new TStringField(created, QStringLiteral("NRO_CONT"), 12);
        created->CreateDataSet();
        created->DisableControls();
        std::mt19937 random(1);
        for (int i = 0; i < kRows; ++i)
            created->AppendRecord(
                {double(10000000 + random() % 90000000),
                 QStringLiteral("C-%1").arg(random() % 1000000, 6, 10, QLatin1Char('0'))});
        created->EnableControls();
        return created;
    }();
    return *set;
}

void BM_SortBy(benchmark::State &state, const char *field)
{
    TClientDataSet &set = records();
    bool descending = false;
    for (auto _ : state) {
        set.SortBy(QLatin1String(field), descending);
        descending = !descending;
    }
    state.counters["rows"] = kRows;
}

BENCHMARK_CAPTURE(BM_SortBy, identification, "COD_EMPL")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortBy, contract, "NRO_CONT")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
