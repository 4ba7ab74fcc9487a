// Segment sequences of any shape for kelvad-ctl decode: two connections
// (the control link and an agent link), either direction, any flags,
// sequence and acknowledgement numbers near the streams' starts so that
// overlaps, holes and retransmissions are common, through the reassembly,
// the TPKT cutter, the decoding and the printing.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>

#include "tools/ctl/capture_decoder.h"

namespace capture_reassembly_fuzz {

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

}  // namespace capture_reassembly_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  capture_reassembly_fuzz::NullBuffer sink;
  std::ostream out(&sink);
  ctl::DecodeOptions options;
  options.control_port = 20001;
  options.mon_ports = {7161};
  ctl::CaptureDecoder decoder(options, out);
  ctl::Endpoint ends[4];
  for (int i = 0; i < 4; ++i) ends[i].address = {127, 0, 0, uint8_t(1 + i % 2)};
  ends[0].port = 40000;  // controller
  ends[1].port = 20001;  // gateway's control port
  ends[2].port = 45000;  // gateway towards the agent
  ends[3].port = 7161;   // agent
  // Per segment: flags, which end sends (bit 0 direction, bit 1 link),
  // sequence offset (2), acknowledgement offset (2), payload length, payload.
  int64_t time = 0;
  size_t at = 0;
  while (at + 7 <= size) {
    const uint8_t flags = data[at];
    const int link = (data[at + 1] >> 1) & 1;
    const int from = link * 2 + (data[at + 1] & 1);
    const uint32_t seq = uint32_t(data[at + 2]) << 8 | data[at + 3];
    const uint32_t ack = uint32_t(data[at + 4]) << 8 | data[at + 5];
    size_t length = data[at + 6];
    at += 7;
    if (length > size - at) length = size - at;
    ctl::TcpSegment segment;
    segment.from = ends[from];
    segment.to = ends[from ^ 1];
    segment.flags = flags;
    // Streams start near 2^32 so that the numbers wrap.
    segment.seq = 0xFFFFFF00u + seq;
    segment.ack = 0xFFFFFF00u + ack;
    segment.payload = data + at;
    segment.length = length;
    // Flag 0x40 (ECE, meaningless here) marks a segment the capture cut short.
    segment.captured = (flags & 0x40) ? length / 2 : length;
    at += length;
    decoder.Segment(segment, ++time);
  }
  decoder.Finish(++time);
  return 0;
}
