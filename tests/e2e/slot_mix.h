#pragma once
// A seeded random mix of a controller's slot commands (creates, connects,
// disconnects, destroys in a fixed proportion) over a table of slot kinds:
// one entry per kind says how to create an instance and what it may be
// connected to, so that a new kind joins the mix as one more entry. The
// whole-daemon test checks the daemon's answers and what it leaves behind;
// the benchmark times the same mix.

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/controller.h"

namespace e2e {

struct SlotKind {
  std::string name;
  // Instances live at once at most; an instance's index is below this.
  unsigned capacity;
  // Whether its output may feed another slot, and its input be fed.
  bool transmits, receives;
  std::function<LGCP::Message(int seq, unsigned slot, unsigned index)> create;
  // A kind whose instances are made within a live slot of another kind:
  // that kind's name, and the create given that slot's number (create is
  // then unused). Its instances outlive the slot they were made in.
  std::string parent = {};
  std::function<LGCP::Message(int seq, unsigned slot, unsigned index, unsigned parent_slot)> create_within = {};
};

// What the kinds of the simulated E1 board need from the test around them.
struct MixPeers {
  int rtp_sink_port = 9;  // UDP port on loopback that takes RTP
  // A TCP port on loopback that nothing listens on: recorders are refused.
  int refusing_tcp_port = 9;
  // The first of kRadioLocalPorts free UDP ports: each radio RTP slot binds
  // a pair of its own (RTP, RTCP).
  int radio_local_ports = 0;
};
inline constexpr unsigned kRadioLocalPorts = 16;

// The first of `count` consecutive UDP ports that are free now on every
// address, starting at an even port; 0 when none was found.
int FreeUdpPorts(unsigned count);

// The file the voice players play, under the board's voice directory; the
// test around the mix writes it.
inline constexpr const char* kMixVoiceFile = "/usr/local/voice/mix.raw";

// Every slot kind of the E1 board.
std::vector<SlotKind> BoardSlotKinds(const MixPeers& peers);

// Shares of each command in the mix, in percent. A connect to a slot that
// is fed already moves its input (a re-route). Activates and deactivates
// go to any live slot; kinds without them answer unsupported.
struct MixShares {
  unsigned create = 40, connect = 30, disconnect = 10, destroy = 20;
  unsigned activate = 0, deactivate = 0;
};

class SlotMix {
 public:
  static constexpr unsigned kFirstSlot = 100;

  SlotMix(std::vector<SlotKind> kinds, uint32_t seed, int first_seq = 1, MixShares shares = {});

  // The next command; its seq is seq(). The first is a resources query:
  // the daemon makes mixer slots only once it has reported its units.
  LGCP::Message Next();
  // The answer to the command Next() gave last.
  void Answered(bool success);

  int seq() const { return seq_; }
  size_t live() const { return live_.size(); }
  // Commands given so far, by kind of command.
  const std::map<std::string, unsigned>& given() const { return given_; }
  // Creates the daemon made, by kind.
  const std::map<std::string, unsigned>& made() const { return made_; }

 private:
  struct Live {
    size_t kind;
    unsigned index;
  };
  enum class Pending { none, create, destroy, other };
  uint32_t Draw(uint32_t below) { return uint32_t(random_() % below); }
  LGCP::Message Create();
  bool PickConnection(unsigned& source, unsigned& receiver);
  std::vector<unsigned> LiveOf(const std::string& kind) const;

  std::vector<SlotKind> kinds_;
  MixShares shares_;
  std::mt19937 random_;
  int seq_;
  unsigned slots_;  // slot numbers kFirstSlot .. kFirstSlot + slots_ - 1
  std::map<unsigned, Live> live_;
  Pending pending_ = Pending::none;
  unsigned pending_slot_ = 0;
  Live pending_live_{};
  bool queried_ = false;
  std::map<std::string, unsigned> given_;
  std::map<std::string, unsigned> made_;
};

// Time passing during the mix: `advance` runs after every `every` commands
// (a test moves the daemon's clock, so that the slots' timers run between
// the commands); every 0: never.
struct MixClock {
  unsigned every = 0;
  std::function<void()> advance;
};

// Sends `commands` commands of the mix one at a time, each answered before
// the next; announcements and other signals between are passed over.
// Returns "" or what went wrong (no answer, an answer for another seq).
std::string RunMix(Controller& c, SlotMix& mix, unsigned commands, unsigned* successes = nullptr,
                   const MixClock& clock = {});

}  // namespace e2e
