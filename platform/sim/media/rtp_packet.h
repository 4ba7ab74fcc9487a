#pragma once
// RTP fixed headers (RFC 3550, 5.1) as the simulated RTP engine sends and
// reads them: version 2, no CSRC list or extension when sending; CSRCs, an
// extension and padding skipped when reading.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform::sim {

struct RtpHeader {
  uint8_t payload_type = 0;  // 7 bits
  bool marker = false;
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
};

std::vector<uint8_t> build_rtp(const RtpHeader& header, std::span<const uint8_t> payload);

struct RtpView {
  RtpHeader header;
  std::span<const uint8_t> payload;
};

// Nothing for a datagram that is not a well-formed RTP packet.
std::optional<RtpView> parse_rtp(std::span<const uint8_t> datagram);

}  // namespace platform::sim
