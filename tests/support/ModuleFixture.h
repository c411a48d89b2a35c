#pragma once

#include "tests/support/TarvelTest.h"
#include "tests/support/TestDatabase.h"

#include "platform/ui/DBNavigator.h"

#include <QVariantMap>

#include <functional>
#include <memory>

class QWidget;
namespace tarvel::appserver {
class HttpServer;
class Service;
} // namespace tarvel::appserver
class SClientDataSet;
class SDCOMConnection;
class TDBEdit;
class TDataSet;
class TFrmNmDrdoc;

// The module loaded on a fresh demo database, its window embedded in a frame that is shown and
// exposed, as the host shows it.
class ModuleFixture : public TarvelTest
{
protected:
    ModuleFixture();
    ~ModuleFixture() override;
    void SetUp() override;
    void TearDown() override;

    // Loads with the given company and launch filter; false when the load returned no window.
    bool loadWindow(const QString &company = QStringLiteral("1"), const QString &filter = {});

    TFrmNmDrdoc *window() const;
    TDataSet *relation() const;
    QVariant value(const char *field) const;

    void click(TNavigateBtn button);
    // Types into the edit as a clerk does: a click into it, the keys, then Enter.
    void typeInto(TDBEdit *edit, const QString &text);
    void clearAndType(TDBEdit *edit, const QString &text);
    bool locate(double employee, const QString &contract);

    // The next load reaches the database through a remote application server over loopback
    // HTTP, as many clerks do; call before loadWindow.
    void serveOverHttp();
    // The remote server goes away and comes back on the same port.
    void stopServer();
    void restartServer();

    // Another clerk's connection to the same database, as user OTRO.
    SDCOMConnection &secondClient();
    // The relation row as the server now holds it; empty when there is none.
    QVariantMap serverRow(int company, double employee, const QString &contract);
    // Changes one column of a relation row through the second client.
    void changeOnServer(double employee, const QString &contract, const char *field,
                        const QVariant &value);
    // Deletes a relation row through the second client.
    void deleteOnServer(double employee, const QString &contract);

    QString serverParameter() const;
    // Finds the relation row through the second client, changes it and applies the change.
    void onServer(double employee, const QString &contract,
                  const std::function<void(SClientDataSet &)> &change);

    std::unique_ptr<TestDatabase> m_database;
    std::unique_ptr<tarvel::appserver::Service> m_service;
    std::unique_ptr<tarvel::appserver::HttpServer> m_http;
    int m_port = 0;
    std::unique_ptr<QWidget> m_frame;
    std::unique_ptr<SDCOMConnection> m_second;
};
