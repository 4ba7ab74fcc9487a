#pragma once
// RTP fixed headers (RFC 3550, 5.1) as the simulated RTP engine sends and
// reads them: version 2, no CSRC list when sending, a header extension when
// one is given (5.3.1: profile word, length in words, data padded with zero
// to whole words); CSRCs and padding skipped when reading, the extension
// handed back.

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
  bool extended = false;
  uint16_t extension_profile = 0;
  std::vector<uint8_t> extension;  // padded to whole words when sent
};

std::vector<uint8_t> build_rtp(const RtpHeader& header, std::span<const uint8_t> payload);

struct RtpView {
  RtpHeader header;  // without the extension's data
  std::span<const uint8_t> payload;
  std::span<const uint8_t> extension;  // whole words, as carried
};

// Nothing for a datagram that is not a well-formed RTP packet.
std::optional<RtpView> parse_rtp(std::span<const uint8_t> datagram);

}  // namespace platform::sim
