/*
 * Encodes and decodes slot frames: a big-endian 16-bit address, one sequence byte, then the body.
 * parse rejects frames shorter than the header.
 */
#include "signalling/hdlc/hdlc_slot_frame.h"

namespace HdlcSlotFrame {

uint8_t sequence_byte(uint8_t send_sequence, uint8_t receive_sequence) {
  // The send sequence goes in the top three bits and the receive sequence in the bottom three, so
  // send 9 and receive 5 give 0x20 | 0x05 = 0x25.
  return uint8_t(((send_sequence * 32) & 0xE0) | (receive_sequence & 0x07));
}

Packet build(uint16_t address, uint8_t sequence, std::span<const uint8_t> body) {
  Packet frame;
  frame.reserve_head(0);
  frame.put16_b(address);
  frame.put8(sequence);
  if (!body.empty()) frame.put(body.data(), body.size());
  return frame;
}

std::optional<Parsed> parse(std::span<const uint8_t> frame) {
  if (frame.size() < kHeaderSize) return std::nullopt;
  Parsed p;
  p.address = uint16_t(frame[0] << 8 | frame[1]);
  p.sequence = frame[2];
  p.body = frame.subspan(kHeaderSize);
  p.more = frame.size() >= 5 && (frame[4] & 0x80) != 0;
  return p;
}

}  // namespace HdlcSlotFrame
