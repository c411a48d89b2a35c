#pragma once

#include "TarvelCtrlExport.h"

#include "host/TarvelCtrl/SDCOMConnection.h"
#include "platform/data/ClientDataSet.h"

#include <QStringList>

// The suite's remote client dataset: a client dataset on a provider of the connection's
// server, with its statement kept as lines.
class TARVEL_CTRL_EXPORT SClientDataSet : public TClientDataSet
{
    Q_OBJECT
    // Settable by name, as stored designs set them.
    Q_PROPERTY(int Company READ Company WRITE SetCompany)
    Q_PROPERTY(QString SMainTable READ SMainTable WRITE SetSMainTable)
    Q_PROPERTY(bool SAuditFields READ SAuditFields WRITE SetSAuditFields)
public:
    explicit SClientDataSet(QObject *parent = nullptr);
    ~SClientDataSet() override;

    SDCOMConnection *RemoteServer() const;
    void SetRemoteServer(SDCOMConnection *connection);

    int Company() const { return m_company; }
    void SetCompany(int company) { m_company = company; }
    const QString &SMainTable() const { return m_mainTable; }
    void SetSMainTable(const QString &table) { m_mainTable = table; }
    bool SAuditFields() const { return m_auditFields; }
    void SetSAuditFields(bool on) { m_auditFields = on; }

    // The statement lines; the command text is every line followed by CR LF.
    QStringList &SQL() { return m_sql; }
    const QStringList &SQL() const { return m_sql; }
    void SetSQL(const QStringList &lines) { m_sql = lines; }
    QString CommandText() const override;
    void SetCommandText(const QString &text) override;

protected:
    QString RecordTable() const override { return m_mainTable; }

private:
    QStringList m_sql;
    int m_company = 0;
    QString m_mainTable;
    bool m_auditFields = false;
};
