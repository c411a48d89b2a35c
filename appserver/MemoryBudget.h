#pragma once

#include "TarvelAppServiceExport.h"

#include "appserver/Errors.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

namespace tarvel::appserver {

// The longest value a client's text may read or build, and the longest memo or blob a write may
// store, so that every stored value stays readable. The schema's longest columns are memos
// (GN_NOTAS.NOTA) and a company's logo (GN_EMPRE.BMP_REPO): a note of 1 MiB is some 500 pages.
constexpr std::size_t kMaxValueBytes = std::size_t{1} << 20;
// SQLite's length limit bounds a row as well as a value (a sorted row holding a note and its
// upper-cased copy), so it builds up to this; a longer value than kMaxValueBytes is refused where
// it is used (LIKE, trim, upper, lower) or read.
constexpr std::size_t kMaxRowBytes = 16 * kMaxValueBytes;
// The longest LIKE pattern, and set of characters trim() takes: a match costs up to the value's
// length times the pattern's (0.4 s for 1 MiB and 512 bytes here), so both are bounded. The
// longest text column holds 60 characters.
constexpr std::size_t kMaxPatternBytes = 512;
// What the answers of all calls may hold at once unless `serve --memory-budget-mib` says.
// With SQLite's heap bound of half as much, the baseline and the bodies of 16 calls of 8 MB,
// a server stays within 512 MiB.
constexpr std::size_t kDefaultMemoryBudgetBytes = std::size_t{192} << 20;

// "1 MiB", "512 bytes": a size in the words of the refusals.
TARVEL_APPSERVICE_EXPORT std::string byteSizeText(std::size_t bytes);
// Spanish thousands: 2.000.000.
TARVEL_APPSERVICE_EXPORT std::string groupedNumber(std::size_t number);

TARVEL_APPSERVICE_EXPORT RequestError valueTooLarge();
TARVEL_APPSERVICE_EXPORT RequestError patternTooLong();
// SQLite's own memory is used up (sqlite3_hard_heap_limit64): the call is refused whole.
TARVEL_APPSERVICE_EXPORT RequestError databaseOutOfMemory();

// The memory that the answers of all calls may hold at once, reserved as they grow. Without a
// capacity nothing is counted.
class TARVEL_APPSERVICE_EXPORT MemoryBudget
{
public:
    explicit MemoryBudget(std::size_t capacity = kDefaultMemoryBudgetBytes);
    MemoryBudget(const MemoryBudget &) = delete;
    MemoryBudget &operator=(const MemoryBudget &) = delete;

    std::size_t capacity() const { return m_capacity; }
    std::size_t used() const { return m_used.load(std::memory_order_relaxed); }
    // Waits while others hold too much, at most until `until`; false when the bytes are not
    // there in time, more than the whole budget is asked, or every other thread that holds
    // some is waiting too (none would give back: this one gives up at once). A call's shares
    // live on the thread that runs it.
    bool reserve(std::size_t bytes, std::chrono::steady_clock::time_point until);
    void release(std::size_t bytes);

private:
    bool tryReserve(std::size_t bytes);
    void heldHere(std::size_t more, std::size_t less);

    const std::size_t m_capacity;
    std::atomic<std::size_t> m_used{0};
    std::atomic<int> m_holders{0}; // threads holding some of the budget
    int m_waitingHolders = 0;      // of those, the ones waiting for more (under m_mutex)
    std::mutex m_mutex;
    std::condition_variable m_released;
};

// One call's part of a budget: what each stage of its answer holds now, reserved in steps so
// that the budget is asked rarely, and handed back whole at the end.
class TARVEL_APPSERVICE_EXPORT MemoryShare
{
public:
    // The copies of the request (its body, the client's text planned and bound), the row
    // as the database hands it over, the row converted for the wire, the rows kept until the
    // answer's fields are known, the JSON text not yet sent.
    enum Part { Request, Read, Wire, Held, Text, kParts };

    // A call that would pass the budget waits at most this long, within its own deadline.
    static constexpr std::chrono::milliseconds kLongestWait{2000};

    MemoryShare(MemoryBudget *budget, std::chrono::steady_clock::time_point deadline);
    ~MemoryShare();
    MemoryShare(const MemoryShare &) = delete;
    MemoryShare &operator=(const MemoryShare &) = delete;

    // Throws RequestError 422 naming the budget when the bytes cannot be had in time.
    void hold(Part part, std::size_t bytes);
    std::size_t peak() const { return m_peak; }

private:
    MemoryBudget *m_budget;
    std::chrono::steady_clock::time_point m_deadline;
    std::size_t m_parts[kParts] = {};
    std::size_t m_reserved = 0;
    std::size_t m_peak = 0;
};

// Big allocations go straight back to the system when freed (a fixed mmap threshold): a call
// that held hundreds of MiB does not leave them in the heap. Once, before serving.
TARVEL_APPSERVICE_EXPORT void returnBigAllocations();
// After a call that held much: what the heap keeps free goes back to the system.
TARVEL_APPSERVICE_EXPORT void trimHeap();

} // namespace tarvel::appserver
