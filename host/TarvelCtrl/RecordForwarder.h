#pragma once

#include "protocol/Protocol.h"

#include <exception>

class TRecordReceiver;

// Hands the rows that the application server reads in this process straight to a dataset's
// receiver, without a JSON document in between. A value the dataset refuses stops the reading;
// RethrowRefusal raises it once the server has answered.
class TRecordForwarder : public tarvel::protocol::RowSink
{
public:
    explicit TRecordForwarder(TRecordReceiver &receiver)
        : m_receiver(receiver)
    {}

    void fields(const nlohmann::json &fields) override;
    bool row(const std::vector<tarvel::protocol::Value> &values) override;

    // Whether the rows came through here rather than in the answer's body.
    bool ReceivedFields() const { return m_receivedFields; }
    void RethrowRefusal() const;

private:
    TRecordReceiver &m_receiver;
    bool m_receivedFields = false;
    std::exception_ptr m_refusal;
};
