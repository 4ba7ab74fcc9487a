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
  // A word from the board's socket for this kind of peer ("line KIND ...");
  // false with why when the peer takes no such word.
  virtual bool command(const std::vector<std::string>& words, std::string& why) {
    (void)words;
    return why = "this peer takes no commands", false;
  }
};

// A small Q.921 peer: answers SABME with UA, acknowledges I frames, answers
// polls; on the network side of a BRI line it also assigns TEIs.
std::unique_ptr<LinePeer> make_lapd_peer(bool network_side, bool basic_rate, LinePeer::Send send);

// A small MTP level 2 far end (basic error correction): aligns when the
// daemon does, proves as soon as it is asked, goes in service on the
// daemon's FISU, acknowledges MSUs in sequence and asks once for the rest.
// Words: drop-next (the next MSU is lost), bad-bsn (two FISUs whose BSN
// names an MSU never sent), emergency (align with SIE), stop (SIOS, then
// quiet until the daemon aligns again).
std::unique_ptr<LinePeer> make_mtp2_peer(LinePeer::Send send);
// COUNT terminals on the user side of a BRI line, facing the daemon's network
// side: each asks for a TEI, answers checks, and brings its link up.
std::unique_ptr<LinePeer> make_bri_terminals_peer(unsigned count, LinePeer::Send send);

}  // namespace platform::sim
