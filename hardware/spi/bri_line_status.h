#pragma once
// What a BRI line chip's status register (0x33) says about the line.

#include <cstdint>

#include "protocol/acp/ACP.h"

namespace Spi {

inline constexpr uint8_t kStatusRegister = 0x33;

// Bit 0: carrier; bit 2: frame sync; bits 7..6: 11 activated, 10 far-end
// alarm, otherwise alarm indication.
ACP::TrunkState::Value LineState(uint8_t status);

// Bit 5: a slip happened.
inline bool SlipBit(uint8_t status) { return (status & 0x20) != 0; }

}  // namespace Spi
