#include "host/TarvelCtrl/SClientDataSet.h"

namespace {
constexpr QLatin1String lineEnd("\r\n");
}

SClientDataSet::SClientDataSet(QObject *parent)
    : TClientDataSet(parent)
{}

SClientDataSet::~SClientDataSet() = default;

SDCOMConnection *SClientDataSet::RemoteServer() const
{
    return qobject_cast<SDCOMConnection *>(TClientDataSet::RemoteServer());
}

void SClientDataSet::SetRemoteServer(SDCOMConnection *connection)
{
    TClientDataSet::SetRemoteServer(connection);
}

QString SClientDataSet::CommandText() const
{
    QString text;
    for (const QString &line : m_sql)
        text += line + lineEnd;
    return text;
}

void SClientDataSet::SetCommandText(const QString &text)
{
    m_sql = text.split(lineEnd);
    if (!m_sql.isEmpty() && m_sql.last().isEmpty())
        m_sql.removeLast();
    TClientDataSet::SetCommandText(CommandText());
}
