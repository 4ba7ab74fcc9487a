#pragma once
// The records that travel to and from the E1 drivers, big-endian as the
// board is.

#include <cstdint>

#include "slots/driver_record.h"

namespace E1 {

// One CAS channel: trunk, timeslot (0 = the trunk as a whole), received and
// transmitted ABCD bits in the low four bits.
struct CasChannel {
  static constexpr size_t kSize = 12;
  int32_t trunk = 0;
  int32_t timeslot = 0;
  uint8_t rx = 0;
  uint8_t tx = 0;
};
Driver::Record<CasChannel::kSize> Pack(const CasChannel& channel);
CasChannel UnpackCasChannel(const Driver::Record<CasChannel::kSize>& bytes);

// The channel open/close request: a cas_channel and the operation word.
enum class CasOperation : uint32_t { open = 0, close = 1 };
Driver::Record<16> PackChannelRequest(const CasChannel& channel, CasOperation operation);

// The framer's synchronisation status, as E1_SYNC_STATUS fills it.
struct SyncStatus {
  static constexpr size_t kSize = 80;
  int32_t slips = 0;
  int32_t lossBF = 0;
  int32_t lossCarrier = 0;
  int32_t ais = 0;
  int32_t rai = 0;
  int32_t state = 0;  // an ACP::TrunkState value
};
// The zeroed request for one trunk.
Driver::Record<SyncStatus::kSize> SyncStatusRequest(int trunk);
SyncStatus UnpackSyncStatus(const Driver::Record<SyncStatus::kSize>& bytes);

}  // namespace E1
