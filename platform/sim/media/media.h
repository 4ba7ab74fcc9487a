#pragma once
// Audio on the simulated board. The far end of each E1 timeslot (and BRI
// timeslot) sends silence, a constant byte or a tone into the switch and
// keeps the last audio the switch gave it; each session of the RTP engine
// has its stream (rtp_stream.h). Audio follows the switch's routes: what a
// destination channel gets each tick is what its source channel brings in.
//
// Media time runs in ticks of 10 ms. While media is on and the board's
// clock follows real time, a thread of the board ticks in real time; while
// the clock is held (`clock hold on`), `clock advance MS` ticks MS / 10
// times before it answers, so tests see media exactly where they put it.
// Either way every tick runs under the board's lock, never on the daemon's
// loop: the daemon's passes, timers and answers are the same with media or
// without.
//
// A conference mixer's output channel brings in the sum of the audio its
// sources' endpoints take in (mixer.h).
//
// Transparent MCC channels (voice players and recorders) send into the
// switch and hear from it at the same pace, 80 bytes a tick.
//
// Media is off on a bare board (no sockets, no thread); the daemon turns it
// on when it serves the board's control socket.

#include <array>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/sim/media/mixer.h"
#include "platform/sim/media/rtp.h"
#include "platform/sim/media/rtp_stream.h"
#include "platform/sim/media/tone.h"

namespace platform::sim {

class SimBoard;
class HalModel;
class LinesModel;
class MccModel;

class MediaModel final : public DeviceModel, public RtpModel::Watcher {
 public:
  // Far ends with audio: the switch's line channels 0..127.
  static constexpr int kLineChannels = 128;
  // What `line receive` keeps per line: the last 100 ms.
  static constexpr size_t kHeardBytes = 800;

  // mixer: the board's mixer units, if it has the driver; mcc: its
  // transparent channels, if any.
  MediaModel(SimBoard& board, HalModel& hal, RtpModel& rtp, LinesModel& lines, const MixerModel* mixer,
             MccModel* mcc = nullptr);
  ~MediaModel() override;

  std::string_view path() const override { return {}; }
  std::string_view name() const override { return "media"; }
  int open(OpenFile&) override { return ENODEV; }
  std::string command(const Args& args) override;
  std::vector<std::string> help() const override;
  void stop() override;
  void clock_advanced(uint32_t ms) override;

  void session_started(const RtpModel::Session&) override;
  void session_ended(const RtpModel::Session&) override;

  // Turns media on (streams for the sessions there are, the real-time
  // thread) or off (no stream, no thread). Called with the board's lock held.
  void set_running(bool on);
  bool running() const { return running_; }
  // One tick everywhere (tests drive it directly); under the board's lock.
  void tick();

  // What a line channel's far end sends into the switch.
  struct FarEnd {
    enum class Kind { silence, constant, tone } kind = Kind::silence;
    uint8_t byte = 0;
    double hz = 0, dbm0 = 0;
    std::optional<ToneGenerator> tone;
  };
  void set_far_end(int channel, FarEnd far_end);
  // The last n bytes a line channel's far end heard, oldest first (0xFF
  // before any tick: nothing).
  std::vector<uint8_t> heard(int channel, size_t n) const;
  uint64_t ticks() const { return ticks_; }
  // The real-time thread behind the wall clock: times it fell behind, ticks
  // it ran after their time (in bursts), ticks it skipped beyond the bound.
  uint64_t catch_ups() const { return catch_ups_; }
  uint64_t late_ticks() const { return late_ticks_; }
  uint64_t skipped_ticks() const { return skipped_ticks_; }

 private:
  std::string send_verb(const Args& args);
  std::string receive_verb(const Args& args);
  const TickAudio& input(int channel, int depth);
  void output(int destination, TickAudio& out, int depth);
  TickAudio mixed(int channel, const std::vector<MixerModel::Source>& sources, int depth);
  RtpStream* stream_on(int channel);
  void start_thread();
  void stop_thread();
  void run_real_time();

  SimBoard& board_;
  HalModel& hal_;
  RtpModel& rtp_;
  const MixerModel* mixer_;
  std::set<int> mixing_;  // mixer outputs being summed: a loop of them sums silence
  MccModel* mcc_;  // transparent channels; none on a board without one
  bool running_ = false;
  std::map<int, FarEnd> far_ends_;
  std::array<std::array<uint8_t, kHeardBytes>, kLineChannels> heard_;
  size_t heard_at_ = 0;  // next write position in every line's ring
  uint64_t ticks_ = 0;
  uint32_t held_ms_ = 0;  // advanced while held, not yet ticked
  uint64_t catch_ups_ = 0, late_ticks_ = 0, skipped_ticks_ = 0;
  bool behind_ = false;  // the thread is catching up
  std::map<int, std::unique_ptr<RtpStream>> streams_;  // by switch channel
  std::unordered_map<int, TickAudio> inputs_;          // this tick's, by channel

  std::unique_ptr<std::thread> thread_;
  int thread_pid_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex wait_mutex_;  // the thread's own, for its sleeps
  std::condition_variable wake_;
};

}  // namespace platform::sim
