#pragma once
// "/dev/dsp-data": the DSP's HDLC link toward a private exchange. Each open
// file is one D-channel, on a TDM channel taken from the board's resource
// channels at open (DSP_DATA_CHANNEL answers it), with up to three B
// channels beside it (DSP_DATA_ADD_B with the index 0..2 and -1; the driver
// writes the B channel's TDM channel into the second word; DSP_DATA_REMOVE_B
// with the index and that channel gives it back). Closing the daemon's last
// copy of the descriptor lets the D-channel and every B channel go.
//
// D-channel frames travel the switch like MCC frames: one write is one
// frame toward wherever the switch routes the D-channel (a line and its far
// end, another channel), one read one frame that reached it. B channels are
// resource channels that carry on the audio switched into them.
//
// The device can be made absent (open fails with ENODEV) and each request
// refused (EIO) on demand.

#include <array>
#include <vector>

#include "platform/sim/board/device_model.h"
#include "platform/sim/board/fault_switches.h"
#include "platform/sim/lines/mcc.h"

namespace platform::sim {

class ResourceChannels;
class SimBoard;

class DspDataModel final : public DeviceModel {
 public:
  static constexpr uint32_t kChannel = 0x40044211;
  static constexpr uint32_t kAddB = 0x8008420F;
  static constexpr uint32_t kRemoveB = 0x80084210;
  static constexpr int kBChannels = 3;
  static constexpr int32_t kFrameSize = 512;

  struct Link final : FileState {
    MccModel::Channel d;
    std::array<int, kBChannels> b{-1, -1, -1};
  };

  DspDataModel(ResourceChannels& channels, MccModel& mcc);

  std::string_view path() const override { return "/dev/dsp-data"; }
  std::string_view name() const override { return "dspdata"; }
  int open(OpenFile&) override;
  void release(OpenFile&) override;
  int ioctl(OpenFile&, uint32_t request, uintptr_t arg) override;
  ssize_t write(OpenFile& f, const uint8_t* data, size_t len) override { return write_from(f, -1, data, len); }
  ssize_t write_from(OpenFile&, int daemon_fd, const uint8_t* data, size_t len) override;
  ssize_t read(OpenFile&, int daemon_fd, uint8_t* buf, size_t len) override;
  std::string command(const Args& args) override;
  std::vector<std::string> help() const override;

  // Open links, oldest first.
  const std::vector<const Link*>& links() const { return links_; }

 private:
  enum class Request { channel, add_b, remove_b, count_ };

  ResourceChannels& resources_;
  MccModel& mcc_;
  std::vector<const Link*> links_;
  FaultSwitches faults_;
};

std::unique_ptr<DeviceModel> make_dsp_data(SimBoard& board);

}  // namespace platform::sim
