// The data module as its stored design builds it, and the shared re-query.
#include "tests/support/ModuleFixture.h"

#include "appserver/DemoData.h"
#include "data/DNmDrdoc.h"
#include "host/TarvelBase/Ugnlibre.h"
#include "host/TarvelCtrl/SClientDataSet.h"
#include "host/TarvelCtrl/SDCOMConnection.h"
#include "platform/data/Field.h"
#include "window/UNmDrdoc.h"

namespace demo = tarvel::appserver::demo;

namespace {

// Fixture for tests against a fully loaded window. The assertion in SetUp is fatal, so when
// loading fails the test body does not run, and the tests can use module() and window() without
// checking them first.
class DataModule : public ModuleFixture
{
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        ASSERT_TRUE(loadWindow());
    }
    TDtmNmDrdoc *module() const { return DtmNmDrdoc(); }
};

// One expected row of the field table. A size of 0 means the size is not compared, and the flags
// count only for fkData rows. The label is UTF-8 text.
struct FieldDesign
{
    const char *name;
    TFieldType type;
    TFieldKind kind;
    int size;
    TProviderFlags flags;
    bool required;
    const char *label;
};

TEST_F(DataModule, RelationFieldsAreThoseOfTheDesignInOrder)
{
    // Plain data fields take part in updates and in the where clause; the three required ones,
    // COD_EMPR, COD_EMPL and NRO_CONT, also carry the key flag.
    const TProviderFlags uw = TProviderFlags(pfInUpdate) | pfInWhere;
    const TProviderFlags uwk = uw | pfInKey;
    const FieldDesign expected[] = {
        {"ACT_USUA", ftString, fkData, 8, uw, false, "Usuario"},
        {"ACT_HORA", ftDateTime, fkData, 0, uw, false, "Fecha"},
        {"ACT_ESTA", ftString, fkData, 1, uw, false, "Operación"},
        {"COD_EMPR", ftSmallint, fkData, 0, uwk, true, "Código Empresa"},
        {"COD_EMPL", ftFloat, fkData, 0, uwk, true, "Identificación"},
        {"NRO_CONT", ftString, fkData, 12, uwk, true, "Nro. Contrato"},
        {"COD_CADO", ftSmallint, fkData, 0, uw, false, "Categoría"},
        {"DtfNmbEmpresa", ftString, fkLookup, 10, {}, false, "Nombre Empresa"},
        {"DtfNmbEmpleado", ftString, fkCalculated, 25, {}, false, "Nombres"},
        {"DtfApeEmpleado", ftString, fkCalculated, 25, {}, false, "Apellidos"},
        {"DtfCodInte", ftString, fkCalculated, 6, {}, false, "Cod. Interno"},
    };
    const QList<TField *> &fields = module()->QryNmDrdoc->Fields();
    // Fatal because the loop below indexes expected by the position in fields: a twelfth field
    // would read past the eleven rows.
    ASSERT_EQ(fields.size(), qsizetype(std::size(expected)));
    for (int i = 0; i < fields.size(); ++i) {
        const FieldDesign &e = expected[i];
        const TField *f = fields[i];
        EXPECT_EQ(f->FieldName(), QLatin1String(e.name));
        // The component name joins dataset and field name, as in QryNmDrdocCOD_EMPR.
        EXPECT_EQ(f->objectName(), QStringLiteral("QryNmDrdoc") + QLatin1String(e.name));
        EXPECT_EQ(f->DataType(), e.type) << e.name;
        EXPECT_EQ(f->FieldKind(), e.kind) << e.name;
        if (e.size) {
            EXPECT_EQ(f->Size(), e.size) << e.name;
        }
        if (e.kind == fkData) {
            EXPECT_EQ(f->ProviderFlags(), e.flags) << e.name;
        }
        EXPECT_EQ(f->Required(), e.required) << e.name;
        // Some labels hold accented letters, which fromLatin1 would turn into two characters each.
        EXPECT_EQ(f->DisplayLabel(), QString::fromUtf8(e.label)) << e.name;
    }
}

TEST_F(DataModule, CommandTextsParametersAndSettingsAreThoseOfTheDesign)
{
    const struct
    {
        SClientDataSet *dataSet;
        const char *provider;
        QString commandText;
        QStringList params;
    } expected[] = {
        {module()->QryNmDrdoc, "DtsPNmDrdoc", "SELECT * FROM NM_DRDOC\r\n", {}},
        {module()->QryNmContr,
         "DtsPNmContr",
         "select cod_empl, nro_cont\r\nfrom nm_contr\r\nwhere cod_empr = :pcodempr and\r\n"
         "           cod_empl = :pcodempl\r\n",
         {"pcodempr", "pcodempl"}},
        {module()->QryEmpleado,
         "DtsPEmpleado",
         "select cod_empl, nom_empl, ape_empl, cod_inte\r\nfrom bi_emple\r\n"
         "where cod_empr = :pcodempr and\r\n           cod_empl = :pcodempl\r\n",
         {"pcodempr", "pcodempl"}},
        // The company's names at once: the name columns' order and the listing's names.
        {module()->QryEmpleados,
         "DtsPEmpleado",
         "select cod_empl, nom_empl, ape_empl, cod_inte\r\nfrom bi_emple\r\n"
         "where cod_empr = :pcodempr\r\n",
         {"pcodempr"}},
        {module()->QryNmDcado,
         "DtsPNmDcado",
         "SELECT COD_CADO\r\nFROM NM_DCADO\r\nWHERE COD_EMPR = :PCODEMPR AND\r\n"
         "               COD_CADO = :PCODCADO\r\n",
         {"PCODEMPR", "PCODCADO"}},
        {module()->QryGnEmpre, "DtsGnEmpre", "", {"PSM_COD_EMPR"}},
    };
    for (const auto &e : expected) {
        SClientDataSet *d = e.dataSet;
        EXPECT_EQ(d->ProviderName(), QLatin1String(e.provider));
        EXPECT_EQ(d->CommandText(), e.commandText) << e.provider;
        QStringList params;
        for (int i = 0; i < d->Params().Count(); ++i)
            params << d->Params()[i].Name();
        EXPECT_EQ(params, e.params) << e.provider;
        EXPECT_EQ(d->Company(), 0);
        EXPECT_FALSE(d->SAuditFields());
        // Linked to the window's connection when the window was created.
        EXPECT_EQ(d->RemoteServer(), window()->DCOMCnction) << e.provider;
    }
    EXPECT_EQ(module()->QryNmDrdoc->SMainTable(), QStringLiteral("NM_DRDOC"));
    EXPECT_EQ(module()->QryNmDrdoc->Filter(), QStringLiteral("COD_EMPR>0"));
    EXPECT_FALSE(module()->QryNmDrdoc->Filtered());
    EXPECT_EQ(module()->QryNmDrdoc->FieldByName(QStringLiteral("DtfNmbEmpresa"))->LookupDataSet(),
              window()->CdsGnEmpre);
    // The window's own provider datasets.
    EXPECT_EQ(window()->qryError->ProviderName(), QStringLiteral("DtsPError"));
    EXPECT_EQ(window()->QryGnUempr->ProviderName(), QStringLiteral("DtsPGnUempr"));
}

TEST_F(DataModule, ReConsultarOpensWithExactlyTheRowsOfItsValues)
{
    SClientDataSet *contracts = module()->QryNmContr;
    // The values follow the order of the query's parameters: 1 goes to pcodempr and the employee
    // to pcodempl.
    DtmGnLibre->ReConsultar(contracts, {1, demo::kEmployeeWithContracts});
    ASSERT_TRUE(contracts->Active());
    QStringList numbers;
    for (contracts->First(); !contracts->Eof(); contracts->Next())
        numbers << contracts->FieldByName(QStringLiteral("nro_cont"))->AsString().trimmed();
    EXPECT_EQ(numbers, QStringList({QString::fromLatin1(demo::kFirstContract),
                                    QString::fromLatin1(demo::kSecondContract)}));

    // The dataset is still open with the first employee's contracts. The second call has to
    // replace those rows, and finding none must leave the dataset open and empty, not closed.
    DtmGnLibre->ReConsultar(contracts, {1, demo::kEmployeeWithoutContracts});
    EXPECT_TRUE(contracts->Active());
    EXPECT_TRUE(contracts->IsEmpty());
}

TEST_F(DataModule, CompanyListOffersCodeAndInitialsToTheLookupField)
{
    TDataSet *relation = module()->QryNmDrdoc;
    // A lookup field gives the value for the current record, so the relation is first placed on a
    // known one.
    ASSERT_TRUE(relation->Locate(QStringLiteral("COD_EMPL"), demo::kEmployeeWithContracts));
    EXPECT_EQ(relation->FieldByName(QStringLiteral("DtfNmbEmpresa"))->AsString().trimmed(),
              QString::fromLatin1(demo::kCompanyInitials));
    EXPECT_EQ(window()->CdsGnEmpre->RecordCount(), qsizetype(std::size(demo::kCompanies)));
}

} // namespace
