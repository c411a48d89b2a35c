#pragma once

#include "host/TarvelCtrl/Transport.h"

#include <memory>

namespace tarvel::appserver {
class Service;
}

// The embedded server: the application server's Service running in this process on an
// SQLite file.
class TInProcessTransport : public TTransport
{
public:
    // Creates the database with the demo data on first use, then opens the service. Raises
    // Exception when the file cannot be created or opened.
    static std::unique_ptr<TInProcessTransport> OpenFile(const QString &path);

    explicit TInProcessTransport(std::unique_ptr<tarvel::appserver::Service> service,
                                 QString description);
    ~TInProcessTransport() override;

    tarvel::protocol::Response Send(const tarvel::protocol::Request &request) override;
    QString Description() const override { return m_description; }

private:
    std::unique_ptr<tarvel::appserver::Service> m_service;
    QString m_description;
};
