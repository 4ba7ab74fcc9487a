#pragma once
// The BRI line chips, reached over the SPI bus of "/dev/hal": set up at
// start-up, their line state reported to the controller once a second as
// trunkStatus of type bri, and the clock-master role given to at most one.
// A HAL without an SPI bus (ENODEV) turns the service off for good.

#include <array>
#include <cstdint>

#include "core/loop/timer.h"
#include "protocol/ctrl/ctrl_service.h"

namespace Spi {

inline constexpr uint32_t SPI_READ = 0xC0034203;   // {channel, register, value}; value comes back in the result
inline constexpr uint32_t SPI_WRITE = 0xC0034204;  // {channel, register, value}
inline constexpr int kChannels = 8;

}  // namespace Spi

class spiCtrl : public CtrlSrv::Service {
 public:
  static constexpr unsigned kStatusPeriodMs = 1000;

  static spiCtrl* instance();

  void OnConnect() override;
  void OnDisconnect() override;
  bool OnCommand(const LGCP::Command&) override { return false; }

  // Gives the clock-master role to channel n, or to none with -1.
  void clock(int n);

  bool enabled() const { return enabled_; }
  // The line's status register as last read (-1 before any) and the slips
  // counted on it since start.
  int line_status(int n) const { return n >= 0 && n < Spi::kChannels ? lineStatus_[size_t(n)] : -1; }
  uint32_t line_slips(int n) const { return n >= 0 && n < Spi::kChannels ? lineSlips_[size_t(n)] : 0; }

 private:
  spiCtrl();
  ~spiCtrl() override;

  int write(int channel, int addr, int data);
  int read(int channel, int addr);
  void init_channel(int n);
  void enable_channel(int n);
  void disable_channel(int n);
  void status();
  void init_device_and_channels();
  bool usable() const { return hal_ >= 0 && enabled_; }
  void NoSpi();

  Timer statusTimer_;
  int hal_ = -1;
  bool enabled_ = true;
  // One per line, so that one line's slip cannot hide or repeat another's.
  std::array<bool, Spi::kChannels> slipLatch_{};
  std::array<int, Spi::kChannels> lineStatus_ = {-1, -1, -1, -1, -1, -1, -1, -1};
  std::array<uint32_t, Spi::kChannels> lineSlips_{};
};
