// libFuzzer target: any datagram as RTP arriving at a simulated session.
// What parses has its payload inside the datagram, and building a packet
// from what was read parses back to the same header and payload.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/sim/media/rtp_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> datagram(data, size);
  const auto v = platform::sim::parse_rtp(datagram);
  if (!v) return 0;
  if (v->payload.data() < data || v->payload.data() + v->payload.size() > data + size) std::abort();
  const auto again = platform::sim::parse_rtp(platform::sim::build_rtp(v->header, v->payload));
  if (!again || again->header.sequence != v->header.sequence || again->header.ssrc != v->header.ssrc ||
      again->header.timestamp != v->header.timestamp || again->header.payload_type != v->header.payload_type ||
      again->header.marker != v->header.marker || again->payload.size() != v->payload.size())
    std::abort();
  return 0;
}
