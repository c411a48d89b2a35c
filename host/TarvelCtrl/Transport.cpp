/*
 * Supplies the default behaviour that transports share, and a process-wide tally of requests by
 * path. SendRecords wraps the receiver in a forwarder, sends a copy of the request through the
 * virtual Send, and settles refusals once Send has returned. The tally is one mutex-guarded map
 * with an atomic flag outside the lock; Record does not test the flag itself.
 */
#include "host/TarvelCtrl/Transport.h"

#include "host/TarvelCtrl/RecordForwarder.h"
#include "platform/app/Exception.h"
#include "platform/data/ClientDataSet.h"

#include <atomic>
#include <mutex>

TTransport::~TTransport() = default;

tarvel::protocol::Response RaiseIfDatabaseUnreachable(tarvel::protocol::Response response)
{
    const nlohmann::json &body = response.body;
    // The is_object test comes first because value() throws on a JSON body that is null, a string
    // or an array.
    if (response.status == 503 && body.is_object() && body.value("fault", "") == "unreachable")
        throw EConnectionLost(QString::fromStdString(body.value("error", "")));
    return response;
}

tarvel::protocol::Response TTransport::SendRecords(const tarvel::protocol::Request &request,
                                                   TRecordReceiver &receiver)
{
    TRecordForwarder forwarder(receiver, RowConversion());
    tarvel::protocol::Request streamed{
        request.path, request.bearerToken, {}, &forwarder, &request.content()};
    tarvel::protocol::Response response = Send(streamed);
    forwarder.Finish();
    // Stands before the fallback below: when it raises, the receiver gets no packet.
    forwarder.RethrowRefusal();
    if (response.status == 200 && !forwarder.ReceivedFields()) {
        // A server that answered with the whole packet after all.
        receiver.Packet(response.body);
        response.body = nullptr;
    }
    return response;
}

tarvel::protocol::Response TTransport::SendClosing(const tarvel::protocol::Request &request)
{
    return Send(request);
}

void TTransport::LeaveThread() {}

TRecordForwarder::Conversion TTransport::RowConversion() const
{
    return TRecordForwarder::Conversion::Inline;
}

namespace {

struct Tally
{
    std::atomic<bool> enabled{false};
    std::mutex mutex;
    TTransportTally::Entries entries;
};

Tally &tally()
{
    // Never deleted, so a request sent during static destruction still finds a live mutex and map.
    static auto *instance = new Tally();
    return *instance;
}

} // namespace

void TTransportTally::SetEnabled(bool enabled)
{
    tally().enabled.store(enabled, std::memory_order_relaxed);
}

bool TTransportTally::Enabled()
{
    return tally().enabled.load(std::memory_order_relaxed);
}

void TTransportTally::Record(const std::string &path, std::int64_t nanoseconds)
{
    Tally &t = tally();
    const std::lock_guard<std::mutex> lock(t.mutex);
    // A new path starts from a zeroed entry: calls of 5 and 7 ns leave calls = 2 and nanoseconds =
    // 12.
    Entry &entry = t.entries[path];
    ++entry.calls;
    entry.nanoseconds += nanoseconds;
}

TTransportTally::Entries TTransportTally::Take()
{
    Tally &t = tally();
    const std::lock_guard<std::mutex> lock(t.mutex);
    Entries taken;
    taken.swap(t.entries);
    return taken;
}
