#pragma once

#include <nlohmann/json.hpp>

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
// the dataset's thread has bound its fields) and queues each converted row (Push). As it ends,
// the thread leaves the channel (LeaveThread). Destroying the stream stops the reading and waits
// for the thread.
class TRecordStream
{
public:
    using Rows = std::vector<QVector<QVariant>>;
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
    void Push(QVector<QVariant> &&values);

    // --- the dataset's thread -----------------------------------------------------------------
    // The field list, or nothing when the stream ended without one (see Failure).
    std::optional<nlohmann::json> WaitForFields();
    void FieldsBound();
    // The rows queued so far, once there are at least `atLeast` or the stream has ended.
    Rows Take(std::size_t atLeast);
    // Taken rows whose values have been stored: the reading thread frees them, since they come
    // from its heap (freed here, they would contend with its allocations).
    void GiveBack(Rows stored);
    // Whether the reading has ended and every row of it was taken.
    bool Finished();
    // What ended the reading, empty when it ended with the whole answer.
    std::exception_ptr Failure();

private:
    void run(const Work &work);
    void flushBatch(bool last);
    void stop();

    std::unique_ptr<TCustomRemoteServer> m_channel;
    const std::size_t m_maxQueued;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<nlohmann::json> m_fields;
    bool m_fieldsBound = false;
    Rows m_queued;
    bool m_ended = false;
    bool m_cancelled = false;
    std::exception_ptr m_failure;
    Rows m_stored; // given back, for the reading thread to free
    Rows m_batch;  // the reading thread's rows not yet queued
    std::thread m_thread;
};
