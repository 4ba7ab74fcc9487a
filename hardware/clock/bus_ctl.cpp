/*
 * Sets the clock source of the TDM bus through ioctls on the HAL device, acting as the controller
 * service for clockCfg commands. BusCtl is a process-wide singleton that opens the device on first
 * use and keeps it open until destruction. Each controller connect or disconnect returns the bus
 * to the internal free-running clock. With control disabled it never opens the device and answers
 * clockCfg with unsupported. source_ changes only after the driver accepts a request.
 */
#include "hardware/clock/bus_ctl.h"

#include <fcntl.h>
#include <iostream>

#include "core/diagnostics/ext.h"
#include "hardware/spi/spi_ctrl.h"
#include "platform/byte_order.h"
#include "platform/device_io.h"
#include "slots/device_names.h"
#include "slots/driver_record.h"

namespace Clock {

// Checks at compile time that the constant matches its encoding: write direction, type 'C', number
// 1 and a 4-byte argument.
static_assert(HW_CLOCK_SELECT == Driver::Request(Driver::Dir::write, 'C', 1, 4));

std::string SourceName(int source) {
  static const char* const names[] = {"f0", "f1", "f2", "f3", "freerun", "X3", "?1", "?2"};
  // Any value outside 0..7, such as 9 or -1, falls through to "?9" or "?-1".
  if (source >= 0 && source < 8) return names[source];
  return "?" + std::to_string(source);
}

}  // namespace Clock

BusCtl* BusCtl::instance() {
  // A function-local static, built on the first call and destroyed at exit, when the destructor
  // closes the device.
  static BusCtl bus;
  return &bus;
}

BusCtl::~BusCtl() {
  if (hal_ >= 0) platform::devices().close(hal_);
}

void BusCtl::DisableControl() {
  std::clog << ext::header(this) << "clock control disabled." << std::endl;
  enabled_ = false;
}

void BusCtl::OnConnect() {
  if (enabled_) SetDefaultClock();
}

void BusCtl::OnDisconnect() {
  if (enabled_) SetDefaultClock();
}

bool BusCtl::OnCommand(const LGCP::Command& command) {
  if (!command.is_clockCfg()) return false;
  // The command is still claimed (true is returned), so no other service takes it, and the
  // controller gets the unsupported error.
  if (!enabled_) {
    Error(LGCP::ErrorCause::unsupported);
    return true;
  }
  SetClockSrc(command.get_clockCfg());
  Success();
  return true;
}

bool BusCtl::IsOpen() {
  if (hal_ >= 0) return true;
  // With control disabled the device stays closed, and nothing is opened later either.
  if (!enabled_) return false;
  hal_ = platform::devices().open(kHalDevName, O_RDWR);
  return hal_ >= 0;
}

void BusCtl::SetDefaultClock() {
  LGCP::ClockCfg cfg;
  cfg.get_clkSel0() = LGCP::ClkSel0::internal;
  cfg.get_bextEn() = LGCP::BExtEn::disabled;
  // -1 means no external source; the internal branch of SetClockSrc never reads it.
  cfg.get_source() = -1;
  SetClockSrc(cfg);
}

void BusCtl::SetClockSrc(const LGCP::ClockCfg& cfg) {
  if (!IsOpen()) {
    // No BRI line may stay clock master of a bus whose clock is unknown.
    spiCtrl::instance()->clock(-1);
    std::cerr << ext::header(this) << "set clock source fail: code 1." << std::endl;
    return;
  }
  std::cerr << ext::header(this) << "set clock source cmd: " << cfg << std::endl;
  if (cfg.get_clkSel0() == LGCP::ClkSel0::internal) {
    DrvSetClkSrc(Clock::kFreeRun);
  } else if (cfg.get_bextEn() == LGCP::BExtEn::enabled) {
    if (cfg.get_source() >= 0) DrvSetClkSrc(cfg.get_source());
  } else if (cfg.get_bextEn() == LGCP::BExtEn::disabled) {
    DrvSetClkSrc(Clock::kExternalDisabled);
  }
}

void BusCtl::DrvSetClkSrc(int source) {
  if (hal_ < 0) {
    std::cerr << ext::header(this) << "device open error" << std::endl;
    return;
  }
  Driver::Record<4> arg{};
  // The source number goes as one 32-bit word at offset 0 of a 4-byte record, and the record's
  // address is the ioctl argument.
  Driver::put32<0>(arg, uint32_t(source));
  if (platform::devices().ioctl(hal_, Clock::HW_CLOCK_SELECT, arg.data()) < 0) {
    std::cerr << ext::header(this) << "HW_CLOCK_SELECT fail." << std::endl;
    return;
  }
  source_ = source;
  std::cerr << ext::header(this) << "clock source = " << Clock::SourceName(source) << std::endl;
}
