#pragma once
// "/dev/mcc/ctl": the multi-channel HDLC controller. Each open file may
// allocate one channel (MCC_ALLOCATE with five words: the kind, then the
// frame size and three words kept as given); the channel takes a TDM
// channel from the board's resource channels (MCC_TIMESLOT answers it) and
// goes back to its pool when the daemon's last copy of the descriptor
// closes. Pools per kind come from the profile ("mcc-channels KIND COUNT").
//
// One write is one frame: it joins the channel's bounded queue toward the
// switch, which carries it wherever the switch routes the channel (a line,
// another MCC channel, through shared channels); a full queue answers
// EAGAIN and the descriptor stops polling writable until the queue drains.
// One read is one frame that reached the channel through the switch; a
// drained channel answers EAGAIN, never 0.
//
// A channel of kind 2 is transparent: it carries bytes, not frames, paced
// by the media model's ticks (8000 bytes a second). With the fifth
// allocation word set it transmits: what the daemon writes is taken from
// its descriptor a tick's worth at a time and sent into the switch on its
// TDM channel (idle 0xFF when nothing is there). With the fourth word set
// it receives: each tick, the audio the switch routes to its TDM channel
// becomes one record to read. A record the daemon wrote leaves its
// descriptor only once it has been sent whole, and the descriptor's send
// buffer is kept small, so the daemon sees it writable (POLLOUT and
// POLLWRNORM) only when what it wrote is on the line, as the controller
// tells that its transmitter has drained (a last write of under about 1 KiB
// may still be waiting then: the kernel counts memory, not bytes).

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/sim/board/device_model.h"
#include "platform/sim/board/fault_switches.h"

namespace platform::sim {

class HalModel;
class LineFrames;
class ResourceChannels;

class MccModel final : public DeviceModel {
 public:
  static constexpr uint32_t kAllocate = 0x40144D00;
  static constexpr uint32_t kTimeslot = 0x20004D02;
  // Four words: the channels still free of kinds 0, 1 and 2, then 0.
  static constexpr uint32_t kInfo = 0x80104D03;
  static constexpr int kKinds = 4;
  static constexpr int32_t kTransparent = 2;
  // Send buffer asked for a transmitting transparent channel's descriptor.
  // The kernel doubles it to 8224: room for one block of 8192 bytes (the
  // most a player writes at once), and the descriptor polls writable only
  // while less than about 2 KiB of kernel memory is held by what waits.
  static constexpr int kAudioSendBuffer = 4112;
  // Frames a channel holds toward the switch before writes answer EAGAIN.
  static constexpr size_t kQueueFrames = 32;

  struct Channel final : FileState {
    bool allocated = false;
    int32_t kind = -1;
    std::array<int32_t, 5> words{};
    int tdm = -1;
    std::deque<std::vector<uint8_t>> queue;  // toward the switch
    bool held = false;                       // transmitter stopped by a board command
    bool stuffed = false;                    // daemon's end made to poll unwritable
    unsigned read_errors = 0;                // next reads that fail with EIO
    unsigned read_zeros = 0;                 // next reads that return 0 octets
    uint64_t written = 0, sent = 0, received = 0, overrun = 0, oversize = 0;
    std::vector<uint8_t> audio;  // transparent: the daemon's record being sent (still on the descriptor)
    size_t audio_at = 0;         // bytes of it sent
    uint64_t played = 0, recorded = 0, underrun = 0, dropped = 0;
    const OpenFile* file = nullptr;
  };

  MccModel(ResourceChannels& channels, HalModel& hal, std::unique_ptr<LineFrames> lines,
           std::array<long, kKinds> pools);
  ~MccModel() override;

  std::string_view path() const override { return "/dev/mcc/ctl"; }
  std::string_view name() const override { return "mcc"; }
  int open(OpenFile&) override;
  void release(OpenFile&) override;
  int ioctl(OpenFile& f, uint32_t request, uintptr_t arg) override { return ioctl_from(f, -1, request, arg); }
  int ioctl_from(OpenFile&, int daemon_fd, uint32_t request, uintptr_t arg) override;
  ssize_t write(OpenFile&, const uint8_t* data, size_t len) override;
  ssize_t write_from(OpenFile&, int daemon_fd, const uint8_t* data, size_t len) override;
  ssize_t read(OpenFile&, int daemon_fd, uint8_t* buf, size_t len) override;
  std::string command(const Args& args) override;
  std::vector<std::string> help() const override;

  // Allocated channels, oldest first.
  std::vector<const Channel*> channels() const;
  const Channel* channel(int tdm) const;
  long pool(int kind) const { return pools_[size_t(kind)]; }
  size_t in_use(int kind) const;

  // Transparent channels (audio bytes, one tick at a time).
  static bool transparent(const Channel& c) { return c.allocated && c.kind == kTransparent; }
  static bool transmits_audio(const Channel& c) { return transparent(c) && c.words[4] != 0; }
  static bool receives_audio(const Channel& c) { return transparent(c) && c.words[3] != 0; }
  std::vector<int> audio_transmitters() const;
  std::vector<int> audio_receivers() const;
  // The next out.size() bytes the daemon wrote to the channel on `tdm`.
  void take_audio(int tdm, std::span<uint8_t> out);
  // What the switch brought the channel on `tdm` this tick, for the daemon.
  void give_audio(int tdm, std::span<const uint8_t> audio);

  // A frame channel of another driver (the DSP data device's D-channels):
  // it travels the switch like an MCC channel of kind `kForeign` on the
  // channel it holds, with the given frame size; the owner keeps it alive
  // until detach().
  static constexpr int32_t kForeign = -1;
  void attach(Channel& c, const OpenFile& file, int tdm, int32_t frame_size);
  void detach(Channel& c);
  // One frame the daemon wrote to such a channel (same contract as write).
  ssize_t write_channel(Channel& c, int daemon_fd, const uint8_t* data, size_t len);
  // One frame for the daemon from such a channel (same contract as read).
  ssize_t read_channel(Channel& c, int daemon_fd, uint8_t* buf, size_t len);

  LineFrames& lines() { return lines_; }
  // A frame reaching switch channel `from` from outside any MCC channel
  // (a line) travels on through the switch.
  void route_from_line(int from, std::span<const uint8_t> frame);

 private:
  Channel* find(int tdm);
  void pump(Channel& c);
  void pump_all();
  void unstuff(Channel& c);
  // Every endpoint the switch carries a frame from `from` to.
  struct Endpoints {
    std::vector<int> lines;     // line channels
    std::vector<Channel*> mcc;  // MCC channels
  };
  Endpoints endpoints(int from) const;
  void deliver(Channel& c, std::span<const uint8_t> frame);
  std::string show(const Channel& c) const;

  ResourceChannels& resources_;
  HalModel& hal_;
  std::unique_ptr<LineFrames> frames_;
  LineFrames& lines_;
  std::array<long, kKinds> pools_;
  std::vector<Channel*> open_;
  FaultSwitches faults_;
};

}  // namespace platform::sim
