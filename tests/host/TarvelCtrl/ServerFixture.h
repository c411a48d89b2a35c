#pragma once

#include "appserver/HttpServer.h"
#include "appserver/Service.h"
#include "host/TarvelCtrl/SClientDataSet.h"
#include "host/TarvelCtrl/SDCOMConnection.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

enum class Transport { InProcess, Http };

// The real application server on a fresh copy of a demo database in a temporary folder,
// reached in-process or over HTTP on loopback.
class ServerFixture
{
public:
    explicit ServerFixture(Transport transport);
    ~ServerFixture();

    // A new connection logged in as the demo user.
    std::unique_ptr<SDCOMConnection> connect();
    QString serverParameter() const;
    QString databaseFile() const { return m_dir.filePath(QStringLiteral("tarvel.sqlite")); }

    // HTTP only: the server goes away and comes back on the same port.
    void stopServer();
    void restartServer();

    static QString demoPassword();

private:
    Transport m_transport;
    QTemporaryDir m_dir;
    std::unique_ptr<tarvel::appserver::Service> m_service;
    std::unique_ptr<tarvel::appserver::HttpServer> m_http;
    int m_port = 0;
};

// A dataset over NM_DRDOC with the record's persistent fields.
std::unique_ptr<SClientDataSet> recordDataSet(SDCOMConnection *connection);
// The relation rows of one employee of company 1, fresh from the server.
std::unique_ptr<SClientDataSet> relationsOf(SDCOMConnection *connection, double employee);

class RemoteTest : public ::testing::TestWithParam<Transport>
{
protected:
    void SetUp() override
    {
        server = std::make_unique<ServerFixture>(GetParam());
        connection = server->connect();
    }
    std::unique_ptr<ServerFixture> server;
    std::unique_ptr<SDCOMConnection> connection;
};

std::string transportName(const ::testing::TestParamInfo<Transport> &info);
