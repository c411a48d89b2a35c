// A million records as an answer brings them (in the dataset's compact store, not as records
// added here): a column title's order, and a search for a key that the last record holds.
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataPacket.h"
#include "platform/data/Field.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <random>

namespace {

// Times TClientDataSet on a million records: a search for the last contract number, and sorting by
// a numeric and by a text column. records() builds the set on first use through a data packet, and
// the benchmarks share that one instance, so an order set by one is still there for the next. The
// search is registered first and thus meets the records as they were loaded.
constexpr int kRows = 1000000;

QString contract(int row)
{
    // Row 0 gives "C-0000000", padded with blanks to the 12 characters that NRO_CONT is defined
    // with.
    return QStringLiteral("C-%1").arg(row, 7, 10, QLatin1Char('0')).leftJustified(12);
}

TClientDataSet &records()
{
    static TClientDataSet *set = [] {
        auto *created = new TClientDataSet;
        const QList<TFieldDef> defs{{QStringLiteral("COD_EMPL"), ftFloat, 0, false, {}},
                                    {QStringLiteral("NRO_CONT"), ftString, 12, false, {}},
                                    {QStringLiteral("ACT_USUA"), ftString, 8, false, {}}};
        nlohmann::json rows = nlohmann::json::array();
        // The fixed seed gives the same codes on each run, so results can be compared. They lie
        // between 10000000 and 99999999 and may repeat.
        std::mt19937 random(1);
        for (int row = 0; row < kRows; ++row)
            rows.push_back({double(10000000 + random() % 90000000), contract(row).toStdString(),
                            "DEMO    "});
        created->SetDataPacket(
            {{"fields", DataPacket::FieldDefsToJson(defs)}, {"rows", std::move(rows)}});
        return created;
    }();
    return *set;
}

void BM_LocateLastKey(benchmark::State &state)
{
    TClientDataSet &set = records();
    const QString wanted = contract(kRows - 1);
    for (auto _ : state) {
        // Moves the cursor off the record that the previous search found.
        set.First();
        if (!set.Locate(QStringLiteral("NRO_CONT"), wanted))
            state.SkipWithError("not found");
    }
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_LocateLastKey)->Unit(benchmark::kMillisecond);

void BM_SortBy(benchmark::State &state, const char *field)
{
    TClientDataSet &set = records();
    bool descending = false;
    for (auto _ : state) {
        set.SortBy(QLatin1String(field), descending);
        // Turning the direction around keeps a pass from being asked for the order it already has;
        // the reported time averages both directions.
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
