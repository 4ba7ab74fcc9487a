#pragma once
// The daemon's modem authentication socket on the simulated board: not a
// device, only the failures it can be told to show ("auth fail listen|write"),
// which the platform's authentication-socket seam asks about.

#include <string>
#include <vector>

#include "platform/sim/board/device_model.h"
#include "platform/sim/board/fault_switches.h"

namespace platform::sim {

class AuthSocketModel final : public DeviceModel {
 public:
  AuthSocketModel();
  std::string_view path() const override { return ""; }
  std::string_view name() const override { return "auth"; }
  std::string command(const Args& args) override;
  std::vector<std::string> help() const override;

  // 0, or the errno the next such step fails with.
  int next_listen_error();
  int next_write_error();

 private:
  FaultSwitches faults_;
};

// Asked by the seam; 0 when the board has no such model.
int auth_listen_error();
int auth_write_error();

}  // namespace platform::sim
