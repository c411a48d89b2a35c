#include "host/TarvelCtrl/RecordForwarder.h"

#include "platform/data/ClientDataSet.h"

#include <variant>

namespace {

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

void TRecordForwarder::fields(const nlohmann::json &fields)
{
    m_receivedFields = true;
    try {
        m_receiver.Fields(fields);
    } catch (...) {
        m_refusal = std::current_exception();
    }
}

bool TRecordForwarder::row(const std::vector<tarvel::protocol::Value> &values)
{
    if (m_refusal)
        return false;
    try {
        m_receiver.BeginRow();
        for (const tarvel::protocol::Value &value : values)
            std::visit(CellVisitor{m_receiver}, value);
        m_receiver.EndRow();
        return true;
    } catch (...) {
        // Raised on this side once the server has finished: an exception must not run
        // through the server's own code.
        m_refusal = std::current_exception();
        return false;
    }
}

void TRecordForwarder::RethrowRefusal() const
{
    if (m_refusal)
        std::rethrow_exception(m_refusal);
}
