#pragma once
// "/dev/maintenance": one framer per E1 trunk of the board profile
// (`e1-trunks`). Each framer has a state (the trunk state numbers of the
// control protocol: normal 0, lossBF 1, lossCarrier 2, ais 3, rai 4,
// unknown 5, disabled 6) and counters of slips, loss of basic frame, loss of
// carrier, AIS and RAI; going into a loss or alarm state counts one more of
// its kind. The TCLK mask (trunks that take their clock from the line) is
// kept as the daemon last set it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/board/device_model.h"
#include "platform/sim/board/fault_switches.h"

namespace platform::sim {

class MaintenanceModel final : public DeviceModel {
 public:
  static constexpr uint32_t kSyncStatus = 0xC0504D03;  // pointer to the 80-byte status record
  static constexpr uint32_t kSetTclk = 0xC0044D0B;     // the mask as the argument
  static constexpr size_t kStatusSize = 80;

  enum Counter { slips, lossBF, lossCarrier, ais, rai, kCounters };
  struct Framer {
    int state = 0;
    std::array<int32_t, kCounters> counters{};
  };

  explicit MaintenanceModel(int trunks);

  std::string_view path() const override { return "/dev/maintenance"; }
  std::string_view name() const override { return "e1"; }
  int open(OpenFile&) override;
  int ioctl(OpenFile&, uint32_t request, uintptr_t arg) override;
  std::string command(const Args& args) override;
  std::vector<std::string> help() const override;

  const std::vector<Framer>& framers() const { return framers_; }
  uint32_t tclk() const { return tclk_; }
  uint64_t tclk_writes() const { return tclk_writes_; }

 private:
  std::string show() const;

  std::vector<Framer> framers_;
  uint32_t tclk_ = 0;
  uint64_t tclk_writes_ = 0;
  FaultSwitches faults_;
};

}  // namespace platform::sim
