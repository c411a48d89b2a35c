/*
 * Passes rows to a receiver cell by cell, either on the caller's thread or in batches on a
 * converting thread. Rows gather in m_filling, a full batch moves to m_handed, and the converting
 * thread forwards it and returns its buffers through m_spare. The mutex guards both queues and the
 * two end flags, while m_refused is atomic because both threads read it without the lock. Finish
 * has to follow the last row and precede RethrowRefusal, since joining the thread is what makes
 * m_refusal readable here.
 */
#include "host/TarvelCtrl/RecordForwarder.h"

#include "platform/data/ClientDataSet.h"

#include <variant>

namespace {

// Rows of one hand-over, and hand-overs waiting at most: the threads meet once per batch, and
// the server reads no further ahead than that.
constexpr std::size_t kBatchRows = 256;
constexpr std::size_t kHandedBatches = 4;

struct CellVisitor
{
    TRecordReceiver &receiver;

    void operator()(std::monostate) const { receiver.Null(); }
    void operator()(std::int64_t value) const { receiver.Integer(value); }
    void operator()(double value) const { receiver.Float(value); }
    void operator()(const std::string &text) const { receiver.Text(text); }
    void operator()(const tarvel::protocol::Bytes &bytes) const
    {
        receiver.Bytes(reinterpret_cast<const char *>(bytes.data.data()),
                       qsizetype(bytes.data.size()));
    }
};

} // namespace

TRecordForwarder::TRecordForwarder(TRecordReceiver &receiver, Conversion conversion)
    : m_receiver(receiver)
    , m_conversion(conversion)
{}

TRecordForwarder::~TRecordForwarder()
{
    // Nothing to stop when no full batch ever started the thread, or when Finish has already
    // joined it.
    if (!m_converter.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so that the converting thread cannot miss it between testing its
        // condition and going to sleep.
        m_stopped = true;
    }
    m_changed.notify_all();
    m_converter.join();
}

void TRecordForwarder::fields(const nlohmann::json &fields)
{
    // Set before the receiver is asked, so fields that it refuses still count as received; the
    // next row call then answers false.
    m_receivedFields = true;
    try {
        m_receiver.Fields(fields);
    } catch (...) {
        m_refusal = std::current_exception();
        m_refused = true;
    }
}

bool TRecordForwarder::row(const std::vector<tarvel::protocol::Value> &values)
{
    if (m_refused)
        return false;
    if (m_conversion == Conversion::Inline)
        return forward(values);
    RowToFill() = values; // the texts' buffers are reused
    return RowFilled();
}

std::vector<tarvel::protocol::Value> &TRecordForwarder::RowToFill()
{
    if (m_filling.used == m_filling.rows.size())
        m_filling.rows.emplace_back();
    // The reference holds only until the next row is asked for or the batch is handed over, as
    // growing the vector may move its rows.
    return m_filling.rows[m_filling.used];
}

bool TRecordForwarder::RowFilled()
{
    if (m_refused)
        return false;
    if (++m_filling.used == kBatchRows)
        handOver();
    return !m_refused;
}

bool TRecordForwarder::forward(const std::vector<tarvel::protocol::Value> &values)
{
    try {
        m_receiver.BeginRow();
        for (const tarvel::protocol::Value &value : values)
            ForwardCell(m_receiver, value);
        m_receiver.EndRow();
        return true;
    } catch (...) {
        // Raised on this side once the server has finished: an exception must not run
        // through the server's own code.
        m_refusal = std::current_exception();
        m_refused = true;
        return false;
    }
}

void TRecordForwarder::ForwardCell(TRecordReceiver &receiver, const tarvel::protocol::Value &cell)
{
    std::visit(CellVisitor{receiver}, cell);
}

void TRecordForwarder::forwardBatch(Batch &batch)
{
    // forward sits in the condition, so the first refused row ends the loop and the rest of the
    // batch is dropped.
    for (std::size_t i = 0; i < batch.used && forward(batch.rows[i]); ++i) {
    }
    // Only the count is reset; the rows stay allocated for the next filling.
    batch.used = 0;
}

void TRecordForwarder::handOver()
{
    // Reached first when a batch fills up: 255 rows start no thread, the 256th does.
    if (!m_converter.joinable())
        m_converter = std::thread([this] { convertHandedBatches(); });
    std::unique_lock lock(m_mutex);
    // A refusal must also end this wait, because the converting thread then leaves and would never
    // make room in the queue.
    m_changed.wait(lock, [this] { return m_handed.size() < kHandedBatches || m_refused; });
    if (m_refused)
        return;
    m_handed.push_back(std::move(m_filling));
    // Moving a batch empties its rows but leaves used at its old value, so it is reset even when
    // no spare is at hand.
    m_filling = {};
    if (!m_spare.empty()) {
        m_filling = std::move(m_spare.back());
        m_spare.pop_back();
    }
    lock.unlock();
    m_changed.notify_all();
}

void TRecordForwarder::convertHandedBatches()
{
    for (;;) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_handed.empty() || m_lastHanded || m_stopped; });
        // m_stopped wins over batches still queued, which are dropped; m_lastHanded ends the loop
        // only once the queue is empty.
        if (m_stopped || m_handed.empty())
            return;
        Batch batch = std::move(m_handed.front());
        m_handed.pop_front();
        // Converted outside the lock, so the server's thread can queue further batches meanwhile.
        lock.unlock();
        forwardBatch(batch);
        lock.lock();
        m_spare.push_back(std::move(batch));
        lock.unlock();
        m_changed.notify_all();
        if (m_refused)
            return;
    }
}

void TRecordForwarder::Finish()
{
    if (!m_converter.joinable()) { // a small answer: its rows are converted here
        if (!m_refused)
            forwardBatch(m_filling);
        return;
    }
    if (m_filling.used > 0)
        handOver();
    {
        std::lock_guard lock(m_mutex);
        m_lastHanded = true;
    }
    m_changed.notify_all();
    m_converter.join();
}

void TRecordForwarder::RethrowRefusal() const
{
    if (m_refusal)
        std::rethrow_exception(m_refusal);
}
