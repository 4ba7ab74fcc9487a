#pragma once
// The clock source of the TDM bus: chosen by the controller (clockCfg), and
// back to the free-running clock whenever a controller comes or goes. With
// "--disable-clock" the service leaves the clock alone and refuses clockCfg.

#include <cstdint>
#include <ostream>

#include "protocol/ctrl/ctrl_service.h"

namespace Clock {

inline constexpr uint32_t HW_CLOCK_SELECT = 0x80044301;  // pointer to the source number
inline constexpr int kFreeRun = 4;
inline constexpr int kExternalDisabled = 5;

// The log text of a source number: "f0".."f3", "freerun", "X3", "?1", "?2";
// "?" followed by the number for any other.
std::string SourceName(int source);

}  // namespace Clock

class BusCtl : public CtrlSrv::Service {
 public:
  static BusCtl* instance();

  // For "--disable-clock", before the control server starts.
  void DisableControl();
  bool control_enabled() const { return enabled_; }
  // The source the driver last accepted; -1 before any.
  int source() const { return source_; }

  void OnConnect() override;
  void OnDisconnect() override;
  // Takes clockCfg only.
  bool OnCommand(const LGCP::Command& command) override;

  void PutHeader(std::ostream& out) const { out << "clkctl: "; }

 private:
  BusCtl() = default;
  ~BusCtl() override;

  bool IsOpen();
  void SetDefaultClock();
  void SetClockSrc(const LGCP::ClockCfg& cfg);
  void DrvSetClkSrc(int source);

  int hal_ = -1;
  bool enabled_ = true;
  int source_ = -1;
};
