#pragma once

#include "TarvelEmbeddedExport.h"

#include "host/TarvelCtrl/Transport.h"

#include <memory>
#include <optional>

namespace tarvel::appserver {
class Service;
}

// The embedded server: the application server's Service running in this process on an
// SQLite file. Its library is the only part of the client that links the server; connections
// reach it through TTransportFactory, which loads the library when an address wants it.
class TARVEL_EMBEDDED_EXPORT TInProcessTransport : public TTransport
{
public:
    // Opens the service on an existing file, bringing an older schema up to date. With a demo
    // password, a missing file is created first (and its folder) with the demo data, DEMO
    // taking that password: the host's first run. Raises Exception when the file is missing
    // and not to be created, or cannot be created or opened.
    static std::unique_ptr<TInProcessTransport>
    OpenFile(const QString &path, const std::optional<QString> &createWithDemoPassword = {});

    // `channel`: a transport of a thread that reads whole answers (OpenChannel's), whose rows
    // are converted on a thread of their own while the service reads the next ones.
    TInProcessTransport(std::shared_ptr<tarvel::appserver::Service> service, QString description,
                        bool channel = false);
    ~TInProcessTransport() override;

    tarvel::protocol::Response Send(const tarvel::protocol::Request &request) override;
    QString Description() const override { return m_description; }
    // The same service, which serves any number of threads.
    std::unique_ptr<TTransport> OpenChannel() const override;
    // The thread's database connection goes back to the service for the next thread.
    void LeaveThread() override;

protected:
    TRecordForwarder::Conversion RowConversion() const override;

private:
    std::shared_ptr<tarvel::appserver::Service> m_service;
    QString m_description;
    bool m_channel;
};

// Hands OpenFile to TTransportFactory: what the factory calls once it has loaded this library,
// and what a program that links it calls before its first embedded connection.
extern "C" TARVEL_EMBEDDED_EXPORT void TarvelEmbeddedRegister();
