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
    try {
        work(*m_channel);
        flushBatch(true);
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

void TRecordStream::Push(QVector<QVariant> &&values)
{
    m_batch.push_back(std::move(values));
    if (m_batch.size() >= kBatchRows)
        flushBatch(false);
}

void TRecordStream::flushBatch(bool last)
{
    Rows stored; // freed once the lock is released
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queued.size() < m_maxQueued || m_cancelled; });
    if (m_cancelled)
        throw TStreamCancelled();
    if (m_queued.empty()) {
        m_queued.swap(m_batch);
    } else {
        m_queued.reserve(m_queued.size() + m_batch.size());
        std::move(m_batch.begin(), m_batch.end(), std::back_inserter(m_queued));
    }
    m_batch.clear();
    if (!last)
        m_batch.reserve(kBatchRows);
    stored.swap(m_stored);
    lock.unlock();
    m_changed.notify_all();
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
        m_changed.wait(lock, [&] { return m_queued.size() >= atLeast || m_ended; });
        taken.swap(m_queued);
    }
    m_changed.notify_all();
    return taken;
}

void TRecordStream::GiveBack(Rows stored)
{
    std::lock_guard lock(m_mutex);
    if (m_ended)
        return; // no reading thread to free them: they go here, once the lock is released
    if (m_stored.empty())
        m_stored.swap(stored);
    else
        std::move(stored.begin(), stored.end(), std::back_inserter(m_stored));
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
