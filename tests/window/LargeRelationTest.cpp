// The window on a relation far larger than its first screen: it is drawn and takes keys at
// once while the rest of the records arrive behind, and going to the last record waits for
// them all.
#include "tests/support/ModuleFixture.h"

#include "appserver/Database.h"
#include "host/TarvelCtrl/TarvelDBgrid.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSet.h"
#include "window/UNmDrdoc.h"

#include <QFile>
#include <QLabel>
#include <QTest>

namespace {

constexpr int kAddedRelations = 30000;

class LargeRelation : public ModuleFixture, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        demoRelations = countRelations();
        addRelations(kAddedRelations);
        if (GetParam())
            serveOverHttp();
    }

    // Relations of company 1's employees, each with a contract of its own.
    void addRelations(int count)
    {
        const auto db = tarvel::appserver::openConnection(
            "sqlite:" + QFile::encodeName(m_database->path()).toStdString());
        db->execute("CREATE TEMP TABLE added AS "
                    "WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq "
                    "WHERE i < " +
                    std::to_string(count) +
                    ") SELECT e.COD_EMPL, printf('%-12s', printf('G-%07d', i)) AS NRO_CONT "
                    "FROM seq JOIN (SELECT COD_EMPL, row_number() OVER (ORDER BY COD_EMPL) - 1 "
                    "AS n, count(*) OVER () AS m FROM BI_EMPLE WHERE COD_EMPR = 1) e "
                    "ON e.n = i % e.m");
        db->execute("INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, FEC_INIC) "
                    "SELECT 1, COD_EMPL, NRO_CONT, '2018-01-01T00:00:00.000' FROM added");
        db->execute("INSERT INTO NM_DRDOC (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_EMPL, "
                    "NRO_CONT, COD_CADO) SELECT 'DEMO    ', '2024-01-15T08:00:00.000', 'A', 1, "
                    "COD_EMPL, NRO_CONT, NULL FROM added");
    }

    int countRelations()
    {
        const auto db = tarvel::appserver::openConnection(
            "sqlite:" + QFile::encodeName(m_database->path()).toStdString());
        const auto result = db->query("SELECT count(*) FROM NM_DRDOC");
        return int(std::get<std::int64_t>(result.rows.at(0).at(0)));
    }

    int demoRelations = 0;
};

TEST_P(LargeRelation, TheWindowTakesKeysWhileTheRestOfTheRecordsArrive)
{
    ASSERT_TRUE(loadWindow());
    TTarvelDBgrid *grid = window()->DBGFrm;
    const int first = relation()->LoadedRecordCount();
    EXPECT_LT(first, kAddedRelations) << "the load waited for every record";
    EXPECT_GT(first, 0);

    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(relation()->RecNo(), 2);
    // Nothing asked for them: the rest come in behind the window as the events run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return relation()->LoadedRecordCount() > first; }, 10000));

    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    const int total = demoRelations + kAddedRelations;
    EXPECT_EQ(relation()->RecNo(), total);
    EXPECT_EQ(relation()->RecordCount(), total);
    auto *position = grid->findChild<QLabel *>(QStringLiteral("LblRegistro"));
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->text(), QStringLiteral("Registro %1 de %1").arg(total));
}

// Down on the last row there is goes to the next record, arrived or not. Checked before any
// event runs, so that the rest cannot all have come in meanwhile.
TEST_P(LargeRelation, DownOnTheLastRowThereIsGoesToTheNextRecord)
{
    ASSERT_TRUE(loadWindow());
    TTarvelDBgrid *grid = window()->DBGFrm;
    const int loaded = relation()->LoadedRecordCount();
    ASSERT_LT(loaded, demoRelations + kAddedRelations) << "the load waited for every record";
    grid->setFocus();
    relation()->SetRecNo(loaded);
    ASSERT_EQ(grid->currentIndex().row(), loaded - 1);
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(relation()->RecNo(), loaded + 1);
}

INSTANTIATE_TEST_SUITE_P(Transports, LargeRelation, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Http" : "InProcess";
                         });

} // namespace
