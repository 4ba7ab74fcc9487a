#pragma once
// The files of the board's image that the daemon reads, laid out under the
// sandbox root when the board comes up: var/run, var/log, var/monitoring,
// the version files, /proc/temperature, /proc/voice/version, the framers'
// status files, the configuration archive names and the process table entry
// of the local controller. A file that is already there (a test put it
// there) is left alone. Nothing is laid out when the root is "/".
//
// The "proc" commands switch the local controller's process on and off.

#include <string>

#include "platform/sim/board/device_model.h"

namespace platform::sim {

class BoardFilesModel final : public DeviceModel {
 public:
  BoardFilesModel();

  std::string_view path() const override { return ""; }
  std::string_view name() const override { return "proc"; }
  std::string command(const Args& args) override;
  std::vector<std::string> help() const override;

 private:
  std::string controllerStat() const;
  int controllerPid_ = 4242;
};

// The status file of framer `trunk` as the framer model now stands; written
// over whatever is there (the board changed).
void write_framer_status_file(int trunk, int state, int slips);
// The path of framer trunk's status file under the root, "" for the host root.
std::string framer_status_path(int trunk);

}  // namespace platform::sim
