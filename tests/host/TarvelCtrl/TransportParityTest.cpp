// The embedded server hands rows to the dataset without JSON; over HTTP they travel as JSON.
// Both ways must give the dataset the same fields and the same values.
#include "ServerFixture.h"

#include "platform/data/Field.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct Opened
{
    QList<TFieldDef> definitions;
    nlohmann::json packet;
};

Opened open(SDCOMConnection *connection, const char *provider, const QString &statement)
{
    SClientDataSet dataSet;
    dataSet.SetRemoteServer(connection);
    dataSet.SetProviderName(QLatin1String(provider));
    dataSet.SQL() = QStringList{statement};
    dataSet.Open();
    QList<TFieldDef> definitions;
    for (const TField *field : dataSet.Fields())
        definitions.append({field->FieldName(), field->DataType(), field->Size(), field->Required(),
                            field->ProviderFlags()});
    return {definitions, dataSet.DataPacket()};
}

// Runs check once per transport, on a DtsPTemporal dataset of a fresh server.
void onBothTransports(const std::function<void(Transport, SClientDataSet &)> &check)
{
    for (const Transport transport : {Transport::InProcess, Transport::Http}) {
        SCOPED_TRACE(transport == Transport::Http ? "http" : "in-process");
        ServerFixture fixture(transport);
        auto connection = fixture.connect();
        SClientDataSet dataSet;
        dataSet.SetRemoteServer(connection.get());
        dataSet.SetProviderName(QStringLiteral("DtsPTemporal"));
        check(transport, dataSet);
    }
}

TEST(TransportParity, InProcessAndHttpGiveTheSameFieldsAndValues)
{
    ServerFixture embedded(Transport::InProcess);
    ServerFixture remote(Transport::Http);
    auto inProcess = embedded.connect();
    auto http = remote.connect();
    const std::pair<const char *, QString> statements[] = {
        {"DtsPNmDrdoc", QStringLiteral("SELECT * FROM NM_DRDOC")},
        {"DtsPTemporal", QStringLiteral("SELECT * FROM BI_EMPLE ORDER BY COD_EMPR, COD_EMPL")},
        {"DtsPTemporal", QStringLiteral("SELECT * FROM GN_EMPRE")},
        // Expression columns take their type from their values.
        {"DtsPTemporal", QStringLiteral("SELECT COD_EMPL * 2 AS DOBLE, UPPER(NOM_EMPL) AS NOMBRE, "
                                        "COUNT(*) AS CUANTOS, NULL AS NADA FROM BI_EMPLE "
                                        "GROUP BY COD_EMPL, NOM_EMPL ORDER BY COD_EMPL")},
        // Long enough to come over HTTP in chunks, read as they arrive.
        {"DtsPTemporal", QStringLiteral("SELECT a.NRO_CONT, b.COD_EMPL, a.ACT_HORA, b.COD_CADO "
                                        "FROM NM_DRDOC a, NM_DRDOC b")},
    };
    for (const auto &[provider, statement] : statements) {
        const Opened a = open(inProcess.get(), provider, statement);
        const Opened b = open(http.get(), provider, statement);
        ASSERT_EQ(a.definitions.size(), b.definitions.size()) << statement.toStdString();
        for (int i = 0; i < a.definitions.size(); ++i) {
            EXPECT_EQ(a.definitions[i].name, b.definitions[i].name);
            EXPECT_EQ(a.definitions[i].dataType, b.definitions[i].dataType)
                << a.definitions[i].name.toStdString();
            EXPECT_EQ(a.definitions[i].size, b.definitions[i].size);
            EXPECT_EQ(a.definitions[i].required, b.definitions[i].required);
            EXPECT_EQ(a.definitions[i].providerFlags, b.definitions[i].providerFlags);
        }
        EXPECT_FALSE(a.packet.at("rows").empty()) << statement.toStdString();
        EXPECT_EQ(a.packet, b.packet) << statement.toStdString();
    }
}

// A value the dataset refuses in the middle of the rows: the open fails with the field's own
// message, the dataset stays closed, and the connection serves the next open.
TEST(TransportParity, RefusedValueMidStreamLeavesTheDataSetClosed)
{
    const QString refused =
        QStringLiteral("SELECT X FROM (SELECT COD_EMPR AS X, 0 AS K FROM BI_EMPLE UNION ALL "
                       "SELECT 70000, 1) ORDER BY K");
    QString messages[2];
    onBothTransports([&](Transport transport, SClientDataSet &dataSet) {
        new TSmallintField(&dataSet, QStringLiteral("X"));
        dataSet.SQL() = QStringList{refused};
        try {
            dataSet.Open();
            ADD_FAILURE() << "the refused value was loaded";
        } catch (const Exception &e) {
            messages[transport == Transport::Http ? 1 : 0] = e.Message();
        }
        EXPECT_FALSE(dataSet.Active());
        EXPECT_EQ(dataSet.RecordCount(), 0);

        dataSet.SQL() = QStringList{QStringLiteral("SELECT COD_EMPR AS X FROM GN_EMPRE")};
        dataSet.Open();
        EXPECT_GT(dataSet.RecordCount(), 0);
    });
    EXPECT_TRUE(messages[0].contains(QStringLiteral("70000"))) << messages[0].toStdString();
    EXPECT_EQ(messages[0], messages[1]);
}

// The field list of the last open is kept for the next one; a statement with other columns
// must still get its own fields.
TEST(TransportParity, ReopenWithOtherColumnsGetsTheirFields)
{
    onBothTransports([](Transport, SClientDataSet &dataSet) {
        const QStringList statements[] = {
            {QStringLiteral("SELECT COD_EMPR FROM GN_EMPRE")},
            {QStringLiteral("SELECT COD_EMPR FROM GN_EMPRE")},
            {QStringLiteral("SELECT NOM_EMPR, COD_EMPR FROM GN_EMPRE")},
            {QStringLiteral("SELECT COD_EMPR FROM GN_EMPRE")},
        };
        const int fieldCounts[] = {1, 1, 2, 1};
        for (int i = 0; i < 4; ++i) {
            dataSet.Close();
            dataSet.SQL() = statements[i];
            dataSet.Open();
            ASSERT_EQ(dataSet.Fields().size(), fieldCounts[i]) << i;
            EXPECT_EQ(dataSet.Fields().last()->FieldName(), QStringLiteral("COD_EMPR"));
            EXPECT_EQ(dataSet.Fields().first()->DataType(), i == 2 ? ftString : ftSmallint);
        }
    });
}

} // namespace
