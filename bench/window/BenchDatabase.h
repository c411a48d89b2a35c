#pragma once

#include <QString>
#include <QTemporaryDir>

#include <vector>

// The window benchmark's database: the demo data in a temporary folder, its relation filled up
// to a number of rows that point at the demo employees, and a few employees of the demo company
// with one contract each and no relation yet, for the clerk's inserts.
class TBenchDatabase
{
public:
    // Raises std::runtime_error when the file cannot be made.
    TBenchDatabase(int relationRows, int freshEmployees);

    QString Path() const;
    QString ServerParameter() const { return QStringLiteral("sqlite:") + Path(); }
    // The demo user's password: TARVEL_DEMO_PASSWORD, or one made for this run.
    const QString &Password() const { return m_password; }
    int RelationRows() const { return m_relationRows; }
    // Employees whose only contract has no relation: each can be inserted once.
    const std::vector<double> &FreshEmployees() const { return m_freshEmployees; }

private:
    void fill(int relationRows, int freshEmployees);

    QTemporaryDir m_folder;
    QString m_password;
    int m_relationRows = 0;
    std::vector<double> m_freshEmployees;
};
