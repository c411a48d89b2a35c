#pragma once

#include "TarvelPlatformExport.h"

#include "platform/app/Exception.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <string_view>

class TRecordReceiver;

// A records answer that the server ended with its in-band error object once its rows had
// begun (docs/protocol.md): the rows read so far are no answer.
class TARVEL_PLATFORM_EXPORT EAnswerCutShort : public Exception
{
public:
    EAnswerCutShort(int status, QString message);
    ~EAnswerCutShort() override;
    int Status() const { return m_status; }

private:
    int m_status;
};

namespace DataPacket {

// Raises EAnswerCutShort when the packet carries an "error" member.
TARVEL_PLATFORM_EXPORT void RaiseInBandError(const nlohmann::json &packet);

// Reads the JSON text of a packet {"fields", "rows"} straight into the receiver with
// nlohmann's SAX parser: the field list is the only part built as a document, each row's values
// go to the receiver as they are read. A packet whose rows come before its fields, or whose
// shape is no packet's, is handed over whole (TRecordReceiver::Packet), so that the receiver
// gives its own answer. Returns false when the text is no JSON; the receiver may then hold
// part of the rows. Raises what the receiver raises, and EAnswerCutShort for a packet with the
// in-band error, wherever it stands.
TARVEL_PLATFORM_EXPORT bool ReadPacketText(std::string_view text, TRecordReceiver &receiver);

// Reads a packet's JSON text that arrives in pieces (a streamed answer) into the receiver as
// each piece comes, as ReadPacketText reads a whole text: nothing of the rows is kept. A packet
// in another shape is handed over whole when its text, kept up to `keptBytes`, is complete;
// past that it is no answer (NotPacket).
class TARVEL_PLATFORM_EXPORT TPacketTextReader
{
public:
    enum class Outcome { Read, NotJson, NotPacket };

    explicit TPacketTextReader(TRecordReceiver &receiver, std::size_t keptBytes = 1 << 20);
    ~TPacketTextReader();
    TPacketTextReader(const TPacketTextReader &) = delete;
    TPacketTextReader &operator=(const TPacketTextReader &) = delete;

    // Raises what the receiver raises, and EAnswerCutShort once the in-band error is read.
    // False once nothing more is wanted (an error, or the text is handed over at the end).
    bool Feed(std::string_view piece);
    // After the last piece; raises as Feed.
    Outcome Finish();
    // Whether any text came.
    bool Started() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace DataPacket
