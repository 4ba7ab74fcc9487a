/*
 * Maps a BRI line chip's status byte to a trunk state, testing carrier, then frame sync, then the
 * top two bits.
 */
#include "hardware/spi/bri_line_status.h"

namespace Spi {

ACP::TrunkState::Value LineState(uint8_t status) {
  if (!(status & 0x01)) return ACP::TrunkState::lossCarrier;
  if (!(status & 0x04)) return ACP::TrunkState::lossBF;
  switch (status >> 6) {
    case 0x2: return ACP::TrunkState::rai;
    case 0x3: return ACP::TrunkState::normal;
    default: return ACP::TrunkState::ais;
  }
}

}  // namespace Spi
