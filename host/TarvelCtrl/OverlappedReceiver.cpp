/*
 * Passes a parsed answer on to a receiver, in one of two modes. It starts overlapped: cells are
 * written into a row lent by the forwarder, and EndRow hands that row over to be converted. Once
 * turnInline has run, each call goes straight to the receiver, and there is no way back. The
 * switch drains the forwarder first, so the receiver sees the rows in the order they were read.
 */
#include "host/TarvelCtrl/OverlappedReceiver.h"

#include <variant>

using tarvel::protocol::Value;

TOverlappedReceiver::TOverlappedReceiver(TRecordReceiver &receiver)
    : m_receiver(receiver)
    , m_forwarder(receiver, TRecordForwarder::Conversion::Overlapped)
{}

void TOverlappedReceiver::Packet(const nlohmann::json &packet)
{
    turnInline();
    m_receiver.Packet(packet);
}

void TOverlappedReceiver::Fields(const nlohmann::json &fields)
{
    if (m_inline)
        return m_receiver.Fields(fields);
    m_forwarder.fields(fields);
    m_forwarder.RethrowRefusal();
}

void TOverlappedReceiver::BeginRow()
{
    if (m_inline)
        return m_receiver.BeginRow();
    // The row may still hold the cells of an earlier one; m_cells, not its size, tells how many
    // belong to this row.
    m_row = &m_forwarder.RowToFill();
    m_cells = 0;
}

Value &TOverlappedReceiver::nextCell()
{
    // Old cells are overwritten before new ones are added. With five cells left over and three
    // read, the first three are reused and EndRow cuts the other two.
    if (m_cells == m_row->size())
        m_row->emplace_back();
    return (*m_row)[m_cells++];
}

void TOverlappedReceiver::Null()
{
    if (m_inline)
        return m_receiver.Null();
    nextCell() = std::monostate();
}

void TOverlappedReceiver::Integer(qint64 value)
{
    if (m_inline)
        return m_receiver.Integer(value);
    nextCell() = std::int64_t(value);
}

void TOverlappedReceiver::Float(double value)
{
    if (m_inline)
        return m_receiver.Float(value);
    nextCell() = value;
}

void TOverlappedReceiver::Text(std::string_view utf8)
{
    if (m_inline)
        return m_receiver.Text(utf8);
    Value &cell = nextCell();
    if (auto *text = std::get_if<std::string>(&cell))
        text->assign(utf8); // in the buffer an earlier row's text left
    else
        cell.emplace<std::string>(utf8);
}

void TOverlappedReceiver::Bytes(const char *data, qsizetype size)
{
    if (m_inline)
        return m_receiver.Bytes(data, size);
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(data);
    nextCell() = tarvel::protocol::Bytes{{bytes, bytes + size}};
}

void TOverlappedReceiver::Other(const nlohmann::json &value)
{
    if (!m_inline && m_row) {
        // The cells of this row so far go inline too, after the rows before it.
        const std::vector<Value> begun(m_row->begin(), m_row->begin() + std::ptrdiff_t(m_cells));
        m_row = nullptr;
        turnInline();
        m_receiver.BeginRow();
        for (const Value &cell : begun)
            TRecordForwarder::ForwardCell(m_receiver, cell);
    }
    turnInline();
    m_receiver.Other(value);
}

void TOverlappedReceiver::EndRow()
{
    if (m_inline)
        return m_receiver.EndRow();
    // Drops what an earlier, longer row left behind the last cell written.
    m_row->resize(m_cells);
    m_row = nullptr;
    if (!m_forwarder.RowFilled())
        m_forwarder.RethrowRefusal();
}

void TOverlappedReceiver::turnInline()
{
    if (m_inline)
        return;
    // Set before the calls that may raise, so that a later call does not use the finished
    // forwarder again.
    m_inline = true;
    m_forwarder.Finish();
    m_forwarder.RethrowRefusal();
}

void TOverlappedReceiver::Finish()
{
    turnInline();
}
