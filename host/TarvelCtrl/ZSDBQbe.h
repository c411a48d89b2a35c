#pragma once

#include <QPointer>
#include <QToolButton>

class TClientDataSet;

// The query-by-example button: it keeps the statement of the dataset it is bound to, and reopens
// the dataset with that statement plus a condition.
class TZSDBQbe : public QToolButton
{
    Q_OBJECT
public:
    explicit TZSDBQbe(QWidget *parent = nullptr);

    // Binds the dataset and keeps its current statement as the base of every query.
    void SetDataset(TClientDataSet *dataSet);
    TClientDataSet *Dataset() const { return m_dataSet; }
    const QString &Statement() const { return m_statement; }

    // 1 when the statement already has a WHERE, so a condition is joined with AND.
    int Tag = 0;
    bool PermiteFiltro = true;
    bool Refrescar = true;
    bool SQLUpperCase = false;

    void Inicializar(bool keepStatement);
    // Reopens the dataset with the statement plus the condition ("AND x = 1" or "x = 1").
    void Zquery(const QString &condition);
    // The statement that Zquery runs for a condition.
    QString StatementWith(const QString &condition) const;

private:
    QPointer<TClientDataSet> m_dataSet;
    QString m_statement;
};
