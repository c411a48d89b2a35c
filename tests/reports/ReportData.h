#pragma once

#include <QString>

#include <optional>
#include <vector>

// The relations of a company replaced, in a test's SQLite database, by the given ones; each
// employee and contract is made as well unless it exists.
struct ReportRow
{
    double employee;
    QString givenNames; // empty: the employee does not exist
    QString surnames;
    QString contract;
    std::optional<int> category;
};

void replaceRelations(const QString &databaseFile, int company, const std::vector<ReportRow> &rows);

// The company's name and identification (NIT) changed, in a test's SQLite database.
void renameCompany(const QString &databaseFile, int company, const QString &name,
                   const QString &nit);

// Rows of one category for employees numbered from `first`.
std::vector<ReportRow> categoryRows(int category, int count, double first);
