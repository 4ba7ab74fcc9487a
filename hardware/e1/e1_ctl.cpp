/*
 * Keeps the E1 trunks' maintenance side in step with the controller. On connect it reports every
 * trunk's framer status, starts the periodic poll, pushes a cleared TCLK mask and checks CAS. Each
 * poll then repeats the status report and the CAS check. IsOpen opens the maintenance device
 * lazily, and the status and TCLK ioctls reuse it.
 */
#include "hardware/e1/e1_ctl.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iomanip>
#include <iostream>

#include "core/diagnostics/ext.h"
#include "hardware/e1/e1_reports.h"
#include "platform/device_io.h"
#include "slots/device_names.h"

namespace {

// The TCLK mask has one bit per trunk of a 32-bit word.
constexpr int kTclkBits = 32;

}  // namespace

// A function-local static: the single instance is built on the first call and destroyed at exit,
// when the destructor closes both devices.
E1Ctl* E1Ctl::instance() {
  static E1Ctl e1;
  return &e1;
}

E1Ctl::~E1Ctl() {
  CloseCasDevice();
  if (maintenance_ >= 0) platform::devices().close(maintenance_);
}

void E1Ctl::OnConnect() {
  SendStatus();
  SetTimer();
  // Each connection starts with every trunk as clock master (no bit set), and the driver is told
  // so even if the mask was already zero.
  tclk_ = 0;
  UpdateTclk();
  CheckOpenCas();
}

void E1Ctl::OnDisconnect() {
  // The status poll keeps running: the other services still follow the framers.
  for (int trunk = 0; trunk < E1::kTrunks; ++trunk) {
    // Only trunks whose CAS is open are closed; a default channel with timeslot 0 addresses the
    // trunk as a whole.
    if (!casOpen_[size_t(trunk)]) continue;
    E1::CasChannel whole;
    whole.trunk = trunk;
    HandleCasClose(whole);
  }
}

bool E1Ctl::OnCommand(const LGCP::Command& command) {
  if (command.is_ioctl()) {
    HandleCas(command.get_ioctl());
    Success();
    return true;
  }
  if (command.is_trunkCfg()) {
    SetMode(command.get_trunkCfg());
    Success();
    return true;
  }
  // False reports the command as not taken here.
  return false;
}

bool E1Ctl::IsOpen() {
  // Opened on first need; while the open fails, every later call tries again.
  if (maintenance_ < 0) maintenance_ = platform::devices().open(GetMaintenance(), O_RDWR | O_NONBLOCK);
  return maintenance_ >= 0;
}

void E1Ctl::SetMode(const LGCP::TrunkCfg& cfg) {
  const int trunk = cfg.get_trunk();
  // Trunks beyond the mask's 32 bits have no TCLK bit to set.
  if (trunk < 0 || trunk >= kTclkBits) return;
  const uint32_t bit = uint32_t(1) << trunk;
  const uint32_t before = tclk_;
  if (cfg.get_mode() == LGCP::TrunkMode::slave)
    tclk_ |= bit;
  else if (cfg.get_mode() == LGCP::TrunkMode::master)
    tclk_ &= ~bit;
  // Example: setting trunk 2 to slave turns mask 0x0 into 0x4 and writes it. A repeated slave for
  // trunk 2, or a mode other than slave or master, leaves the mask and the driver alone.
  if (tclk_ != before) UpdateTclk();
}

void E1Ctl::UpdateTclk() {
  if (!IsOpen()) return;
  if (platform::devices().ioctl(maintenance_, E1::E1_SET_TCLK, uintptr_t(tclk_)) < 0) {
    const char* error = std::strerror(errno);
    std::cerr << ext::header(this) << "fail to set TCLK [cause=" << error << "]" << std::endl;
    return;
  }
  std::clog << ext::header(this) << "TCLT = 0x" << std::hex << tclk_ << std::dec << std::endl;
}

void E1Ctl::SendStatus() {
  if (!IsOpen()) return;
  for (int trunk = 0; trunk < E1::kTrunks; ++trunk) {
    auto record = E1::SyncStatusRequest(trunk);
    if (platform::devices().ioctl(maintenance_, E1::E1_SYNC_STATUS, record.data()) < 0) {
      const char* error = std::strerror(errno);
      std::cerr << ext::header(this) << "synchronization status read fail, trunk = " << trunk
                << " cause = " << error << std::endl;
      // A failed read keeps the trunk's last status and sends no signal for it.
      continue;
    }
    const E1::SyncStatus status = E1::UnpackSyncStatus(record);
    status_[size_t(trunk)] = status;
    haveStatus_[size_t(trunk)] = true;
    LGCP::Signal signal;
    E1::FillTrunkStatus(signal.get_trunkStatus(), trunk, status);
    SendSignal(signal);
  }
}

void E1Ctl::OnCheckStatus() {
  SendStatus();
  CheckOpenCas();
  SetTimer();
}

void E1Ctl::SetTimer() { statusTimer_.set(kStatusPeriodMs, &E1Ctl::OnCheckStatus, this); }
