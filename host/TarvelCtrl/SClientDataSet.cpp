/*
 * Keeps a dataset's statement as lines and converts it to and from a single text in which CR LF
 * ends each line.
 */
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
    qsizetype size = 0;
    for (const QString &line : m_sql)
        size += line.size() + 2;
    QString text;
    text.reserve(size);
    for (const QString &line : m_sql) {
        text += line;
        text += lineEnd;
    }
    return text;
}

void SClientDataSet::SetCommandText(const QString &text)
{
    m_sql = text.split(lineEnd);
    // "A", CR LF splits into "A" and an empty piece; dropping that piece keeps a round trip from
    // adding a line.
    if (!m_sql.isEmpty() && m_sql.last().isEmpty())
        m_sql.removeLast();
    // The base class gets the rejoined text, which ends in CR LF even if the given one did not.
    TClientDataSet::SetCommandText(CommandText());
}
