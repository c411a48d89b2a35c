#include "tests/reports/ReportData.h"

#include "appserver/Database.h"
#include "appserver/Value.h"

#include <QFile>

namespace server = tarvel::appserver;

void replaceRelations(const QString &databaseFile, int company, const std::vector<ReportRow> &rows)
{
    const auto db =
        server::openConnection("sqlite:" + QFile::encodeName(databaseFile).toStdString());
    const std::int64_t code = company;
    db->execute("DELETE FROM NM_DRDOC WHERE COD_EMPR = ?", {code});
    for (const ReportRow &row : rows) {
        // The same padded contract goes into NM_CONTR and NM_DRDOC, so the two keys match.
        const std::string contract = server::padRight(row.contract.toStdString(), 12);
        // Empty names merely skip this insert; an employee already stored under the code stays.
        if (!row.givenNames.isEmpty())
            db->execute("INSERT OR REPLACE INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL, "
                        "COD_INTE) VALUES (?, ?, ?, ?, ?)",
                        {code, row.employee, server::padRight(row.givenNames.toStdString(), 25),
                         server::padRight(row.surnames.toStdString(), 25),
                         server::padRight("T", 6)});
        db->execute("INSERT OR IGNORE INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, FEC_INIC) "
                    "VALUES (?, ?, ?, ?)",
                    {code, row.employee, contract, std::string("2024-01-15T00:00:00.000")});
        db->execute("INSERT INTO NM_DRDOC (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_EMPL, "
                    "NRO_CONT, COD_CADO) VALUES (?, ?, ?, ?, ?, ?, ?)",
                    {server::padRight("DEMO", 8), std::string("2024-02-01T10:00:00.000"),
                     std::string("A"), code, row.employee, contract,
                     row.category ? server::Value(std::int64_t(*row.category)) : server::Value()});
    }
}

void renameCompany(const QString &databaseFile, int company, const QString &name,
                   const QString &nit)
{
    const auto db =
        server::openConnection("sqlite:" + QFile::encodeName(databaseFile).toStdString());
    db->execute("UPDATE GN_EMPRE SET NOM_EMPR = ?, NIT_EMPR = ? WHERE COD_EMPR = ?",
                {server::padRight(name.toStdString(), 60), server::padRight(nit.toStdString(), 15),
                 std::int64_t(company)});
}

std::vector<ReportRow> categoryRows(int category, int count, double first)
{
    std::vector<ReportRow> rows;
    // Category 4 with count 2 and first 100 gives employees 100 and 101, contracts K-1 and K-2,
    // both with surname Apellido4. Contracts restart at K-1 on every call, so `first` must keep
    // the employees of two calls apart.
    for (int i = 0; i < count; ++i)
        rows.push_back({first + i, QStringLiteral("Nombre%1").arg(i + 1),
                        QStringLiteral("Apellido%1").arg(category),
                        QStringLiteral("K-%1").arg(i + 1), category});
    return rows;
}
