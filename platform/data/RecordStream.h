#pragma once

#include "TarvelPlatformExport.h"

#include <nlohmann/json.hpp>

#include "platform/data/RecordStore.h"

#include <QVariant>
#include <QVector>

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class TCustomRemoteServer;

// The records of one answer read on a thread of their own, so that a dataset can open as soon as
// its first records are in and take the rest as they come. The thread reads from a channel of
// its own (the connection keeps serving the dataset's thread meanwhile) and converts each row
// with the dataset's loader: the loader hands the field list over (HandFields, which waits until
// the dataset's thread has bound its fields) and queues each converted row (Push; from a thread
// of the channel's own when the channel converts the rows while it reads on). The rows cross
// to the dataset's thread in compact stores of a few hundred rows each, so that the two threads
// share a few large blocks of memory rather than a block or more a value. As it ends, the thread
// leaves the channel (LeaveThread). Destroying the stream stops the reading and waits for the
// thread.
class TARVEL_PLATFORM_EXPORT TRecordStream
{
public:
    using Rows = std::vector<TRecordStore>; // the rows in batches, in their order
    using Work = std::function<void(TCustomRemoteServer &channel)>;

    // At most `maxQueued` rows wait for the dataset's thread; the reading waits beyond that, so
    // that the answer's one read goes at the pace the records are taken.
    TRecordStream(std::unique_ptr<TCustomRemoteServer> channel, std::size_t maxQueued);
    ~TRecordStream();
    TRecordStream(const TRecordStream &) = delete;
    TRecordStream &operator=(const TRecordStream &) = delete;

    // Runs the reading on the stream's thread; what it raises ends the stream as its failure.
    void Start(Work work);

    // --- the reading thread -------------------------------------------------------------------
    void HandFields(const nlohmann::json &fields);
    void Push(const QVector<QVariant> &values);

    // --- the dataset's thread -----------------------------------------------------------------
    // The field list, or nothing when the stream ended without one (see Failure).
    std::optional<nlohmann::json> WaitForFields();
    void FieldsBound();
    // The rows queued so far, once there are at least `atLeast` rows or the stream has ended.
    Rows Take(std::size_t atLeast);
    // Whether the reading has ended and every row of it was taken.
    bool Finished();
    // What ended the reading, empty when it ended with the whole answer.
    std::exception_ptr Failure();

private:
    void run(const Work &work);
    void flushBatch();
    void stop();

    std::unique_ptr<TCustomRemoteServer> m_channel;
    const std::size_t m_maxQueued;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<nlohmann::json> m_fields;
    bool m_fieldsBound = false;
    Rows m_queued;
    std::size_t m_queuedRows = 0;
    bool m_ended = false;
    bool m_cancelled = false;
    std::exception_ptr m_failure;
    TRecordStore m_batch; // the reading thread's rows not yet queued
    bool m_batchStarted = false;
    std::thread m_thread;
};
