#pragma once
// Event records the RTP engine gives to read on a session's descriptor: nine
// 32-bit big-endian words (type, value, timeout, six more not used here).

#include <cstddef>
#include <cstdint>
#include <optional>

#include "protocol/lgcp/LGCP.h"

namespace Rtp {

inline constexpr size_t kEventSize = 36;
inline constexpr uint32_t kEventPacketDetection = 1;

struct EventRecord {
  uint32_t type = 0;
  uint32_t value = 0;
  uint32_t timeout = 0;
};

// Null unless the bytes are one whole record.
std::optional<EventRecord> ReadEvent(const uint8_t* bytes, size_t len);
// The signal a record gives the controller; null for a type it does not know.
std::optional<LGCP::RtpEvent> SignalOf(const EventRecord& record);

}  // namespace Rtp
