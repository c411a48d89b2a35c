// The query-by-example button's own rules: how a criterion names its column, what Zquery
// appends, and the switches that its owners set.
#include "ServerFixture.h"

#include "host/TarvelCtrl/SelectList.h"
#include "host/TarvelCtrl/ZSDBQbe.h"
#include "platform/app/Exception.h"
#include "platform/data/Field.h"

#include <gtest/gtest.h>

namespace {

// Each row gives a statement, a field and a main table, and expects the text a WHERE may use for
// that field. The field is matched without regard to case, while the answer keeps the statement's
// spelling: COD_EMPL finds a.cod_empl.
TEST(SelectList, ACriterionNamesTheColumnAsTheSelectListWritesIt)
{
    const QString employees =
        QStringLiteral("select a.cod_empl, a.nom_empl, a.ape_empl, b.nro_cont,  a.cod_inte\r\n"
                       "from bi_emple a,nm_contr b \r\nwhere a.cod_empr = b.cod_empr and \r\n");
    struct Case
    {
        QString statement;
        const char *field;
        const char *mainTable;
        const char *column;
    };
    // A star names no column, so the main table qualifies it: by its alias d when FROM gives one,
    // otherwise by its own name, and with no main table the bare field comes back. An expression
    // returns in parentheses, so that a comparison put after COD_EMPL * 2 applies to the whole
    // product.
    const Case cases[] = {
        {employees, "COD_EMPL", "", "a.cod_empl"},
        {employees, "nro_cont", "", "b.nro_cont"},
        {employees, "cod_inte", "", "a.cod_inte"},
        {QStringLiteral("SELECT * FROM NM_DRDOC"), "COD_CADO", "NM_DRDOC", "NM_DRDOC.COD_CADO"},
        {QStringLiteral("SELECT * FROM NM_DRDOC"), "COD_CADO", "", "COD_CADO"},
        {QStringLiteral("SELECT d.* FROM NM_DRDOC d"), "COD_CADO", "NM_DRDOC", "d.COD_CADO"},
        {QStringLiteral("SELECT DISTINCT COD_CADO FROM NM_DCADO"), "COD_CADO", "", "COD_CADO"},
        // An alias names the expression behind it.
        {QStringLiteral("SELECT a.cod_empl AS codigo FROM bi_emple a"), "CODIGO", "", "a.cod_empl"},
        {QStringLiteral("SELECT b.nro_cont contrato FROM nm_contr b"), "contrato", "",
         "b.nro_cont"},
        {QStringLiteral("SELECT COD_EMPL * 2 AS DOBLE, UPPER(NOM_EMPL) NOMBRE FROM BI_EMPLE"),
         "NOMBRE", "", "(UPPER(NOM_EMPL))"},
        {QStringLiteral("SELECT COD_EMPL * 2 AS DOBLE FROM BI_EMPLE"), "DOBLE", "",
         "(COD_EMPL * 2)"},
        // Commas inside calls and literals do not end an item; nor does a FROM in a literal.
        {QStringLiteral("SELECT COALESCE(x, 'a, FROM b') AS c, y.z FROM t y"), "z", "", "y.z"},
        {QStringLiteral("SELECT \"Cod Empl\" FROM t"), "Cod Empl", "", "\"Cod Empl\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SelectListColumn(c.statement, QLatin1String(c.field), QLatin1String(c.mainTable)),
                  QLatin1String(c.column))
            << c.statement.toStdString() << " / " << c.field;
}

class QbeButton : public RemoteTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because recordDataSet needs its connection.
        RemoteTest::SetUp();
        dataSet = recordDataSet(connection.get());
        qbe.SetDataset(dataSet.get());
    }
    // Declared before qbe, so the button is destroyed first and never outlives the dataset it
    // points to.
    std::unique_ptr<SClientDataSet> dataSet;
    TZSDBQbe qbe;
};

TEST_P(QbeButton, ZqueryAppendsTheTextExactlyAndTheOwnersTagStays)
{
    EXPECT_EQ(qbe.Tag, 0);
    // The text becomes a line of its own after the statement, with its leading blank kept and CR
    // LF added. WHERE 1=0 matches no row, so the dataset ends up open and empty.
    qbe.Zquery(QStringLiteral(" WHERE 1=0"));
    EXPECT_EQ(dataSet->CommandText(), QStringLiteral("SELECT * FROM NM_DRDOC\r\n WHERE 1=0\r\n"));
    EXPECT_TRUE(dataSet->Active());
    EXPECT_TRUE(dataSet->IsEmpty());

    // The lookup dialog decides the joiner itself; Inicializar keeps it.
    qbe.Tag = 1;
    qbe.Inicializar(false);
    EXPECT_EQ(qbe.Tag, 1);
    // With Tag at 1 the criteria continue an existing WHERE, so the first five characters are AND
    // with a blank on each side.
    EXPECT_EQ(qbe.TextoCriterios({{qbe.Campos().at(0), TQbeOperador::Vacio, {}}}).left(5),
              QStringLiteral(" AND "));

    qbe.Tag = 0;
    // With Tag at 0 the leading AND is exchanged for WHERE. The earlier WHERE 1=0 is gone as well:
    // a new condition replaces the previous one instead of piling up on it.
    qbe.ZqueryCondicion(QStringLiteral("AND COD_CADO = 3"));
    EXPECT_EQ(dataSet->CommandText(),
              QStringLiteral("SELECT * FROM NM_DRDOC\r\n WHERE COD_CADO = 3\r\n"));
    for (dataSet->First(); !dataSet->Eof(); dataSet->Next())
        ASSERT_EQ(dataSet->FieldByName(QStringLiteral("COD_CADO"))->AsInteger(), 3);
}

TEST_P(QbeButton, TheSwitchesOfItsOwners)
{
    qbe.Zquery(QString());
    // If no field matches, the empty TQbeCampo fails the column assertion below, which ends the
    // test before a criterion is built on it.
    const TQbeCampo category = [&] {
        for (const TQbeCampo &campo : qbe.Campos())
            if (campo.fieldName == QLatin1String("COD_CADO"))
                return campo;
        return TQbeCampo{};
    }();
    ASSERT_EQ(category.column, QStringLiteral("NM_DRDOC.COD_CADO"));
    const QList<TQbeCriterio> criteria{{category, TQbeOperador::Igual, QStringLiteral("3")}};

    // PermiteFiltro off: the rows shown are exactly the statement's, a local filter goes.
    dataSet->SetFilter(QStringLiteral("COD_CADO = 5"));
    dataSet->SetFiltered(true);
    // The filter asks for category 5 and the criterion for category 3. While the filter is kept
    // both must hold, so no row is left; once it is dropped the rows of category 3 appear.
    qbe.PermiteFiltro = true;
    qbe.AplicarCriterios(criteria);
    EXPECT_TRUE(dataSet->Filtered());
    EXPECT_TRUE(dataSet->IsEmpty());
    qbe.PermiteFiltro = false;
    qbe.AplicarCriterios(criteria);
    EXPECT_FALSE(dataSet->Filtered());
    EXPECT_FALSE(dataSet->IsEmpty());

    // Refrescar off: the text is set and the owner opens the dataset.
    qbe.Refrescar = false;
    // Limpiar takes the condition out of the text and leaves the dataset closed, because the
    // button may not reopen it now.
    qbe.Limpiar();
    EXPECT_FALSE(dataSet->Active());
    EXPECT_EQ(dataSet->CommandText(), QStringLiteral("SELECT * FROM NM_DRDOC\r\n"));
    dataSet->Open();
    // Switched back on so that the next AplicarCriterios reads the rows itself.
    qbe.Refrescar = true;

    // RecordarCriterios: what the criteria dialog shows again; Inicializar(false) forgets it.
    qbe.AplicarCriterios(criteria);
    EXPECT_TRUE(dataSet->CommandText().contains(QStringLiteral("NM_DRDOC.COD_CADO = 3")));
    EXPECT_EQ(qbe.CriteriosRecordados().size(), 1);
    qbe.Inicializar(true);
    EXPECT_EQ(qbe.CriteriosRecordados().size(), 1);
    qbe.Inicializar(false);
    EXPECT_TRUE(qbe.CriteriosRecordados().isEmpty());
}

// A change the server has not taken stops the criteria: nothing is read again.
TEST_P(QbeButton, ChangesTheServerHasNotTakenStopTheCriteria)
{
    qbe.Zquery(QString());
    const int count = dataSet->RecordCount();
    // On the last record RecNo equals count, a position that a fresh read starting at the first
    // record would not show.
    dataSet->Last();
    dataSet->Edit();
    dataSet->FieldByName(QStringLiteral("ACT_ESTA"))->SetAsString(QStringLiteral("M"));
    dataSet->Post(); // logged, not applied
    ASSERT_EQ(dataSet->ChangeCount(), 1);
    const QString before = dataSet->CommandText();
    // Both ways of reading again are tried on the same pending change. The second pass relies on
    // the first refusal having left text, rows, position and change log as they were.
    for (const bool clear : {false, true}) {
        try {
            if (clear)
                qbe.Limpiar();
            else
                qbe.AplicarCriterios({{qbe.Campos().at(0), TQbeOperador::Vacio, {}}});
            ADD_FAILURE() << "the criteria read again";
        } catch (const Exception &refused) {
            EXPECT_EQ(refused.Message(),
                      QStringLiteral("Hay cambios sin guardar: guárdelos o cancélelos."));
        }
        EXPECT_TRUE(dataSet->Active());
        EXPECT_EQ(dataSet->CommandText(), before);
        EXPECT_EQ(dataSet->RecordCount(), count);
        EXPECT_EQ(dataSet->RecNo(), count);
        EXPECT_EQ(dataSet->ChangeCount(), 1);
    }
}

// Runs each QbeButton test once per transport, with transportName supplying the readable suffix.
INSTANTIATE_TEST_SUITE_P(Transports, QbeButton,
                         ::testing::Values(Transport::InProcess, Transport::Http), transportName);

} // namespace
