#pragma once

#include "TarvelCtrlExport.h"

#include "host/TarvelCtrl/RecordForwarder.h"
#include "protocol/Protocol.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class TRecordReceiver;

// How a connection reaches its application server: the same requests and answers in-process
// and over HTTP. Send raises EConnectionLost when the server cannot be reached.
class TARVEL_CTRL_EXPORT TTransport
{
public:
    virtual ~TTransport();
    virtual tarvel::protocol::Response Send(const tarvel::protocol::Request &request) = 0;
    // A records call whose rows go to the receiver as they arrive, never as a document of the
    // whole answer; a 200 answer's body is then empty. By default through the server's row
    // sink (in-process). Raises what the receiver raises.
    virtual tarvel::protocol::Response SendRecords(const tarvel::protocol::Request &request,
                                                   TRecordReceiver &receiver);
    // The last request before the transport goes (the logout): nothing waits for its answer,
    // so it may give up sooner than Send. By default Send.
    virtual tarvel::protocol::Response SendClosing(const tarvel::protocol::Request &request);
    // What it talks to, for messages.
    virtual QString Description() const = 0;
    // A transport of its own to the same server, for another thread of this process: over HTTP
    // a socket of its own, in-process the same service.
    virtual std::unique_ptr<TTransport> OpenChannel() const = 0;
    // The calling thread sends nothing more through this transport: what the server keeps for
    // that thread goes. By default nothing.
    virtual void LeaveThread();

protected:
    // How SendRecords hands the server's rows to the receiver; by default on the calling thread.
    virtual TRecordForwarder::Conversion RowConversion() const;
};

// An answer that says the server lost its database (503 "unreachable") is a lost connection
// to the client as well: nothing is taken back and an apply goes again under its identifier,
// since the server cannot tell whether its last commit went through. Raises EConnectionLost
// with the server's message; other answers pass.
TARVEL_CTRL_EXPORT tarvel::protocol::Response
RaiseIfDatabaseUnreachable(tarvel::protocol::Response response);

// The requests that this process's connections send, by path: how many and how long their
// answers took. Off until enabled, so that an ordinary run pays one flag test per request.
// For benchmarks and diagnostics.
class TARVEL_CTRL_EXPORT TTransportTally
{
public:
    struct Entry
    {
        std::uint64_t calls = 0;
        std::int64_t nanoseconds = 0;
    };
    using Entries = std::map<std::string, Entry>;

    static void SetEnabled(bool enabled);
    static bool Enabled();
    static void Record(const std::string &path, std::int64_t nanoseconds);
    // What was recorded since the last call; the tally starts again from nothing.
    static Entries Take();
};
