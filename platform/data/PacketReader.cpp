#include "platform/data/PacketReader.h"

#include "platform/data/ClientDataSet.h"
#include "platform/data/JsonPushParser.h"
#include "platform/data/JsonValueBuilder.h"

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// Depth 0: outside the packet; 1: in the packet object; 2: in "rows"; 3: in a row.
class TPacketSax
{
public:
    explicit TPacketSax(TRecordReceiver &receiver)
        : m_receiver(receiver)
    {}

    // Also true after a parse without errors if either member never came: {"fields":[]} has to be
    // delivered as a document.
    bool NeedsDocument() const { return m_needsDocument || !m_sawFields || !m_sawRows; }

    bool null()
    {
        return scalar(json(), [this] { m_receiver.Null(); });
    }
    bool boolean(bool value)
    {
        return scalar(json(value), [&] { m_receiver.Other(json(value)); });
    }
    bool number_integer(json::number_integer_t value)
    {
        return scalar(json(value), [&] { m_receiver.Integer(qint64(value)); });
    }
    bool number_unsigned(json::number_unsigned_t value)
    {
        return scalar(json(value), [&] { m_receiver.Integer(qint64(value)); });
    }
    bool number_float(json::number_float_t value, const json::string_t &)
    {
        return scalar(json(value), [&] { m_receiver.Float(value); });
    }
    bool string(json::string_t &value)
    {
        if (m_capture == Capture::None && m_depth == 3) {
            m_receiver.Text(value);
            return true;
        }
        return scalar(json(std::move(value)), [] {});
    }
    bool binary(json::binary_t &) { return handOver(); }
    bool key(json::string_t &value)
    {
        if (m_capture != Capture::None)
            m_builder.Key(std::move(value));
        else
            m_key = std::move(value);
        return true;
    }
    bool start_object(std::size_t) { return open(json::object(), false); }
    bool start_array(std::size_t) { return open(json::array(), true); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string &, const json::exception &)
    {
        m_invalid = true;
        return false;
    }
    bool Invalid() const { return m_invalid; }

private:
    enum class Capture { None, Fields, Error, Cell, Skipped };

    // The whole text goes to the receiver as one document instead.
    bool handOver()
    {
        m_needsDocument = true;
        return false;
    }

    // Routes one scalar: into the value being captured, as a whole member of the packet, or
    // through inRow to the receiver as a row's value.
    template <typename InRow> bool scalar(json value, InRow inRow)
    {
        if (m_capture != Capture::None) {
            if (m_builder.Scalar(std::move(value)))
                deliver();
            return true;
        }
        switch (m_depth) {
        case 1: // a member that is no list
            if (m_key == "rows")
                return handOver();
            startCapture();
            if (m_builder.Scalar(std::move(value)))
                deliver();
            return true;
        case 3:
            inRow();
            return true;
        default: // the packet or a row that is no object or list
            return handOver();
        }
    }

    bool open(json container, bool isArray)
    {
        if (m_capture != Capture::None) {
            m_builder.Open(std::move(container));
            return true;
        }
        switch (m_depth) {
        case 0:
            if (isArray)
                return handOver();
            m_depth = 1;
            return true;
        case 1:
            if (m_key == "rows") {
                // Rows are streamed only once the fields have been delivered; the other order
                // needs the whole document.
                if (!isArray || !m_sawFields)
                    return handOver();
                m_sawRows = true;
                m_depth = 2;
                return true;
            }
            startCapture();
            m_builder.Open(std::move(container));
            return true;
        case 2:
            // Earlier rows may already have gone to the receiver and are not withdrawn, so its
            // Packet call can come after them.
            if (!isArray)
                return handOver();
            m_receiver.BeginRow();
            m_depth = 3;
            return true;
        // Only depth 3 is left. The depth stays there while the builder follows the nesting, so
        // the row resumes after the cell.
        default: // a list or object as a row's value
            m_capture = Capture::Cell;
            m_builder.Start();
            m_builder.Open(std::move(container));
            return true;
        }
    }

    bool close()
    {
        // Containers inside a capture never changed m_depth, so they must not reduce it.
        if (m_capture != Capture::None) {
            if (m_builder.Close())
                deliver();
            return true;
        }
        if (m_depth == 3)
            m_receiver.EndRow();
        --m_depth;
        return true;
    }

    void startCapture()
    {
        // Unknown members are built too and then dropped, as their events have to be consumed in
        // any case.
        m_capture = m_key == "fields"  ? Capture::Fields
                    : m_key == "error" ? Capture::Error
                                       : Capture::Skipped;
        m_builder.Start();
    }

    void deliver()
    {
        const Capture what = m_capture;
        // Reset before the calls below, so that the next event is again judged by the depth.
        m_capture = Capture::None;
        if (what == Capture::Fields) {
            m_sawFields = true;
            m_receiver.Fields(m_builder.Take());
        } else if (what == Capture::Error) {
            // Wrapped again because RaiseInBandError expects the packet around the error. It
            // always throws here, even for a null error, and the exception leaves through the
            // parser and Feed.
            DataPacket::RaiseInBandError(json{{"error", m_builder.Take()}});
        } else if (what == Capture::Cell) {
            m_receiver.Other(m_builder.Take());
        }
    }

    TRecordReceiver &m_receiver;
    TJsonValueBuilder m_builder;
    Capture m_capture = Capture::None;
    int m_depth = 0;
    std::string m_key;
    bool m_sawFields = false;
    bool m_sawRows = false;
    bool m_needsDocument = false;
    bool m_invalid = false;
};

} // namespace

EAnswerCutShort::EAnswerCutShort(int status, QString message)
    : Exception(std::move(message))
    , m_status(status)
{}

EAnswerCutShort::~EAnswerCutShort() = default;

namespace DataPacket {

// Returns quietly unless there is an "error" member. A string gives the message with status 500;
// an object may supply either part, and whatever is absent or of another type keeps its default.
void RaiseInBandError(const json &packet)
{
    if (!packet.is_object() || !packet.contains("error"))
        return;
    const json &error = packet["error"];
    int status = 500;
    std::string message = "El servidor de aplicaciones no terminó la respuesta.";
    if (error.is_string()) {
        message = error.get<std::string>();
    } else if (error.is_object()) {
        if (error.contains("status") && error["status"].is_number_integer())
            status = error["status"].get<int>();
        if (error.contains("message") && error["message"].is_string())
            message = error["message"].get<std::string>();
    }
    throw EAnswerCutShort(status, QString::fromStdString(message));
}

// The parser refers to sax and sax to receiver, so the order of the members matters and the object
// must stay where it is; the unique_ptr to it ensures that.
struct TPacketTextReader::Impl
{
    Impl(TRecordReceiver &receiver, std::size_t keptBytes)
        : receiver(receiver)
        , sax(receiver)
        , parser(sax)
        , keptBytes(keptBytes)
    {}

    // The packet as a document, from the kept text.
    Outcome handOver()
    {
        // Without the beginning of the text no document can be built here; the caller has to parse
        // it from its own copy.
        if (!keptWhole)
            return Outcome::NotPacket;
        const json packet = json::parse(kept, nullptr, false);
        if (packet.is_discarded())
            return Outcome::NotJson;
        RaiseInBandError(packet);
        receiver.Packet(packet);
        return Outcome::Read;
    }

    void keep(std::string_view piece)
    {
        if (!keptWhole)
            return;
        // The limit is inclusive: with 10 allowed and 6 kept, a piece of 4 still fits and one of 5
        // drops everything. Later pieces are then ignored, as a text with a gap is of no use.
        if (kept.size() + piece.size() > keptBytes) {
            keptWhole = false;
            // Swapping releases the memory, which clear() would normally hold on to.
            std::string().swap(kept);
            return;
        }
        kept.append(piece);
    }

    TRecordReceiver &receiver;
    TPacketSax sax;
    TJsonPushParser<TPacketSax> parser;
    std::size_t keptBytes;
    std::string kept; // the text so far, while it is short, for a packet to hand over
    bool keptWhole = true;
    bool started = false;
};

TPacketTextReader::TPacketTextReader(TRecordReceiver &receiver, std::size_t keptBytes)
    : m(std::make_unique<Impl>(receiver, keptBytes))
{}

// Defined here because the unique_ptr needs the complete Impl to delete it.
TPacketTextReader::~TPacketTextReader() = default;

bool TPacketTextReader::Feed(std::string_view piece)
{
    m->started = m->started || !piece.empty();
    // Kept before parsing, so the piece in which the parser stops is part of the document as well.
    m->keep(piece);
    if (!m->parser.Stopped() && m->parser.Feed(piece))
        return true;
    // Stopped by an error, or to hand the packet over: then only its text is wanted.
    return !m->sax.Invalid() && m->keptWhole;
}

TPacketTextReader::Outcome TPacketTextReader::Finish()
{
    const bool whole = m->parser.Finish();
    // Bad text is ruled out first, since a text cut off before its rows would also seem to need a
    // document.
    if (m->sax.Invalid() || (!whole && !m->sax.NeedsDocument()))
        return Outcome::NotJson;
    if (m->sax.NeedsDocument())
        return m->handOver();
    return Outcome::Read;
}

bool TPacketTextReader::Started() const
{
    return m->started;
}

bool ReadPacketText(std::string_view text, TRecordReceiver &receiver)
{
    // A limit of 0 avoids a second copy of the text; a packet that needs a document then comes
    // back as NotPacket and is parsed from text below.
    TPacketTextReader reader(receiver, 0); // the whole text is at hand
    reader.Feed(text);
    switch (reader.Finish()) {
    case TPacketTextReader::Outcome::Read:
        return true;
    case TPacketTextReader::Outcome::NotJson:
        return false;
    case TPacketTextReader::Outcome::NotPacket:
        break;
    }
    const json packet = json::parse(text.begin(), text.end(), nullptr, false);
    if (packet.is_discarded())
        return false;
    RaiseInBandError(packet);
    receiver.Packet(packet);
    return true;
}

} // namespace DataPacket
