#pragma once
// The DSP modem driver "/dev/mctl": a pool of analogue modems (profile key
// "modems N"). A descriptor allocates one modem, which takes a resource
// channel of the switch, and keeps it until the descriptor's last copy is
// closed. The model remembers what the daemon set on each modem: digital
// data modes, parameters, and whether it answered or originated.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/board/device_model.h"
#include "platform/sim/board/fault_switches.h"

namespace platform::sim {

class MctlModel final : public DeviceModel {
 public:
  static constexpr uint32_t kEnumerate = 0xBB0C, kAllocate = 0xBB0B, kTimeslot = 0xBB15, kSetDdm = 0xBB16,
                            kResetParams = 0xBB3A, kSetParam = 0xBB38, kAnswer = 0xBB03, kOriginate = 0xBB04,
                            kOriginateFax = 0xBB40;
  static constexpr size_t kParamLimit = 64;

  explicit MctlModel(int modems);

  std::string_view path() const override { return "/dev/mctl"; }
  std::string_view name() const override { return "modem"; }
  int open(OpenFile&) override;
  void release(OpenFile&) override;
  int ioctl(OpenFile&, uint32_t request, uintptr_t arg) override;
  std::string command(const Args& args) override;
  std::vector<std::string> help() const override;

 private:
  enum Refusal { enumerate, allocate, timeslot, ddm, reset, param, answer, originate, kRefusals };
  struct Modem {
    uint64_t file = 0;  // serial of the holding open file, 0 when free
    int channel = -1;
    uint32_t ddm = 0;
    std::vector<std::pair<int32_t, int32_t>> params;
    std::string mode = "idle";
  };
  bool refused(Refusal kind);
  Modem* held_by(const OpenFile& f, int id);
  std::string show() const;

  std::vector<Modem> modems_;
  FaultSwitches faults_;
};

}  // namespace platform::sim
