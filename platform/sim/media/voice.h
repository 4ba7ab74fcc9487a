#pragma once
// "/dev/voice": the DSP's voice channel capacity. The capacity query takes a
// codec mask and answers, as the request's return value, how many channels
// of that kind are still free: the profile's "voice MASK COUNT" for the mask
// (0 for a mask the profile does not name), capped by the channels the RTP
// engine has left. The query can be refused on demand (EIO).

#include <map>

#include "platform/sim/board/device_model.h"
#include "platform/sim/board/fault_switches.h"

namespace platform::sim {

class RtpModel;

class VoiceModel final : public DeviceModel {
 public:
  static constexpr uint32_t kCapacity = 0x40045602;

  VoiceModel(const RtpModel& rtp, std::map<uint32_t, long> capacities);

  std::string_view path() const override { return "/dev/voice"; }
  std::string_view name() const override { return "voice"; }
  int open(OpenFile&) override;
  int ioctl(OpenFile&, uint32_t request, uintptr_t arg) override;
  std::string command(const Args& args) override;
  std::vector<std::string> help() const override;

  long available(uint32_t mask) const;
  unsigned queries() const { return queries_; }

 private:
  const RtpModel& rtp_;
  std::map<uint32_t, long> capacities_;
  unsigned queries_ = 0;
  FaultSwitches faults_;
};

}  // namespace platform::sim
