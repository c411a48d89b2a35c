// The embedded server hands rows to the dataset without JSON; over HTTP they travel as JSON.
// Both ways must give the dataset the same fields and the same values.
#include "ServerFixture.h"

#include "platform/data/Field.h"

#include <gtest/gtest.h>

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
        definitions.append({field->FieldName(), field->DataType(), field->Size(),
                            field->Required(), field->ProviderFlags()});
    return {definitions, dataSet.DataPacket()};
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
        {"DtsPTemporal",
         QStringLiteral("SELECT COD_EMPL * 2 AS DOBLE, UPPER(NOM_EMPL) AS NOMBRE, "
                        "COUNT(*) AS CUANTOS, NULL AS NADA FROM BI_EMPLE "
                        "GROUP BY COD_EMPL, NOM_EMPL ORDER BY COD_EMPL")},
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

} // namespace
