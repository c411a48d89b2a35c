#pragma once

#include <string_view>

class TRecordReceiver;

namespace DataPacket {

// Reads the JSON text of a packet {"fields", "rows"} straight into the receiver with
// nlohmann's SAX parser: the field list is the only part built as a document, each row's values
// go to the receiver as they are read. A packet whose rows come before its fields, or whose
// shape is no packet's, is handed over whole (TRecordReceiver::Packet), so that the receiver
// gives its own answer. Returns false when the text is no JSON; the receiver may then hold
// part of the rows. Raises what the receiver raises.
bool ReadPacketText(std::string_view text, TRecordReceiver &receiver);

} // namespace DataPacket
