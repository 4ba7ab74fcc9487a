#pragma once
// The frames an HDLC slot exchanges on its channel: a 16-bit address (most
// significant byte first), a sequence byte (bits 7..5 the sender's send
// sequence modulo 8, bits 2..0 the last sequence it received), then the body.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "transport/packet.h"

namespace HdlcSlotFrame {

inline constexpr size_t kHeaderSize = 3;

uint8_t sequence_byte(uint8_t send_sequence, uint8_t receive_sequence);

// A new frame: header, then the body.
Packet build(uint16_t address, uint8_t sequence, std::span<const uint8_t> body);

struct Parsed {
  uint16_t address = 0;
  uint8_t sequence = 0;
  std::span<const uint8_t> body;  // into the frame
  // Bit 7 of the frame's fifth byte: the sender has more frames coming.
  bool more = false;
};
// Reads a received frame; nullopt for one too short to carry the header.
std::optional<Parsed> parse(std::span<const uint8_t> frame);

}  // namespace HdlcSlotFrame
