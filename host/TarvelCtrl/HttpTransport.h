#pragma once

#include "TarvelCtrlExport.h"

#include "host/TarvelCtrl/Transport.h"

#include <memory>

namespace httplib {
class Client;
class Result;
} // namespace httplib

// A remote tarvel-appserver over HTTP/1.1 with a kept-alive connection.
class TARVEL_CTRL_EXPORT THttpTransport : public TTransport
{
public:
    // address: "HOST:PORT" (plain HTTP) or an "http://" or "https://" address. `channel`: a
    // transport of a thread that reads whole answers (OpenChannel's), whose rows are converted
    // on a thread of their own while the next ones are read.
    explicit THttpTransport(const QString &address, bool channel = false);
    ~THttpTransport() override;

    tarvel::protocol::Response Send(const tarvel::protocol::Request &request) override;
    // The answer's text is read into the receiver as it is parsed (no JSON document of it).
    tarvel::protocol::Response SendRecords(const tarvel::protocol::Request &request,
                                           TRecordReceiver &receiver) override;
    // With short timeouts: an unload never waits long for a server that is gone.
    tarvel::protocol::Response SendClosing(const tarvel::protocol::Request &request) override;
    QString Description() const override { return m_address; }
    std::unique_ptr<TTransport> OpenChannel() const override;

    // PEM certificates that an https:// server's certificate must chain to, for every transport
    // made afterwards; empty (the default): the system's store.
    static void SetTrustedCertificates(const QString &caFile);

    // Whether the text names a remote server rather than a file or a setting.
    static bool IsAddress(const QString &text);

private:
    // The raw answer; raises EConnectionLost when the server cannot be reached.
    httplib::Result post(const tarvel::protocol::Request &request);

    QString m_address;
    bool m_channel;
    std::unique_ptr<httplib::Client> m_client;
};
