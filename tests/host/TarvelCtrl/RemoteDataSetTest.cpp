/*
 * Exercises SClientDataSet against a copy of the demo database, once in process and once over
 * HTTP. Statement lines and parameters go in, a provider runs them, and the rows come back through
 * fields that were either declared beforehand or created on opening. A dataset must be closed
 * before its parameters change and opened again to read with the new values. The tests also cover
 * how text and binary data arrive, what a refused statement leaves behind and how often calculated
 * fields are computed.
 */
#include "ServerFixture.h"

#include "appserver/DemoData.h"
#include "platform/data/Field.h"

#include <gtest/gtest.h>

namespace demo = tarvel::appserver::demo;

namespace {

class RemoteDataSet : public RemoteTest
{
protected:
    // QryEmpleado as the data module declares it.
    std::unique_ptr<SClientDataSet> employeeDataSet()
    {
        auto ds = std::make_unique<SClientDataSet>();
        ds->setObjectName(QStringLiteral("QryEmpleado"));
        ds->SetRemoteServer(connection.get());
        ds->SetProviderName(QStringLiteral("DtsPEmpleado"));
        ds->SQL() << QStringLiteral("select cod_empl, nom_empl, ape_empl, cod_inte")
                  << QStringLiteral("from bi_emple")
                  << QStringLiteral("where cod_empr = :pcodempr and")
                  << QStringLiteral("           cod_empl = :pcodempl");
        // The order of creation counts: requery fills these parameters by index, company at 0 and
        // employee at 1.
        ds->Params().CreateParam(ftSmallint, QStringLiteral("pcodempr"));
        ds->Params().CreateParam(ftFloat, QStringLiteral("pcodempl"));
        // The fields take the dataset as their owner, so nothing here deletes them. Their lengths,
        // 25 and 6, are those the padding checks expect.
        new TFloatField(ds.get(), QStringLiteral("cod_empl"));
        new TStringField(ds.get(), QStringLiteral("nom_empl"), 25);
        new TStringField(ds.get(), QStringLiteral("ape_empl"), 25);
        new TStringField(ds.get(), QStringLiteral("cod_inte"), 6);
        return ds;
    }

    void requery(SClientDataSet &ds, int company, double employee)
    {
        // Closing first makes Open send the new values; a dataset that stayed open would keep
        // showing the previous employee.
        ds.Close();
        ds.Params()[0].SetValue(company);
        ds.Params()[1].SetValue(employee);
        ds.Open();
    }
};

TEST_P(RemoteDataSet, CommandTextIsTheLinesEachEndedByCrLf)
{
    auto ds = employeeDataSet();
    EXPECT_EQ(ds->CommandText(), QStringLiteral("select cod_empl, nom_empl, ape_empl, cod_inte\r\n"
                                                "from bi_emple\r\n"
                                                "where cod_empr = :pcodempr and\r\n"
                                                "           cod_empl = :pcodempl\r\n"));
    // The text is split back into lines, and the final CR LF ends the first line without adding an
    // empty second one.
    ds->SetCommandText(QStringLiteral("SELECT * FROM NM_DRDOC\r\n"));
    EXPECT_EQ(ds->SQL(), QStringList{QStringLiteral("SELECT * FROM NM_DRDOC")});
    // SQL gives access to the dataset's own list, so an appended line shows in CommandText at
    // once.
    ds->SQL().append(QStringLiteral("ORDER BY COD_CADO"));
    EXPECT_EQ(ds->CommandText(), QStringLiteral("SELECT * FROM NM_DRDOC\r\nORDER BY COD_CADO\r\n"));
}

TEST_P(RemoteDataSet, FetchesWithParametersAndPadsFixedLengthText)
{
    auto ds = employeeDataSet();
    requery(*ds, demo::kCompany, demo::kEmployeeWithContracts);
    ASSERT_EQ(ds->RecordCount(), 1);
    const QString given = ds->FieldByName(QStringLiteral("nom_empl"))->AsString();
    EXPECT_EQ(given.size(), 25);
    EXPECT_EQ(given.trimmed(), QString::fromUtf8(demo::kEmployeeGivenNames));
    EXPECT_EQ(ds->FieldByName(QStringLiteral("ape_empl"))->AsString().trimmed(),
              QString::fromUtf8(demo::kEmployeeSurnames));
    // Compared without trimming: a code of four characters, for instance, must arrive with two
    // trailing blanks.
    EXPECT_EQ(ds->FieldByName(QStringLiteral("cod_inte"))->AsString(),
              QString::fromUtf8(demo::kEmployeeInternalCode).leftJustified(6));
    requery(*ds, demo::kCompany, demo::kMissingEmployee);
    EXPECT_TRUE(ds->IsEmpty()); // an empty answer is no error
}

TEST_P(RemoteDataSet, NamesOnlyWindows1252HasArriveWhole)
{
    auto ds = employeeDataSet();
    requery(*ds, demo::kCompany, demo::kEmployeeWithCp1252Name);
    ASSERT_EQ(ds->RecordCount(), 1);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("nom_empl"))->AsString().trimmed(),
              QString::fromUtf8(demo::kCp1252GivenNames));
    EXPECT_EQ(ds->FieldByName(QStringLiteral("ape_empl"))->AsString().trimmed(),
              QString::fromUtf8(demo::kCp1252Surnames));
}

TEST_P(RemoteDataSet, ProviderFieldsWithoutPersistentFields)
{
    SClientDataSet header;
    header.setObjectName(QStringLiteral("QryGnEmpre"));
    header.SetRemoteServer(connection.get());
    header.SetProviderName(QStringLiteral("DtsGnEmpre"));
    header.Params().CreateParam(ftSmallint, QStringLiteral("PSM_COD_EMPR"));
    // There are no fields before opening; Open creates them from what the provider sends.
    EXPECT_EQ(header.FieldCount(), 0);
    header.ParamByName(QStringLiteral("PSM_COD_EMPR")).SetAsSmallInt(demo::kCompany);
    header.Open();
    ASSERT_EQ(header.RecordCount(), 1);
    EXPECT_EQ(header.FieldByName(QStringLiteral("NOM_EMPR"))->AsString().trimmed(),
              QString::fromUtf8(demo::kCompanyName));
    auto *logo = qobject_cast<TBlobField *>(header.FieldByName(QStringLiteral("BMP_REPO")));
    ASSERT_NE(logo, nullptr);
    // The first byte of the PNG signature, 0x89, is not ASCII, so this also shows that the image
    // was not converted as text on its way.
    EXPECT_TRUE(logo->AsBytes().startsWith("\x89PNG"));
}

TEST_P(RemoteDataSet, ARefusedStatementLeavesTheDatasetClosed)
{
    SClientDataSet temp;
    temp.SetRemoteServer(connection.get());
    temp.SetProviderName(QStringLiteral("DtsPTemporal"));
    temp.SQL() << QStringLiteral("DELETE FROM NM_DRDOC");
    EXPECT_THROW(temp.Open(), Exception);
    EXPECT_FALSE(temp.Active());
    // A second dataset reads the table again: the employee still has both relations, so the DELETE
    // did not take effect.
    auto check = relationsOf(connection.get(), demo::kEmployeeWithContracts);
    EXPECT_EQ(check->RecordCount(), 2);
}

TEST_P(RemoteDataSet, CalculatedFieldsOfBufferedRowsOnly)
{
    auto ds = recordDataSet(connection.get());
    new TStringField(ds.get(), QStringLiteral("DtfNmbEmpleado"), 25, fkCalculated);
    int calls = 0;
    ds->OnCalcFields = [&](TDataSet *) {
        ++calls;
    };
    // Set before Open, which computes the calculated fields. With more than 40 rows and room for
    // 20, exactly 20 calls show that the remaining rows wait until they are needed.
    ds->SetBufferCount(20);
    ds->Open();
    ASSERT_GT(ds->RecordCount(), 40);
    EXPECT_EQ(calls, 20);
}

INSTANTIATE_TEST_SUITE_P(Transports, RemoteDataSet,
                         ::testing::Values(Transport::InProcess, Transport::Http), transportName);

} // namespace
