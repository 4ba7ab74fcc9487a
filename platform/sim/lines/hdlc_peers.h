#pragma once
// Built-in far ends of plain HDLC lines.

#include <cstdint>
#include <memory>

#include "platform/sim/lines/line_peer.h"

namespace platform::sim {

// Sends every frame back as it came.
std::unique_ptr<LinePeer> make_echo_peer(LinePeer::Send send);

// The far end of an HDLC slot: frames of a 16-bit address (most significant
// byte first), a sequence byte (bits 7..5 own send sequence, bits 2..0 the
// last sequence received) and a body. It answers each frame with its address
// by one frame carrying the same body and its own sequence byte; frames with
// other addresses, or too short for the header, it counts and ignores.
std::unique_ptr<LinePeer> make_hdlc_slot_peer(uint16_t address, LinePeer::Send send);

}  // namespace platform::sim
