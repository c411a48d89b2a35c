/*
 * Gives the client a server parameter: the database file itself, or the address of an HTTP server
 * started here with a port that start() returns.
 */
#include "bench/window/ServerEnd.h"

#include "appserver/HttpServer.h"
#include "appserver/Service.h"
#include "bench/window/BenchDatabase.h"

TServerEnd::TServerEnd(const TBenchDatabase &database, bool overHttp)
{
    if (!overHttp) {
        m_parameter = database.ServerParameter();
        return;
    }
    m_service = tarvel::appserver::Service::open(database.ServerParameter().toStdString());
    tarvel::appserver::HttpServerOptions options;
    options.host = "127.0.0.1";
    options.threads = 4;
    m_http = std::make_unique<tarvel::appserver::HttpServer>(*m_service, options);
    m_parameter = QStringLiteral("127.0.0.1:%1").arg(m_http->start());
}

TServerEnd::~TServerEnd()
{
    // Nothing was started for the embedded end, so m_http is null there.
    if (m_http)
        m_http->stop();
}
