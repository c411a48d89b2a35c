#include "host/TarvelCtrl/ZSDBQbe.h"

#include "platform/data/ClientDataSet.h"

#include <QRegularExpression>

namespace {

bool hasWhere(const QString &statement)
{
    static const QRegularExpression where(QStringLiteral("\\bWHERE\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    return where.match(statement).hasMatch();
}

} // namespace

TZSDBQbe::TZSDBQbe(QWidget *parent)
    : QToolButton(parent)
{}

void TZSDBQbe::SetDataset(TClientDataSet *dataSet)
{
    m_dataSet = dataSet;
    Inicializar(false);
}

void TZSDBQbe::Inicializar(bool keepStatement)
{
    if (!keepStatement && m_dataSet)
        m_statement = m_dataSet->CommandText();
    Tag = hasWhere(m_statement) ? 1 : 0;
}

QString TZSDBQbe::StatementWith(const QString &condition) const
{
    QString text = condition.trimmed();
    static const QRegularExpression leadingAnd(QStringLiteral("^AND\\s+"),
                                               QRegularExpression::CaseInsensitiveOption);
    text.remove(leadingAnd);
    QString statement = m_statement;
    while (statement.endsWith(QLatin1Char('\n')) || statement.endsWith(QLatin1Char('\r')))
        statement.chop(1);
    if (text.isEmpty())
        return statement + QStringLiteral("\r\n");
    return statement + (Tag == 1 ? QStringLiteral("\r\nAND ") : QStringLiteral("\r\nWHERE ")) +
           text + QStringLiteral("\r\n");
}

void TZSDBQbe::Zquery(const QString &condition)
{
    if (!m_dataSet)
        return;
    m_dataSet->Close();
    m_dataSet->SetCommandText(StatementWith(condition));
    m_dataSet->Open();
}
