// What a BRI chip's status register says about its line.

#include <gtest/gtest.h>

#include "hardware/spi/bri_line_status.h"

namespace bri_line_status_test {

// Each case pairs a raw status register value with the line state and slip flag expected from it.
// Several different values give the same state, and both slip-set cases carry a state as well.
TEST(BriLineStatus, RegisterBitsGiveTheLineState) {
  struct Case {
    uint8_t reg;
    ACP::TrunkState::Value state;
    bool slip;
  } cases[] = {
      {0xC5, ACP::TrunkState::normal, false},  {0x85, ACP::TrunkState::rai, false},
      {0x05, ACP::TrunkState::ais, false},     {0x45, ACP::TrunkState::ais, false},
      {0x01, ACP::TrunkState::lossBF, false},  {0xC1, ACP::TrunkState::lossBF, false},
      {0x00, ACP::TrunkState::lossCarrier, false}, {0xC4, ACP::TrunkState::lossCarrier, false},
      {0xE5, ACP::TrunkState::normal, true},   {0x20, ACP::TrunkState::lossCarrier, true},
  };
  for (const Case& k : cases) {
    // The failing register value is printed in decimal, so a failure in the loop names its case.
    SCOPED_TRACE(int(k.reg));
    EXPECT_EQ(Spi::LineState(k.reg), k.state);
    EXPECT_EQ(Spi::SlipBit(k.reg), k.slip);
  }
}

}  // namespace bri_line_status_test
