#pragma once
// A controller session at the scale of a full board: a trunk slot on every
// E1 timeslot and 64 map slots, connected in pairs, disconnected and
// destroyed, each phase a list of commands with what must follow each one.
// The whole-daemon test checks it step by step; the benchmark times it.

#include <string>
#include <vector>

#include "protocol/lgcp/LGCP.h"

namespace e2e {

// A stream announcement that follows a command's answer.
struct Announcement {
  int slot;
  const char* direction;  // "transmitter" or "receiver"
  int channel;
};

// One command, answered with success; then its announcements, in order.
struct SessionStep {
  LGCP::Message command;
  std::vector<Announcement> announcements;
};

// What the switch must show on one destination channel while connected.
struct ExpectedRoute {
  int destination;
  int source;
};

class SlotSession {
 public:
  static constexpr int kTrunkSlots = 128;  // slot i is trunk i / 32, timeslot i % 32
  static constexpr int kMaps = 64;
  static constexpr int kMapFirst = 200;  // map j is slot 200 + j: transmits bus 0, receives bus 1, channel j

  // Seqs count up from first_seq across all phases.
  explicit SlotSession(int first_seq = 1);

  std::vector<SessionStep> create, connect, disconnect, destroy;
  // Trunk i feeds trunk 64 + i; map j feeds trunk j and hears trunk 64 + j.
  std::vector<ExpectedRoute> routes;

  static int TrunkChannel(int slot) { return slot; }
  static int MapTransmitChannel(int map) { return 8192 + map; }
  static int MapReceiveChannel(int map) { return 8192 + 128 + map; }

  size_t commands() const { return create.size() + connect.size() + disconnect.size() + destroy.size(); }
};

}  // namespace e2e
