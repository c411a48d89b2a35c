#pragma once

#include "appserver/HttpServer.h"
#include "appserver/Service.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class SClientDataSet;
class SDCOMConnection;
class TDtmNmDrdoc;

// The benchmarks' settings: the database file made by make-db.sh and the demo password it set.
struct TBenchOptions
{
    QString dbFile;
    QString password;
};
// Takes "--db FILE" out of the arguments (the rest is left for Google Benchmark); the password
// comes from TARVEL_DEMO_PASSWORD as make-db.sh used it. Exits with a message when no file.
TBenchOptions TakeBenchOptions(int &argc, char **argv);

// The application server behind loopback HTTP, in this process on threads of its own.
class TBenchHttpServer
{
public:
    explicit TBenchHttpServer(const QString &dbFile);
    ~TBenchHttpServer();
    QString Address() const;

private:
    std::unique_ptr<tarvel::appserver::Service> m_service;
    std::unique_ptr<tarvel::appserver::HttpServer> m_http;
};

// The teacher–category data module as the window uses it, without the window: its datasets on
// a connection of the bench's own, the company lookup on the user's companies, Application().Tag
// set to the company and a grid's worth of buffered records on the relation.
class TBenchModule
{
public:
    static constexpr int kGridRows = 20;
    static constexpr int kCompany = 1;

    // server: "sqlite:FILE" (embedded, in-process) or "HOST:PORT" (HTTP).
    TBenchModule(const QString &server, const QString &password);
    ~TBenchModule();
    TBenchModule(const TBenchModule &) = delete;
    TBenchModule &operator=(const TBenchModule &) = delete;

    TDtmNmDrdoc &Module() const;
    SClientDataSet &Relation() const;
    SClientDataSet &Employees() const;

    // Opens QryNmDrdoc afresh as the grid shows it; returns its record count.
    int OpenRelation();
    // One re-query of QryEmpleado for an employee of the company; returns its record count.
    int ReConsultarEmployee(double employee);

private:
    std::unique_ptr<SDCOMConnection> m_connection;
    std::unique_ptr<SClientDataSet> m_companies;
    QPointer<TDtmNmDrdoc> m_module;
};

// The employee codes of the company, read straight from the file.
std::vector<double> CompanyEmployees(const QString &dbFile, int company);

// The resident memory of this process now (VmRSS), in KiB.
long ResidentKiB();
