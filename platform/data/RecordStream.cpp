/*
 * Passes the rows of one answer from a reading thread to the thread that consumes them, with one
 * mutex and one condition variable serving both directions. The reader hands over the field list,
 * waits until it is bound, then fills a private batch without locking and queues it once full. The
 * consumer calls WaitForFields, FieldsBound and then Take until Finished; without FieldsBound the
 * reader stays blocked until the stream is stopped.
 */
#include "platform/data/RecordStream.h"

#include "platform/data/ClientDataSet.h"

namespace {

// Rows go to the queue in batches, so that the two threads meet once per batch, not per row.
constexpr std::size_t kBatchRows = 256;

// Ends the reading of a stream that nobody waits for any more.
struct TStreamCancelled
{};

} // namespace

TRecordStream::TRecordStream(std::unique_ptr<TCustomRemoteServer> channel, std::size_t maxQueued)
    : m_channel(std::move(channel))
    , m_maxQueued(std::max<std::size_t>(maxQueued, kBatchRows))
{}

TRecordStream::~TRecordStream()
{
    stop();
}

void TRecordStream::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void TRecordStream::Start(Work work)
{
    m_thread = std::thread([this, work = std::move(work)] { run(work); });
}

void TRecordStream::run(const Work &work)
{
    std::exception_ptr failure;
    // A cancelled stream ends without a failure; anything else thrown is kept for Failure().
    try {
        work(*m_channel);
        flushBatch();
    } catch (const TStreamCancelled &) {
    } catch (...) {
        failure = std::current_exception();
    }
    m_channel->LeaveThread();
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_failure = failure;
    }
    m_changed.notify_all();
}

void TRecordStream::HandFields(const nlohmann::json &fields)
{
    std::unique_lock lock(m_mutex);
    m_fields = fields;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_fieldsBound || m_cancelled; });
    if (m_cancelled)
        throw TStreamCancelled();
}

void TRecordStream::Push(const QVector<QVariant> &values)
{
    if (!m_batchStarted) { // every row of an answer has one value a data column
        m_batch.Reset(int(values.size()));
        m_batchStarted = true;
    }
    m_batch.Append(values);
    if (size_t(m_batch.RowCount()) >= kBatchRows)
        flushBatch();
}

void TRecordStream::flushBatch()
{
    if (m_batch.RowCount() == 0)
        return;
    const int columns = m_batch.ColumnCount();
    std::unique_lock lock(m_mutex);
    // The limit is tested before the batch is added, so the queue can overshoot it: with a limit
    // of 1000, 768 queued rows still let 256 more in, making 1024.
    m_changed.wait(lock, [this] { return m_queuedRows < m_maxQueued || m_cancelled; });
    if (m_cancelled)
        throw TStreamCancelled();
    m_queuedRows += size_t(m_batch.RowCount());
    m_queued.push_back(std::move(m_batch));
    lock.unlock();
    m_changed.notify_all();
    m_batch = TRecordStore();
    m_batch.Reset(columns);
}

std::optional<nlohmann::json> TRecordStream::WaitForFields()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_fields.has_value() || m_ended; });
    return m_fields;
}

void TRecordStream::FieldsBound()
{
    {
        std::lock_guard lock(m_mutex);
        m_fieldsBound = true;
    }
    m_changed.notify_all();
}

TRecordStream::Rows TRecordStream::Take(std::size_t atLeast)
{
    Rows taken;
    {
        std::unique_lock lock(m_mutex);
        // Keep `atLeast` within m_maxQueued: the reader stops queueing at that limit, so a larger
        // request could leave both threads waiting for each other.
        m_changed.wait(lock, [&] { return m_queuedRows >= atLeast || m_ended; });
        taken.swap(m_queued);
        m_queuedRows = 0;
    }
    m_changed.notify_all();
    return taken;
}

bool TRecordStream::Finished()
{
    std::lock_guard lock(m_mutex);
    return m_ended && m_queued.empty();
}

std::exception_ptr TRecordStream::Failure()
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}
