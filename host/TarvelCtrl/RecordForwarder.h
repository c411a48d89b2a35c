#pragma once

#include "TarvelCtrlExport.h"

#include "protocol/Protocol.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

class TRecordReceiver;

// Hands the rows that the application server reads in this process straight to a dataset's
// receiver, without a JSON document in between. A value the dataset refuses stops the reading;
// RethrowRefusal raises it once the server has answered.
//
// Overlapped, the rows go to the receiver on a thread of the forwarder's own, in batches, while
// the server reads the next ones: for a large answer read on a thread that does nothing else,
// whose reading would otherwise wait for every row's conversion. Up to the first batch's worth
// of rows no thread is started.
class TARVEL_CTRL_EXPORT TRecordForwarder : public tarvel::protocol::RowSink
{
public:
    enum class Conversion { Inline, Overlapped };

    explicit TRecordForwarder(TRecordReceiver &receiver,
                              Conversion conversion = Conversion::Inline);
    // Stops the converting thread; the rows not yet converted are dropped.
    ~TRecordForwarder() override;
    TRecordForwarder(const TRecordForwarder &) = delete;
    TRecordForwarder &operator=(const TRecordForwarder &) = delete;

    void fields(const nlohmann::json &fields) override;
    bool row(const std::vector<tarvel::protocol::Value> &values) override;
    // Overlapped, for a reader that makes the rows itself: the next row to fill in place (its
    // cells hold an earlier row's values, to be overwritten), then handed over with RowFilled,
    // which answers as row does.
    std::vector<tarvel::protocol::Value> &RowToFill();
    bool RowFilled();

    // After the server's answer: every row it handed over has reached the receiver.
    void Finish();
    // One cell to the receiver as the rows' cells go.
    static void ForwardCell(TRecordReceiver &receiver, const tarvel::protocol::Value &cell);
    // Whether the rows came through here rather than in the answer's body.
    bool ReceivedFields() const { return m_receivedFields; }
    void RethrowRefusal() const;

private:
    struct Batch
    {
        std::vector<std::vector<tarvel::protocol::Value>> rows; // refilled in place
        std::size_t used = 0;
    };

    bool forward(const std::vector<tarvel::protocol::Value> &values);
    void forwardBatch(Batch &batch);
    void handOver();
    void convertHandedBatches();

    TRecordReceiver &m_receiver;
    const Conversion m_conversion;
    bool m_receivedFields = false;
    std::exception_ptr m_refusal; // the receiver's, read once the converting thread has ended
    std::atomic<bool> m_refused{false};
    Batch m_filling; // the server's thread's

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Batch> m_handed;
    std::vector<Batch> m_spare; // converted, for the server's thread to refill
    bool m_lastHanded = false;
    bool m_stopped = false;
    std::thread m_converter;
};
