// Local date-times of a packet, read under a zone with daylight-saving time (the test runs with
// TZ=Europe/Madrid: +01:00 in winter, +02:00 from 2026-03-29 02:00 to 2026-10-25 03:00).
#include "DataSetFixture.h"

#include "platform/data/DataPacket.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

struct Case
{
    const char *wire;
    int offsetSeconds;
};

constexpr int kWinter = 3600;
constexpr int kSummer = 7200;

// In time order, as rows mostly come: the readers keep the last day and hour.
const Case kCases[] = {
    {"2026-03-28T23:59:59.999", kWinter}, // midnight: the day changes, the offset not
    {"2026-03-29T00:00:00.000", kWinter},
    {"2026-03-29T01:59:59.000", kWinter}, // the last winter second
    {"2026-03-29T03:00:00.000", kSummer}, // 02:00 became 03:00
    {"2026-03-29T03:30:00.000", kSummer},
    {"2026-06-30T23:59:59.000", kSummer},
    {"2026-07-01T00:00:00.000", kSummer},
    {"2026-10-25T01:59:59.000", kSummer},
    {"2026-10-25T03:00:00.000", kWinter}, // 03:00 became 02:00 again
    {"2026-10-25T23:59:59.000", kWinter},
    {"2026-10-26T00:00:00.000", kWinter},
};

void useZone(const char *zone)
{
    ::setenv("TZ", zone, 1);
    ::tzset();
}

nlohmann::json rowsAt(const Case (&cases)[std::size(kCases)])
{
    nlohmann::json rows = nlohmann::json::array();
    int employee = 0;
    for (const Case &c : cases) {
        nlohmann::json row = RecordDataSet::row(1, ++employee, "C-1", 1);
        row[1] = c.wire;
        rows.push_back(row);
    }
    return rows;
}

// Each record's ACT_HORA against the case's local time and offset.
void expectRead(RecordDataSet &records, int fixedOffset = -1)
{
    ASSERT_EQ(records.dataSet->RecordCount(), int(std::size(kCases)));
    records.dataSet->First();
    for (const Case &c : kCases) {
        const QDateTime read = records.actHora->AsDateTime();
        const QString wire = QString::fromLatin1(c.wire);
        const int offset = fixedOffset >= 0 ? fixedOffset : c.offsetSeconds;
        const QDateTime local = QDateTime::fromString(wire, Qt::ISODateWithMs);
        EXPECT_EQ(read.date(), local.date()) << c.wire;
        EXPECT_EQ(read.time(), local.time()) << c.wire;
        EXPECT_EQ(read.offsetFromUtc(), offset) << c.wire;
        const QDateTime utc(local.date(), local.time(), Qt::UTC);
        EXPECT_EQ(read.toMSecsSinceEpoch(), utc.toMSecsSinceEpoch() - qint64(offset) * 1000)
            << c.wire;
        records.dataSet->Next();
    }
}

TEST(WireDateTime, ReadsEachSideOfTheChangesAndMidnight)
{
    useZone("Europe/Madrid");
    RecordDataSet records;
    records.open(rowsAt(kCases));
    expectRead(records);
}

TEST(WireDateTime, APacketReadsTheZoneAsItIsThen)
{
    useZone("UTC");
    {
        RecordDataSet records;
        records.open(rowsAt(kCases));
        expectRead(records, 0);
    }
    useZone("Europe/Madrid");
    RecordDataSet records;
    records.open(rowsAt(kCases));
    expectRead(records);
}

TEST(WireDateTime, OneValueOutsideAPacket)
{
    useZone("Europe/Madrid");
    for (const Case &c : kCases)
        EXPECT_EQ(DataPacket::DateTimeFromWire(c.wire).offsetFromUtc(), c.offsetSeconds) << c.wire;
}

} // namespace
