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

 private:
  void install();
  std::string runs() const;
  std::string record(std::string_view pid, std::string_view what) const;
  std::string behave(std::string_view name, const Args& words);
};

}  // namespace platform::sim
