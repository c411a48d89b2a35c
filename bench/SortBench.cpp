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
        std::mt19937 random(1);
        for (int row = 0; row < kRows; ++row)
            rows.push_back(
                {double(10000000 + random() % 90000000), contract(row).toStdString(), "DEMO    "});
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

// The window's name columns: a million records over 20,000 employees, one in fifty records of
// an employee the company does not have. The names (Spanish, so ordered by collation) are those
// of the one server call a click makes, given here without a server: the sort alone.
constexpr int kEmployees = 20000;

TClientDataSet &namedRecords()
{
    static TClientDataSet *set = [] {
        auto *created = new TClientDataSet;
        new TFloatField(created, QStringLiteral("COD_EMPL"));
        new TStringField(created, QStringLiteral("NRO_CONT"), 12);
        auto *names = new TStringField(created, QStringLiteral("DtfNmbEmpleado"), 25, fkCalculated);
        auto *codes = new TStringField(created, QStringLiteral("DtfCodInte"), 6, fkCalculated);
        TField::TOrderTexts given;
        TField::TOrderTexts internal;
        given.KeyField = internal.KeyField = QStringLiteral("COD_EMPL");
        std::mt19937 random(2);
        for (int employee = 0; employee < kEmployees; ++employee) {
            const double code = 60000000 + employee;
            given.Texts.insert(code, QStringLiteral("%1 Peña %2")
                                         .arg(QLatin1String(random() % 2 ? "José" : "Ángel"))
                                         .arg(random() % 100000));
            internal.Texts.insert(code, QStringLiteral("B%1").arg(random() % 100000));
        }
        names->OnOrderTexts = [given] {
            return given;
        };
        codes->OnOrderTexts = [internal] {
            return internal;
        };
        const QList<TFieldDef> defs{{QStringLiteral("COD_EMPL"), ftFloat, 0, false, {}},
                                    {QStringLiteral("NRO_CONT"), ftString, 12, false, {}}};
        nlohmann::json rows = nlohmann::json::array();
        for (int row = 0; row < kRows; ++row) {
            const int employee = int(random() % (kEmployees + kEmployees / 50));
            rows.push_back({double(60000000 + employee), contract(row).toStdString()});
        }
        created->SetDataPacket(
            {{"fields", DataPacket::FieldDefsToJson(defs)}, {"rows", std::move(rows)}});
        return created;
    }();
    return *set;
}

void BM_SortByNames(benchmark::State &state, const char *field)
{
    TClientDataSet &set = namedRecords();
    bool descending = false;
    for (auto _ : state) {
        set.SortBy(QLatin1String(field), descending);
        descending = !descending;
    }
    state.counters["rows"] = kRows;
    state.counters["employees"] = kEmployees;
}
BENCHMARK_CAPTURE(BM_SortByNames, given, "DtfNmbEmpleado")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortByNames, internal, "DtfCodInte")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
