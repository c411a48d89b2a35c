#pragma once

#include "TarvelCtrlExport.h"

#include "host/TarvelCtrl/RecordForwarder.h"
#include "platform/data/ClientDataSet.h"

#include <cstddef>
#include <vector>

// Takes the cells that a text reader finds on the reading thread and hands them, row by row, to
// a receiver on a thread of its own (an overlapped TRecordForwarder), so that reading the next
// rows does not wait for the conversion of the last ones. A cell that only the JSON form carries
// (Other) turns the rest of the answer inline, on the reading thread, after every row before it.
// What the receiver raises comes back on the reading thread at the next row or at Finish.
class TARVEL_CTRL_EXPORT TOverlappedReceiver : public TRecordReceiver
{
public:
    explicit TOverlappedReceiver(TRecordReceiver &receiver);

    void Packet(const nlohmann::json &packet) override;
    void Fields(const nlohmann::json &fields) override;
    void BeginRow() override;
    void Null() override;
    void Integer(qint64 value) override;
    void Float(double value) override;
    void Text(std::string_view utf8) override;
    void Bytes(const char *data, qsizetype size) override;
    void Other(const nlohmann::json &value) override;
    void EndRow() override;

    // After the answer: every row has reached the receiver. Raises what the receiver raised.
    void Finish();

private:
    tarvel::protocol::Value &nextCell();
    void turnInline();

    TRecordReceiver &m_receiver;
    TRecordForwarder m_forwarder;
    std::vector<tarvel::protocol::Value> *m_row = nullptr; // being filled, in the forwarder
    std::size_t m_cells = 0;
    bool m_inline = false;
};
