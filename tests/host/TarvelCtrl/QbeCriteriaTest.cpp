// The query-by-example criteria against the real server over HTTP, on SQLite and on PostgreSQL:
// each criterion finds exactly its rows, whatever the clerk types.
#include "tests/appserver/ServerFixture.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TarvelTest.h"

#include "appserver/Database.h"
#include "appserver/Service.h"
#include "appserver/Value.h"
#include "host/TarvelCtrl/SClientDataSet.h"
#include "host/TarvelCtrl/SDCOMConnection.h"
#include "host/TarvelCtrl/ZSDBQbe.h"
#include "platform/app/Exception.h"
#include "platform/app/MessageDlg.h"
#include "platform/data/Field.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <set>

namespace server = tarvel::appserver;

namespace {

using Op = TQbeOperador;
using Keys = std::set<double>;

// Company 9 holds only this fixture's rows.
const char *const kEmployees = "SELECT * FROM BI_EMPLE WHERE COD_EMPR = 9";
// Both tables have a cod_empl, so a criterion must use the a. prefix from the select list. The
// statement already has its WHERE, which a criterion has to extend.
const char *const kContracts =
    "select a.cod_empl, b.nro_cont, b.fec_inic\r\nfrom bi_emple a,nm_contr b \r\n"
    "where a.cod_empr = b.cod_empr and a.cod_empl = b.cod_empl and a.cod_empr = 9";
const char *const kRelations = "SELECT * FROM NM_DRDOC WHERE COD_EMPR = 9";

void seed(const std::string &url)
{
    auto db = server::openConnection(url);
    server::Transaction transaction(*db);
    const auto employee = [&](double code, const char *given, const char *surnames,
                              std::optional<std::string> internal) {
        db->execute("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL, COD_INTE) "
                    "VALUES (9, ?, ?, ?, ?)",
                    {code, server::padRight(given, 25), server::padRight(surnames, 25),
                     internal ? server::Value(server::padRight(*internal, 6)) : server::Value()});
    };
    employee(1, "Muñoz", "x' OR '1'='1", "100%");
    employee(2, "MUÑOZ Pérez", "a_b", std::nullopt);
    employee(3, "Ana", "--;", "");
    employee(4, "Ñandú", "Ruiz!", "10ab");
    employee(5.5, "muñoz", "axb", "I0005Ñ"); // the column's full six characters
    const auto contract = [&](double code, const char *number, std::optional<std::string> start) {
        db->execute(
            "INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, FEC_INIC) "
            "VALUES (9, ?, ?, ?)",
            {code, server::padRight(number, 12), start ? server::Value(*start) : server::Value()});
    };
    contract(1, "C-1", "2026-03-05T10:30:00.000");
    contract(2, "C-22", "2026-03-05T00:00:00.000");
    contract(3, "C-3", "2026-03-06T00:00:00.000");
    contract(4, "C-4", std::nullopt);
    contract(5.5, "C-5", "2026-03-04T23:59:59.999");
    db->execute("INSERT INTO NM_DCADO (COD_EMPR, COD_CADO, NOM_CADO, VAL_CADO) "
                "VALUES (9, 3, 'Titular', 100)");
    const auto relation = [&](double code, const char *number, std::optional<int> category) {
        db->execute("INSERT INTO NM_DRDOC (COD_EMPR, COD_EMPL, NRO_CONT, COD_CADO) "
                    "VALUES (9, ?, ?, ?)",
                    {code, server::padRight(number, 12),
                     category ? server::Value(std::int64_t(*category)) : server::Value()});
    };
    relation(1, "C-1", 3);
    relation(2, "C-22", std::nullopt);
    relation(3, "C-3", 3);
    relation(4, "C-4", std::nullopt);
    transaction.commit();
}

class QbeCriteria : public TarvelTest
{
protected:
    void SetUp() override
    {
        server::test::demoPassword(); // hands the password to the demo data
        // The order matters: the database is created and seeded before the service opens it, and
        // the server is started before its port is asked for, since the connection needs the port
        // actually in use.
        database = std::make_unique<server::test::TestDatabase>();
        server::initDatabase(database->url(), true);
        seed(database->url());
        service = server::Service::open(database->url());
        http = std::make_unique<server::HttpServer>(*service, server::HttpServerOptions{});
        http->start();
        connection.SetServerParameter(QStringLiteral("127.0.0.1:%1").arg(http->port()));
        connection.Login(QStringLiteral("DEMO"),
                         QString::fromStdString(server::test::demoPassword()));
    }
    void TearDown() override
    {
        // Takes things down from the user's end: the button lets go of the dataset, the dataset
        // closes while its connection still works, and the connection closes while the server
        // still answers.
        qbe.SetDataset(nullptr);
        dataSet.Close();
        connection.Close();
        // TearDown also runs when SetUp has failed, and then the server may not exist yet.
        if (http)
            http->stop();
        TarvelTest::TearDown();
    }

    // Binds the button to the statement and opens it.
    void bind(const char *statement, const QString &mainTable = {})
    {
        // The dataset is closed while its provider, main table and text change. Zquery with no
        // text then opens the plain statement, so a condition left by an earlier case does not
        // carry over.
        dataSet.Close();
        dataSet.SetRemoteServer(&connection);
        dataSet.SetProviderName(QStringLiteral("DtsPTemporal"));
        dataSet.SetSMainTable(mainTable);
        dataSet.SetCommandText(QString::fromUtf8(statement));
        qbe.SetDataset(&dataSet);
        qbe.Zquery(QString());
    }

    // Looks the field up among the button's own criteria, so bind must have run first. Case is
    // ignored; an unknown field records a failure and yields an empty criterion without ending the
    // test.
    TQbeCriterio criterion(const QString &field, Op op, const QString &value) const
    {
        for (const TQbeCampo &campo : qbe.Campos())
            if (campo.fieldName.compare(field, Qt::CaseInsensitive) == 0)
                return {campo, op, value};
        ADD_FAILURE() << "no criterion for " << field.toStdString();
        return {};
    }

    struct Refusal
    {
        QStringList answered; // the messages the dialog showed
        bool stayedOpen = false;
    };
    // Types the value into the field's row, presses Aceptar, notes what followed and cancels.
    Refusal refusedInDialog(const QString &field, const QString &value)
    {
        Refusal refusal;
        // The step is prepared before Consultar because that call returns only after the dialog
        // has closed; the lambda does its work while the dialog is up.
        ModalStep step(QStringLiteral("ZSDBQbeDialog"), [&](QWidget *dialog) {
            // The editor is found by its object name, Valor_ plus the field, so the field must be
            // spelled exactly as the dialog has it.
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("Valor_") + field);
            ASSERT_TRUE(edit) << field.toStdString();
            QTest::keyClicks(edit, value);
            // The answer is queued before the click, since the refusal message appears during the
            // click and would otherwise wait for someone to press Ok.
            QueueMessageAnswer(QMessageBox::Ok);
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("BtnAceptar")),
                              Qt::LeftButton);
            refusal.answered = TakeAnsweredMessages();
            // Read before Cancelar is pressed, which closes the dialog in any case.
            refusal.stayedOpen = dialog->isVisible();
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("BtnCancelar")),
                              Qt::LeftButton);
        });
        // Cancelar makes Consultar return false, and Wait confirms that the step really ran.
        EXPECT_FALSE(qbe.Consultar());
        EXPECT_TRUE(step.Wait());
        return refusal;
    }

    // Walks the whole dataset and leaves it at the end, so a caller that cares about the current
    // record must check or save it beforehand. The key 5.5 is exact in binary, so comparing sets
    // of doubles is reliable here.
    Keys keys()
    {
        Keys found;
        TField *code = dataSet.FieldByName(QStringLiteral("COD_EMPL"));
        for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
            found.insert(code->AsFloat());
        return found;
    }

    // Members are destroyed from the bottom up: button, dataset and connection go before the
    // server, the server before the service it refers to, and the database last.
    std::unique_ptr<server::test::TestDatabase> database;
    std::unique_ptr<server::Service> service;
    std::unique_ptr<server::HttpServer> http;
    SDCOMConnection connection;
    SClientDataSet dataSet;
    TZSDBQbe qbe;
};

// The expected set holds COD_EMPL values. The last two members have defaults, so a row mentions
// them only when it departs from upper-casing or from the button's default date format.
struct Case
{
    const char *statement;
    const char *mainTable;
    const char *field;
    Op op;
    const char *value;
    Keys expected;
    bool upperCase = true;
    const char *dateFormat = "";
};

TEST_F(QbeCriteria, EachCriterionFindsExactlyItsRows)
{
    const Case cases[] = {
        // Text: blank-trimmed, upper-cased on both sides with accented letters.
        {kEmployees, "", "NOM_EMPL", Op::Igual, "muñoz", {1, 5.5}},
        {kEmployees, "", "NOM_EMPL", Op::Igual, "  MUÑOZ ", {1, 5.5}},
        {kEmployees, "", "NOM_EMPL", Op::EmpiezaPor, "MUÑOZ", {1, 2, 5.5}},
        {kEmployees, "", "NOM_EMPL", Op::Contiene, "ñ", {1, 2, 4, 5.5}},
        {kEmployees, "", "NOM_EMPL", Op::Igual, "Muñoz", {1}, false},
        {kEmployees, "", "NOM_EMPL", Op::Distinto, "muñoz", {2, 3, 4}},
        {kEmployees, "", "NOM_EMPL", Op::Menor, "B", {3}},
        // Values are never SQL.
        {kEmployees, "", "APE_EMPL", Op::Igual, "x' OR '1'='1", {1}},
        {kEmployees, "", "APE_EMPL", Op::Contiene, "'", {1}},
        {kEmployees, "", "APE_EMPL", Op::Contiene, "_", {2}},
        {kEmployees, "", "APE_EMPL", Op::EmpiezaPor, "a_", {2}},
        {kEmployees, "", "APE_EMPL", Op::Igual, "--;", {3}},
        {kEmployees, "", "APE_EMPL", Op::Contiene, "--", {3}},
        {kEmployees, "", "APE_EMPL", Op::Contiene, ";", {3}},
        {kEmployees, "", "APE_EMPL", Op::Contiene, "!", {4}},
        {kEmployees, "", "COD_INTE", Op::Contiene, "%", {1}},
        {kEmployees, "", "COD_INTE", Op::EmpiezaPor, "10", {1, 4}},
        // Exactly the column's size, counted without the blanks around it, one per letter.
        {kEmployees, "", "COD_INTE", Op::Igual, " i0005ñ  ", {5.5}},
        {kEmployees, "", "COD_INTE", Op::EmpiezaPor, "I0005Ñ", {5.5}},
        {kEmployees, "", "COD_INTE", Op::Contiene, "I0005Ñ", {5.5}},
        {kEmployees, "", "COD_INTE", Op::Contiene, "%%%%%%", {}},
        {kContracts, "", "nro_cont", Op::Igual, "C-1234567890", {}},
        // NULL and blank.
        {kEmployees, "", "COD_INTE", Op::Vacio, "", {2, 3}},
        {kEmployees, "", "COD_INTE", Op::Distinto, "10ab", {1, 2, 3, 5.5}},
        // Numbers with a comma or a point.
        {kEmployees, "", "COD_EMPL", Op::Igual, "5,5", {5.5}},
        {kEmployees, "", "COD_EMPL", Op::Igual, "5.5", {5.5}},
        {kEmployees, "", "COD_EMPL", Op::Mayor, "3", {4, 5.5}},
        {kEmployees, "", "COD_EMPL", Op::MenorOIgual, "3", {1, 2, 3}},
        {kEmployees, "", "COD_EMPL", Op::Distinto, "-1", {1, 2, 3, 4, 5.5}},
        // The select list's own spelling: a bare cod_empl is ambiguous between the two tables.
        {kContracts, "", "cod_empl", Op::Igual, "2", {2}},
        {kContracts, "", "nro_cont", Op::Igual, "c-22", {2}},
        {kContracts, "", "nro_cont", Op::EmpiezaPor, "C-2", {2}},
        // A date on a date-time column is the whole day.
        {kContracts, "", "fec_inic", Op::Igual, "05/03/2026", {1, 2}},
        {kContracts, "", "fec_inic", Op::Distinto, "05/03/2026", {3, 4, 5.5}},
        {kContracts, "", "fec_inic", Op::Menor, "05/03/2026", {5.5}},
        {kContracts, "", "fec_inic", Op::MenorOIgual, "05/03/2026", {1, 2, 5.5}},
        {kContracts, "", "fec_inic", Op::Mayor, "05/03/2026", {3}},
        {kContracts, "", "fec_inic", Op::MayorOIgual, "05/03/2026", {1, 2, 3}},
        {kContracts, "", "fec_inic", Op::Vacio, "", {4}},
        {kContracts, "", "fec_inic", Op::Igual, "05/03/2026 10:30:00", {1}},
        {kContracts, "", "fec_inic", Op::Igual, "2026-03-06", {3}, true, "yyyy-MM-dd"},
        {kContracts, "", "fec_inic", Op::Igual, "05/03/26", {1, 2}, true, "dd/MM/yy"},
        {kContracts, "", "fec_inic", Op::Igual, "5/3/26 10:30", {1}, true, "d/M/yy"},
        // SELECT * over a main table: the column qualified by it.
        {kRelations, "NM_DRDOC", "COD_CADO", Op::Igual, "3", {1, 3}},
        {kRelations, "NM_DRDOC", "COD_CADO", Op::Vacio, "", {2, 4}},
        {kRelations, "NM_DRDOC", "COD_CADO", Op::Distinto, "3", {2, 4}},
        {kRelations, "NM_DRDOC", "NRO_CONT", Op::Igual, "C-4", {4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + QbeOperadorTexto(c.op).toStdString() + " [" +
                     c.value + "]");
        bind(c.statement, QString::fromLatin1(c.mainTable));
        qbe.SQLUpperCase = c.upperCase;
        qbe.FormatoFecha = QString::fromLatin1(c.dateFormat);
        const TQbeCriterio criterio =
            criterion(QString::fromLatin1(c.field), c.op, QString::fromUtf8(c.value));
        try {
            qbe.AplicarCriterios({criterio});
        } catch (const Exception &refused) {
            ADD_FAILURE() << refused.Message().toStdString() << "\n"
                          << dataSet.CommandText().toStdString();
            continue;
        }
        EXPECT_EQ(keys(), c.expected) << dataSet.CommandText().toStdString();
        if (c.mainTable[0]) {
            EXPECT_TRUE(dataSet.CommandText().contains(QStringLiteral("NM_DRDOC.") +
                                                       QLatin1String(c.field)));
        }
    }
}

TEST_F(QbeCriteria, AValueThatDoesNotFitIsRefusedNamingTheFieldAndNothingIsRead)
{
    struct Refused
    {
        const char *statement;
        const char *field;
        Op op;
        const char *value;
    };
    const Refused cases[] = {
        {kEmployees, "COD_EMPL", Op::Igual, "1 OR 1=1"},
        {kEmployees, "COD_EMPL", Op::Igual, "1.234,5"},
        {kRelations, "COD_CADO", Op::Igual, "3,5"},
        {kRelations, "COD_CADO", Op::Igual, "99999"},
        {kContracts, "fec_inic", Op::Igual, "31/02/2026"},
        {kContracts, "fec_inic", Op::Igual, "2026-03-05"},
        {kEmployees, "COD_EMPL", Op::Contiene, "5"},
        // Text past its column's size, whatever the operator.
        {kContracts, "nro_cont", Op::Igual, "C-1234567890A"},
        {kContracts, "nro_cont", Op::EmpiezaPor, "C-1234567890A"},
        {kContracts, "nro_cont", Op::Distinto, " C-1234567890A "},
        {kEmployees, "COD_INTE", Op::Contiene, "I0005Ñ_"},
        {kEmployees, "COD_INTE", Op::Menor, "%%%%%%%"},
    };
    for (const Refused &c : cases) {
        SCOPED_TRACE(std::string(c.field) + " [" + c.value + "]");
        bind(c.statement);
        const QString before = dataSet.CommandText();
        TQbeCriterio criterio =
            criterion(QString::fromLatin1(c.field), c.op, QString::fromUtf8(c.value));
        criterio.campo.label = QStringLiteral("Etiqueta");
        try {
            qbe.AplicarCriterios({criterio});
            ADD_FAILURE() << "accepted: " << dataSet.CommandText().toStdString();
        } catch (const Exception &refused) {
            EXPECT_TRUE(refused.Message().contains(QStringLiteral("[Etiqueta]")))
                << refused.Message().toStdString();
        }
        EXPECT_EQ(dataSet.CommandText(), before);
        EXPECT_TRUE(dataSet.Active());
    }
}

// The dialog as the clerk works it: a refusal keeps it open with its message; Cancelar leaves
// the rows and the current record as they were.
TEST_F(QbeCriteria, TheDialogStaysOpenOnARefusalAndCancelChangesNothing)
{
    bind(kEmployees);
    dataSet.Locate(QStringLiteral("COD_EMPL"), 4.0);
    // Saved before keys runs, because keys moves to the end; SetRecNo then returns to employee 4.
    const int recNo = dataSet.RecNo();
    const Keys rows = keys();
    dataSet.SetRecNo(recNo);
    const QString before = dataSet.CommandText();

    const Refusal refusal = refusedInDialog(QStringLiteral("COD_EMPL"), QStringLiteral("abc"));
    EXPECT_TRUE(refusal.stayedOpen);
    ASSERT_EQ(refusal.answered.size(), 1);
    EXPECT_TRUE(refusal.answered.first().contains(QStringLiteral("[COD_EMPL]")));
    EXPECT_TRUE(refusal.answered.first().contains(QStringLiteral("[abc]")));
    EXPECT_EQ(dataSet.CommandText(), before);
    // The position is checked before the last call to keys, which moves the current record.
    EXPECT_EQ(dataSet.RecNo(), recNo);
    EXPECT_EQ(dataSet.FieldByName(QStringLiteral("COD_EMPL"))->AsFloat(), 4.0);
    EXPECT_EQ(keys(), rows);
}

// A statement the server refuses: its message in the dialog, which stays open, and the dataset
// open again on its previous text with its fields.
TEST_F(QbeCriteria, AStatementTheServerRefusesKeepsTheDialogAndThePreviousRows)
{
    bind("SELECT COD_EMPL, COUNT(*) AS CUANTOS FROM NM_CONTR WHERE COD_EMPR = 9 "
         "GROUP BY COD_EMPL");
    const QString before = dataSet.CommandText();
    const int count = dataSet.RecordCount();
    // An aggregate is no column that a WHERE may name.
    const Refusal refusal = refusedInDialog(QStringLiteral("CUANTOS"), QStringLiteral("1"));
    EXPECT_TRUE(refusal.stayedOpen);
    ASSERT_EQ(refusal.answered.size(), 1);
    // The server's own words, not a refusal of the value.
    EXPECT_TRUE(refusal.answered.first().startsWith(QStringLiteral("Sentencia")))
        << refusal.answered.first().toStdString();
    EXPECT_TRUE(dataSet.Active());
    EXPECT_EQ(dataSet.CommandText(), before);
    EXPECT_EQ(dataSet.RecordCount(), count);
    // Being active is not enough: the fields must be there again too, or code that looks them up
    // by name would fail after a refused query.
    EXPECT_NE(dataSet.FindField(QStringLiteral("CUANTOS")), nullptr);
}

} // namespace
