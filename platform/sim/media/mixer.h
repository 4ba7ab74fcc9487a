#pragma once
// "/dev/mixer": the board's conference mixer units. Each unit (from the
// profile's "mixer-unit UNIT CHANNELS INPUTS" lines, or added with `mixer
// unit add`) has CHANNELS TDM endpoints, each on a switch channel of its own
// taken from the resource range; an endpoint takes audio in as a switch
// destination and gives its output's sum out as a switch source. Each output
// sums a set of endpoints' input audio, each with a gain (0x7FFF full
// level); a unit sums at most INPUTS sources over all its outputs.
//
// Requests (argument words are big-endian 32-bit):
//   MIX_INFO {unit, ...}      the unit after `unit` (-1: the first), answered
//                             as {unit, channels, first switch channel, inputs}
//   MIX_TDM {unit, 0, n}      the switch channel of endpoint n, as the result
//   MIX_RX_CLEAR {unit, 0, n} output n sums nothing
//   MIX_RX_ADD {dst} {src} g  output dst sums endpoint src's input with gain g
//   MIX_RX_REMOVE {dst} {src} the source no longer feeds the output
// Anything out of range fails with EINVAL; each request can be refused on
// demand (EIO), and the device can be absent (ENODEV).

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/sim/board/device_model.h"
#include "platform/sim/board/fault_switches.h"
#include "platform/sim/media/rtp_stream.h"

namespace platform::sim {

class ResourceChannels;

class MixerModel final : public DeviceModel {
 public:
  static constexpr uint32_t kClear = 0x800C4D02;
  static constexpr uint32_t kAdd = 0x801C4D03;
  static constexpr uint32_t kRemove = 0x801C4D04;
  static constexpr uint32_t kTdm = 0x800C4D06;
  static constexpr uint32_t kInfo = 0x80104D07;
  static constexpr int32_t kFullGain = 0x7FFF;
  static constexpr int kMaxChannels = 256, kMaxInputs = 4096;

  struct Unit {
    int id = 0;
    int inputs = 0;                  // sources summed at most, all outputs together
    std::vector<int> channels;       // switch channel of each endpoint
    std::map<int, std::map<int, int32_t>> sums;  // output -> source -> gain
    size_t summed() const;
  };
  // A source of a mix: the switch channel whose incoming audio is summed.
  struct Source {
    int channel;
    int32_t gain;
  };

  explicit MixerModel(ResourceChannels& channels);
  ~MixerModel() override;

  std::string_view path() const override { return "/dev/mixer"; }
  std::string_view name() const override { return "mixer"; }
  int open(OpenFile&) override;
  int ioctl(OpenFile&, uint32_t request, uintptr_t arg) override;
  std::string command(const Args& args) override;
  std::vector<std::string> help() const override;

  // Adds a unit with its switch channels; false (and why) when it cannot be.
  bool add_unit(int id, int channels, int inputs, std::string& why);
  bool remove_unit(int id);
  const std::map<int, Unit>& units() const { return units_; }

  // The sources of the output on a switch channel; false when no endpoint
  // of a unit is on it.
  bool sources_of(int channel, std::vector<Source>& out) const;
  // The sum of decoded A-law inputs, each weighted by its gain, re-encoded.
  static TickAudio mix(const std::vector<std::pair<const TickAudio*, int32_t>>& inputs);

 private:
  enum Request { info, tdm, clear, add, remove, kRequests };
  int serve(Request kind, uint8_t* arg);
  Unit* endpoint(const uint8_t* words, int& number);
  std::string show() const;

  ResourceChannels& resources_;
  std::map<int, Unit> units_;            // by unit id, answered in this order
  std::map<int, std::pair<int, int>> by_channel_;  // switch channel -> unit, endpoint
  std::array<uint64_t, kRequests> counts_{};
  uint64_t opens_ = 0;
  FaultSwitches faults_;
};

}  // namespace platform::sim
