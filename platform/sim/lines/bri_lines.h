#pragma once
// The BRI line chips behind the SPI bus of "/dev/hal": one chip per line of
// the board profile (`bri-lines`, up to 8), 256 registers each. The line
// status register (0x33) is computed from a per-line model: what the line
// is doing, whether the chip runs (register 0x32 is 0x00 after reset 0x80),
// and a slip indication that one read clears. A profile with `spi no` has
// no SPI bus: every SPI request fails with ENODEV, as the HAL of a board
// without one answers.
//
// It has no device of its own: /dev/hal hands it the SPI requests. Its name
// addresses it on the board's control socket.

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/board/device_model.h"

namespace platform::sim {

class BriLinesModel final : public DeviceModel {
 public:
  static constexpr uint32_t kSpiRead = 0xC0034203;   // {channel, register, value}; the result is the value
  static constexpr uint32_t kSpiWrite = 0xC0034204;  // {channel, register, value}
  static constexpr int kChips = 8;
  static constexpr uint8_t kModeRegister = 0x32, kStatusRegister = 0x33, kClockRegister = 0x57;

  enum class LineState { deactivated, activated, lossframe, ais, rai };

  struct Line {
    LineState state = LineState::activated;
    bool slip = false;
    std::array<uint8_t, 256> registers{};
  };

  BriLinesModel(int lines, bool spi);

  // Not a device of its own; "/dev/hal" passes SPI requests on.
  std::string_view path() const override { return {}; }
  std::string_view name() const override { return "bri"; }
  int open(OpenFile&) override { return ENODEV; }
  std::string command(const Args& args) override;
  std::vector<std::string> help() const override;

  // An SPI request as /dev/hal receives it.
  int spi(uint32_t request, uint8_t* record);

  // The status register as a read would give it (without clearing the slip).
  uint8_t status(int line) const;
  const std::vector<Line>& lines() const { return lines_; }
  bool has_spi() const { return spi_; }

 private:
  std::string show() const;

  std::vector<Line> lines_;
  bool spi_;
  unsigned fail_reads_ = 0, fail_writes_ = 0;
};

}  // namespace platform::sim
