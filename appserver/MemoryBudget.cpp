#include "appserver/MemoryBudget.h"

#include <algorithm>
#include <malloc.h>

namespace tarvel::appserver {

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
// Reserved in steps of this, so that a call asks the budget once per quarter MiB at most.
constexpr std::size_t kStep = 256 * 1024;
// A call that held more than this gives the heap's free memory back when it ends.
constexpr std::size_t kTrimAfterBytes = 16 * kMiB;

std::size_t roundUp(std::size_t bytes)
{
    return (bytes + kStep - 1) / kStep * kStep;
}

} // namespace

std::string groupedNumber(std::size_t number)
{
    std::string digits = std::to_string(number);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ".");
    return digits;
}

std::string byteSizeText(std::size_t bytes)
{
    if (bytes >= kMiB && bytes % kMiB == 0)
        return groupedNumber(bytes / kMiB) + " MiB";
    return groupedNumber(bytes) + " bytes";
}

RequestError valueTooLarge()
{
    return RequestError(422, "Un valor de la consulta supera el límite de " +
                                 byteSizeText(kMaxValueBytes) + " por valor; acote la consulta.");
}

RequestError patternTooLong()
{
    return RequestError(422, "Un patrón de LIKE o los caracteres que quita trim superan el "
                             "límite de " +
                                 byteSizeText(kMaxPatternBytes) + "; acórtelos.");
}

RequestError databaseOutOfMemory()
{
    return RequestError(503, "La base de datos no tiene memoria libre para esta consulta; "
                             "acote la consulta o intente de nuevo en unos segundos.");
}

MemoryBudget::MemoryBudget(std::size_t capacity)
    : m_capacity(capacity)
{}

bool MemoryBudget::tryReserve(std::size_t bytes)
{
    std::size_t now = m_used.load(std::memory_order_relaxed);
    while (now + bytes <= m_capacity)
        if (m_used.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed))
            return true;
    return false;
}

// What this thread holds of one budget at a time (a worker runs one call at a time).
struct HeldHere
{
    const MemoryBudget *budget = nullptr;
    std::size_t bytes = 0;
};
thread_local HeldHere tHeld;

void MemoryBudget::heldHere(std::size_t more, std::size_t less)
{
    if (tHeld.budget != this) { // a budget made since this thread last held one
        tHeld = {this, 0};
    }
    const bool was = tHeld.bytes > 0;
    tHeld.bytes = tHeld.bytes + more - std::min(less, tHeld.bytes + more);
    if (!was && tHeld.bytes > 0)
        m_holders.fetch_add(1, std::memory_order_relaxed);
    else if (was && tHeld.bytes == 0)
        m_holders.fetch_sub(1, std::memory_order_relaxed);
}

bool MemoryBudget::reserve(std::size_t bytes, std::chrono::steady_clock::time_point until)
{
    if (m_capacity == 0)
        return true;
    if (bytes > m_capacity)
        return false;
    bool got = tryReserve(bytes);
    if (!got) {
        std::unique_lock lock(m_mutex);
        const bool holding = tHeld.budget == this && tHeld.bytes > 0;
        // Every other holder waiting as well: nothing would come back in time.
        if (holding && m_waitingHolders + 1 >= m_holders.load(std::memory_order_relaxed))
            return false;
        m_waitingHolders += holding ? 1 : 0;
        while (!(got = tryReserve(bytes)))
            if (m_released.wait_until(lock, until) == std::cv_status::timeout) {
                got = tryReserve(bytes);
                break;
            }
        m_waitingHolders -= holding ? 1 : 0;
    }
    if (got)
        heldHere(bytes, 0);
    return got;
}

void MemoryBudget::release(std::size_t bytes)
{
    if (m_capacity == 0 || bytes == 0)
        return;
    heldHere(0, bytes);
    m_used.fetch_sub(bytes, std::memory_order_relaxed);
    // Under the lock, so that a waiter between its try and its wait cannot miss it.
    std::lock_guard lock(m_mutex);
    m_released.notify_all();
}

MemoryShare::MemoryShare(MemoryBudget *budget, std::chrono::steady_clock::time_point deadline)
    : m_budget(budget)
    , m_deadline(deadline)
{}

MemoryShare::~MemoryShare()
{
    if (m_budget)
        m_budget->release(m_reserved);
    if (m_peak > kTrimAfterBytes)
        trimHeap();
}

void MemoryShare::hold(Part part, std::size_t bytes)
{
    m_parts[part] = bytes;
    std::size_t total = 0;
    for (const std::size_t held : m_parts)
        total += held;
    m_peak = std::max(m_peak, total);
    if (!m_budget || m_budget->capacity() == 0)
        return;
    if (total > m_reserved) {
        const std::size_t more = roundUp(total) - m_reserved;
        const auto until = std::min(m_deadline, std::chrono::steady_clock::now() + kLongestWait);
        if (!m_budget->reserve(more, until))
            throw RequestError(422, "La respuesta necesita más memoria de la que el servidor "
                                    "reserva para las respuestas en curso (" +
                                        byteSizeText(m_budget->capacity()) +
                                        " entre todas); acote la consulta o intente de nuevo.");
        m_reserved += more;
    } else if (m_reserved > roundUp(total) + 16 * kStep) {
        // Much less is held than reserved (a long row has gone): the rest is for others.
        const std::size_t less = m_reserved - roundUp(total);
        m_budget->release(less);
        m_reserved -= less;
    }
}

void returnBigAllocations()
{
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

void trimHeap()
{
    malloc_trim(0);
}

} // namespace tarvel::appserver
