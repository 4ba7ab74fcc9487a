#pragma once
// "/dev/e1-cas": channel-associated signalling on the E1 trunks of the board
// profile. Per trunk an open flag; per timeslot (1..31 but 16, which carries
// the signalling) an open flag, the ABCD bits the daemon transmits and the
// far end's ABCD bits. A change of the far end's bits on an open channel of
// an open trunk is one 12-byte record for the daemon to read: trunk,
// timeslot (32-bit), rx, tx (8-bit), two unused bytes.
//
// Each kind of request can be refused on demand (EIO), so that every
// refusal the daemon reports can be driven.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/board/device_model.h"
#include "platform/sim/board/fault_switches.h"

namespace platform::sim {

class E1CasModel final : public DeviceModel {
 public:
  static constexpr uint32_t kOpenTrunk = 0x80044300;   // trunk as the argument
  static constexpr uint32_t kCloseTrunk = 0x80044301;  // trunk as the argument
  static constexpr uint32_t kSet = 0xC00C4302;         // cas_channel
  static constexpr uint32_t kGet = 0xC00C4303;         // cas_channel
  static constexpr uint32_t kChannel = 0xC0104304;     // cas_channel + operation (0 open, 1 close)
  static constexpr int kTimeslots = 32;
  static constexpr int kSignallingTimeslot = 16;

  enum class Request { open, close, set, get, channel, count_ };

  struct Timeslot {
    bool open = false;
    uint8_t tx = 0;
    uint8_t rx = 0;  // the far end's bits
  };
  struct Trunk {
    bool open = false;
    std::array<Timeslot, kTimeslots> slots{};
  };

  explicit E1CasModel(int trunks);

  std::string_view path() const override { return "/dev/e1-cas"; }
  std::string_view name() const override { return "cas"; }
  int open(OpenFile&) override;
  void release(OpenFile&) override;
  int ioctl(OpenFile&, uint32_t request, uintptr_t arg) override;
  std::string command(const Args& args) override;
  std::vector<std::string> help() const override;

  const std::vector<Trunk>& trunks() const { return trunks_; }

 private:
  int handle(Request kind, uint32_t request, uintptr_t arg);
  Trunk* trunk(int32_t number);
  Timeslot* channel(int32_t trunk, int32_t timeslot);
  std::string show(size_t trunk) const;
  void notify(int trunk, int timeslot);

  std::vector<Trunk> trunks_;
  std::vector<const OpenFile*> readers_;  // open files that receive far-end changes
  FaultSwitches faults_;
};

}  // namespace platform::sim
