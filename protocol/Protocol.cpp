/*
 * Defines RowSink's virtual destructor in one place, outside the header.
 */
#include "protocol/Protocol.h"

namespace tarvel::protocol {

RowSink::~RowSink() = default;

} // namespace tarvel::protocol
