/*
 * Decodes one engine event record and turns a packet-detection record into a controller signal.
 */
#include "hardware/rtp/rtp_events.h"

#include "platform/byte_order.h"

namespace Rtp {

std::optional<EventRecord> ReadEvent(const uint8_t* bytes, size_t len) {
  if (!bytes || len != kEventSize) return std::nullopt;
  namespace be = platform::be;
  return EventRecord{be::get32(bytes), be::get32(bytes + 4), be::get32(bytes + 8)};
}

std::optional<LGCP::RtpEvent> SignalOf(const EventRecord& record) {
  if (record.type != kEventPacketDetection) return std::nullopt;
  LGCP::RtpEvent event;
  LGCP::RtpPDEvent pd;
  // Words are read unsigned and reinterpreted as signed, so 0xFFFFFFFF gives -1.
  pd.get_value() = int(int32_t(record.value));
  pd.get_timeout() = int(int32_t(record.timeout));
  event.set_pd(pd);
  return event;
}

}  // namespace Rtp
