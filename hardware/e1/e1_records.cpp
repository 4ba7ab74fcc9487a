/*
 * Packs and unpacks the fixed-size E1 driver records at fixed byte offsets through the Driver put
 * and get helpers.
 */
#include "hardware/e1/e1_records.h"

namespace E1 {

Driver::Record<CasChannel::kSize> Pack(const CasChannel& c) {
  Driver::Record<CasChannel::kSize> r{};
  Driver::put32<0>(r, uint32_t(c.trunk));
  Driver::put32<4>(r, uint32_t(c.timeslot));
  Driver::put8<8>(r, c.rx);
  // Bytes 10 and 11 stay zero from the value-initialised record.
  Driver::put8<9>(r, c.tx);
  return r;
}

CasChannel UnpackCasChannel(const Driver::Record<CasChannel::kSize>& r) {
  CasChannel c;
  c.trunk = Driver::get32s<0>(r);
  c.timeslot = Driver::get32s<4>(r);
  c.rx = Driver::get8<8>(r);
  c.tx = Driver::get8<9>(r);
  return c;
}

Driver::Record<16> PackChannelRequest(const CasChannel& channel, CasOperation operation) {
  Driver::Record<16> r{};
  const auto head = Pack(channel);
  // The 16-byte request is the 12-byte channel record followed by the operation word at offset 12.
  for (size_t i = 0; i < head.size(); ++i) r[i] = head[i];
  Driver::put32<12>(r, uint32_t(operation));
  return r;
}

Driver::Record<SyncStatus::kSize> SyncStatusRequest(int trunk) {
  Driver::Record<SyncStatus::kSize> r{};
  Driver::put32<0>(r, uint32_t(trunk));
  return r;
}

SyncStatus UnpackSyncStatus(const Driver::Record<SyncStatus::kSize>& r) {
  SyncStatus s;
  // Only these six words are read; the rest of the 80 bytes is ignored.
  s.slips = Driver::get32s<36>(r);
  s.lossBF = Driver::get32s<40>(r);
  s.lossCarrier = Driver::get32s<44>(r);
  s.ais = Driver::get32s<48>(r);
  s.rai = Driver::get32s<52>(r);
  s.state = Driver::get32s<76>(r);
  return s;
}

}  // namespace E1
