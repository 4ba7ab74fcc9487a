#pragma once
// A built-in far end of a signalling line (an E1 timeslot or a BRI line's
// D-channel), for tests and demonstrations. It sees every frame the daemon
// sends on its line and may answer with frames of its own. Frames are
// address, control and information octets: no flags, no FCS.
//
// Peers are small models of the far end, kept apart from the daemon's own
// protocol code: they exist to exercise it.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform::sim {

class LinePeer {
 public:
  // Puts one frame on the line toward the daemon.
  using Send = std::function<void(std::vector<uint8_t> frame)>;

  virtual ~LinePeer() = default;
  // One frame the daemon sent on the line.
  virtual void receive(std::span<const uint8_t> frame) = 0;
  // What the peer has seen and done, in one line, for inspection.
  virtual std::string describe() const = 0;
};

// A small Q.921 peer: answers SABME with UA, acknowledges I frames, answers
// polls; on the network side of a BRI line it also assigns TEIs.
std::unique_ptr<LinePeer> make_lapd_peer(bool network_side, bool basic_rate, LinePeer::Send send);

// COUNT terminals on the user side of a BRI line, facing the daemon's network
// side: each asks for a TEI, answers checks, and brings its link up.
std::unique_ptr<LinePeer> make_bri_terminals_peer(unsigned count, LinePeer::Send send);

}  // namespace platform::sim
