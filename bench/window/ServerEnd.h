#pragma once

#include <QString>

#include <memory>

class TBenchDatabase;
namespace tarvel::appserver {
class HttpServer;
class Service;
} // namespace tarvel::appserver

// Where the records go: the embedded server on the file, or a server behind loopback HTTP.
class TServerEnd
{
public:
    TServerEnd(const TBenchDatabase &database, bool overHttp);
    ~TServerEnd();
    TServerEnd(const TServerEnd &) = delete;
    TServerEnd &operator=(const TServerEnd &) = delete;

    const QString &Parameter() const { return m_parameter; }

private:
    std::unique_ptr<tarvel::appserver::Service> m_service;
    std::unique_ptr<tarvel::appserver::HttpServer> m_http;
    QString m_parameter;
};
