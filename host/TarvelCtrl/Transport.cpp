#include "host/TarvelCtrl/Transport.h"

#include <atomic>
#include <mutex>

TTransport::~TTransport() = default;

namespace {

struct Tally
{
    std::atomic<bool> enabled{false};
    std::mutex mutex;
    TTransportTally::Entries entries;
};

Tally &tally()
{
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
