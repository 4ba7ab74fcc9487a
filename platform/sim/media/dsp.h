#pragma once
// "/dev/dsp": the processing blocks of the DSP channels. Per channel
// (timeslot) the settings the daemon made: the enabled feature bits and the
// id of each feature's last enable, the VAD record, SD, delays, receive gain
// and tone filter. An event injected on the board is one 24-byte record for
// the daemon to read: timeslot, id, type and three type-specific words;
// `vad`, `sd`, `bss` and `flags` are short forms of `event`.
//
// Each kind of request can be refused on demand (EIO); the interface
// version the driver reports can be set.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/sim/board/device_model.h"
#include "platform/sim/board/fault_switches.h"

namespace platform::sim {

class DspModel final : public DeviceModel {
 public:
  enum class Request { configure, enable, disable, version, count_ };

  struct Channel {
    uint32_t features = 0;               // enabled feature bits
    std::map<uint32_t, uint32_t> ids;    // feature bit -> id of its last enable
    std::array<uint8_t, 12> vad{};       // the VAD record's data bytes (offsets 8..19)
    bool vad_set = false;
    bool sd_set = false;
    std::array<uint32_t, 3> delays{};    // rx, tx, selcal
    int8_t gain = 0;
    uint16_t tone_freq = 0;
    uint8_t tone_enable = 0;
    uint16_t tone_duration = 0;
    int8_t tone_level = 0;
  };

  DspModel();
  std::string_view path() const override { return "/dev/dsp"; }
  std::string_view name() const override { return "dsp"; }
  int open(OpenFile&) override;
  void release(OpenFile&) override;
  int ioctl(OpenFile&, uint32_t request, uintptr_t arg) override;
  std::string command(const Args& args) override;
  std::vector<std::string> help() const override;

  const std::map<int32_t, Channel>& channels() const { return channels_; }
  void reset();

 private:
  int handle(Request kind, uintptr_t arg);
  std::string show(int32_t ts) const;
  std::string inject(const Args& args);
  std::string inject_short(const Args& args);

  std::map<int32_t, Channel> channels_;
  int version_ = 2;
  FaultSwitches faults_;
  std::vector<const OpenFile*> readers_;
};

}  // namespace platform::sim
