#pragma once
// The one allocator of the switch's resource channels (1024..4095). Every
// driver of the board that hands out a DSP channel (RTP, later mixer, MCC,
// DSP data) takes it from here, so no two of them hand out the same channel.
// A channel may be held by several open files (a session begun again on a
// channel it already had); it returns to the pool with its last holder.

#include <cstddef>
#include <map>
#include <set>

namespace platform::sim {

class ResourceChannels {
 public:
  static ResourceChannels& board();

  // The lowest free channel, now held once; -1 when none is left.
  int acquire();
  // One more hold on a channel already in use; false for a free or foreign one.
  bool hold(int channel);
  void release(int channel);
  size_t in_use() const { return holds_.size(); }
  bool held(int channel) const { return holds_.count(channel) != 0; }
  void reset() { holds_.clear(), carriers_.clear(); }
  // A held channel that carries on the audio switched into it, as a shared
  // channel does (a B channel of the DSP data device).
  void set_carrier(int channel, bool on) {
    if (on) carriers_.insert(channel);
    else carriers_.erase(channel);
  }
  bool carrier(int channel) const { return carriers_.count(channel) != 0; }

 private:
  std::map<int, unsigned> holds_;
  std::set<int> carriers_;
};

}  // namespace platform::sim
