#pragma once
// Stand-ins for the programs the daemon runs as children (the PPP daemon,
// the two fax programs, the T.38 relay). When the board lives under a
// sandbox root it installs the stand-in program at their paths there. Each
// run records its arguments and environment in
// "/var/run/kelvad-board/children/NAME.PID"; what a run does is read from
// "NAME.behaviour" beside it, set with "child NAME ...".

#include <string>
#include <vector>

#include "platform/sim/board/device_model.h"
#include "platform/sim/board/fault_switches.h"

namespace platform::sim {

class ChildrenModel final : public DeviceModel {
 public:
  static constexpr const char* kDirectory = "/var/run/kelvad-board/children";

  ChildrenModel();

  // Not a device: nothing opens it by path.
  std::string_view path() const override { return ""; }
  std::string_view name() const override { return "child"; }
  std::string command(const Args& args) override;
  std::vector<std::string> help() const override;

  // The names of the stand-ins and the paths they are installed at.
  struct Program {
    const char* name;
    const char* path;
  };
  static const std::vector<Program>& programs();

  // How the next start of a child program goes, as told by "child fail".
  enum class Start { runs, fork_fails, exec_fails };
  Start next_start();

 private:
  void install();
  std::string runs() const;
  std::string record(std::string_view pid, std::string_view what) const;
  std::string behave(std::string_view name, const Args& words);

  FaultSwitches faults_;
};

// The start of a child program asks here on the simulated board (the
// platform's child seam); "runs" when the board has no child model.
ChildrenModel::Start next_child_start();

}  // namespace platform::sim
