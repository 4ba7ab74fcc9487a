#pragma once
// Q.921 octets the board's built-in LAPD far ends read and write.

#include <cstdint>

namespace platform::sim::q921 {

// U frame control values without the P/F bit, S frame values.
constexpr uint8_t kUI = 0x03, kDM = 0x0F, kDISC = 0x43, kUA = 0x63, kSABME = 0x6F;
constexpr uint8_t kRR = 0x01, kREJ = 0x09;
constexpr uint8_t kPF = 0x10;
constexpr unsigned kGroupTei = 127, kManagementSapi = 63;

}  // namespace platform::sim::q921
