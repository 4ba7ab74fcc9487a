/*
 * Talks to the BRI line chips through SPI read and write requests on the HAL device. The
 * singleton's constructor opens the device, then resets, sets up and enables each line. OnConnect
 * arms a timer whose status callback reads every line's status register, reports it as a
 * trunkStatus signal and re-arms itself. clock gives the clock-master role to at most one line by
 * first making every line slave. An ENODEV reply calls NoSpi, which clears enabled_ and stops the
 * timer; after that, methods return early.
 */
#include "hardware/spi/spi_ctrl.h"

#include <cerrno>
#include <fcntl.h>
#include <iostream>

#include "hardware/spi/bri_line_status.h"
#include "platform/device_io.h"
#include "slots/device_names.h"
#include "slots/driver_record.h"

namespace {

// Ties both request codes to the driver's encoding: read-write, type 'B', numbers 3 and 4, a
// 3-byte record.
static_assert(Spi::SPI_READ == Driver::Request(Driver::Dir::read_write, 'B', 3, 3));
static_assert(Spi::SPI_WRITE == Driver::Request(Driver::Dir::read_write, 'B', 4, 3));

// Line chip registers and the values written to them.
constexpr uint8_t kModeRegister = 0x32;  // 0x80 holds the line in reset, 0x00 runs it
constexpr uint8_t kClockRegister = 0x57;  // 0x38 clock master, 0x30 clock slave
constexpr uint8_t kClockSlave = 0x30;
constexpr uint8_t kClockMaster = 0x38;

constexpr bool ValidChannel(int n) { return n >= 0 && n < Spi::kChannels; }

}  // namespace

spiCtrl* spiCtrl::instance() {
  static spiCtrl spi;
  return &spi;
}

spiCtrl::spiCtrl() { init_device_and_channels(); }

spiCtrl::~spiCtrl() {
  // Nothing was opened, so nothing is undone; otherwise the timer stops before the lines go into
  // reset and the clock role is dropped.
  if (hal_ < 0) return;
  statusTimer_.reset();
  for (int n = 0; n < Spi::kChannels; ++n) disable_channel(n);
  clock(-1);
  platform::devices().close(hal_);
  hal_ = -1;
}

void spiCtrl::OnConnect() {
  // The timer starts only while the device is open and enabled.
  if (usable()) statusTimer_.set(kStatusPeriodMs, &spiCtrl::status, this);
}

void spiCtrl::OnDisconnect() { statusTimer_.reset(); }

void spiCtrl::NoSpi() {
  enabled_ = false;
  statusTimer_.reset();
  std::clog << "spi: hal without spi" << std::endl;
}

int spiCtrl::write(int channel, int addr, int data) {
  // While unusable, nothing is sent and hal_ is returned.
  if (!usable()) return hal_;
  Driver::Record<3> record{};
  Driver::put8<0>(record, uint8_t(channel));
  Driver::put8<1>(record, uint8_t(addr));
  Driver::put8<2>(record, uint8_t(data));
  // The record holds channel, register and value, each narrowed to 8 bits.
  const int result = platform::devices().ioctl(hal_, Spi::SPI_WRITE, record.data());
  if (result == -1) {
    if (errno == ENODEV)
      NoSpi();
    else
      std::clog << "spi: write error: channel=" << channel << " addr=" << addr << " data=" << data << std::endl;
  }
  return result;
}

int spiCtrl::read(int channel, int addr) {
  if (!usable()) return 0;
  Driver::Record<3> record{};
  Driver::put8<0>(record, uint8_t(channel));
  Driver::put8<1>(record, uint8_t(addr));
  // The value byte is filler; the register comes back in the low byte of the result, and 0 is
  // returned on failure.
  Driver::put8<2>(record, 0xFF);
  const int result = platform::devices().ioctl(hal_, Spi::SPI_READ, record.data());
  if (result == -1) {
    if (errno == ENODEV)
      NoSpi();
    else
      std::clog << "spi: read error: channel=" << channel << " addr=" << addr << std::endl;
    return 0;
  }
  return result & 0xFF;
}

void spiCtrl::init_device_and_channels() {
  // Once the device is open, this guard turns the call from init_channel into a no-op; after NoSpi
  // it keeps the device shut.
  if (hal_ >= 0 || !enabled_) return;
  std::clog << "spi: try init" << std::endl;
  hal_ = platform::devices().open(kHalDevName, O_RDWR);
  if (hal_ < 0) {
    std::clog << "spi: /dev/hal open fail" << std::endl;
    return;
  }
  // Every line the board carries comes up, the last one included.
  for (int n = 0; n < Spi::kChannels && enabled_; ++n) {
    init_channel(n);
    enable_channel(n);
  }
}

void spiCtrl::init_channel(int n) {
  if (!enabled_) return;
  if (!ValidChannel(n)) {
    std::clog << "spi: bad channel for init " << n << std::endl;
    return;
  }
  init_device_and_channels();
  // The line is held in reset and made clock slave first; enable_channel later writes 0x00 to
  // release it.
  const uint8_t sequence[][2] = {{kModeRegister, 0x80}, {0x30, 0x08}, {kClockRegister, kClockSlave}, {0x34, 0x60},
                                 {0x35, 0x00},          {0x36, 0x00}, {0x37, 0x00}};
  for (const auto& step : sequence) write(n, step[0], step[1]);
  if (enabled_) std::clog << "spi: init channel " << n << std::endl;
}

void spiCtrl::enable_channel(int n) {
  if (!enabled_) return;
  if (!ValidChannel(n)) {
    std::clog << "spi: bad channel for enable " << n << std::endl;
    return;
  }
  write(n, kModeRegister, 0x00);
  if (enabled_) std::clog << "spi: enable channel " << n << std::endl;
}

void spiCtrl::disable_channel(int n) {
  if (!enabled_) return;
  if (!ValidChannel(n)) {
    std::clog << "spi: bad channel for disable " << n << std::endl;
    return;
  }
  write(n, kModeRegister, 0x80);
  if (enabled_) std::clog << "spi: disable channel " << n << std::endl;
}

void spiCtrl::clock(int n) {
  if (!enabled_) return;
  if (n < -1 || n >= Spi::kChannels) {
    std::clog << "spi: bad channel for set clock master " << n << std::endl;
    return;
  }
  // Every line is made slave first, so at most one is master afterwards; -1 leaves them all slave.
  for (int c = 0; c < Spi::kChannels; ++c) write(c, kClockRegister, kClockSlave);
  // A write may have hit ENODEV and disabled the service.
  if (!enabled_) return;
  if (n == -1) {
    std::clog << "spi: clock master disabled" << std::endl;
    return;
  }
  write(n, kClockRegister, kClockMaster);
  std::clog << "spi: set clock master on channel " << n << std::endl;
}

void spiCtrl::status() {
  if (!usable()) return;
  for (int n = 0; n < Spi::kChannels && enabled_; ++n) {
    const uint8_t reg = uint8_t(read(n, Spi::kStatusRegister));
    if (!enabled_) return;
    LGCP::Signal signal;
    ACP::TrunkStatus& report = signal.get_trunkStatus();
    report.get_trunk() = n;
    report.get_state() = Spi::LineState(reg);
    int slips = 0;
    // Only the rising edge of the slip bit counts: readings with the bit set, set, clear, set
    // report 1, 0, 0, 1.
    if (!Spi::SlipBit(reg)) {
      slipLatch_[size_t(n)] = false;
    } else if (!slipLatch_[size_t(n)]) {
      slips = 1;
      slipLatch_[size_t(n)] = true;
    }
    lineStatus_[size_t(n)] = reg;
    lineSlips_[size_t(n)] += uint32_t(slips);
    report.get_slips() = slips;
    // The loss counters and the clock-master flag are always reported as zero or false.
    report.get_lossBF() = 0;
    report.get_lossCarrier() = 0;
    report.get_lossAIS() = 0;
    report.get_lossRAI() = 0;
    report.get_clockMaster() = false;
    report.get_type() = ACP::TrunkType::bri;
    SendSignal(signal);
  }
  // Re-armed only after a full pass; the early returns leave the timer stopped.
  statusTimer_.set(kStatusPeriodMs, &spiCtrl::status, this);
}
