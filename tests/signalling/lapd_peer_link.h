#pragma once
// The daemon's data link and the simulated board's Q.921 far end, joined
// in-process: frames each side sends wait in a queue until pump() carries
// them over, so neither side is re-entered from inside its own send.

#include <deque>
#include <memory>
#include <vector>

#include "platform/sim/lines/line_peer.h"
#include "signalling/hdlc/generic_hdlc.h"
#include "signalling/lapd/lapd.h"

namespace lapd_test {

class PeerLink : public GenericHDLC {
 public:
  PeerLink(ISDN::Side::type side, bool basic_rate) : link(side, 0) {
    link.set_channel(this);
    if (basic_rate) link.change_to_bri();
    peer = platform::sim::make_lapd_peer(side == ISDN::Side::user, basic_rate,
                                         [this](std::vector<uint8_t> f) { to_link.push_back(std::move(f)); });
  }
  bool hdlc_transmit(Packet& frame) override {
    to_peer.emplace_back(frame.data(), frame.data() + frame.length());
    ++frames_to_peer;
    return true;
  }
  bool is_open() const override { return true; }
  bool is_ready() const override { return true; }

  // Carries frames both ways until both queues are empty.
  void pump() {
    while (!to_peer.empty() || !to_link.empty()) {
      while (!to_peer.empty()) {
        std::vector<uint8_t> f = std::move(to_peer.front());
        to_peer.pop_front();
        peer->receive(f);
      }
      while (!to_link.empty()) {
        std::vector<uint8_t> f = std::move(to_link.front());
        to_link.pop_front();
        Packet p;
        p.reserve_head(0);
        p.put(f.data(), f.size());
        link.on_hdlc_receive(p);
        ++frames_to_link;
      }
    }
  }

  ISDN::LAPD link;
  std::unique_ptr<platform::sim::LinePeer> peer;
  std::deque<std::vector<uint8_t>> to_peer, to_link;
  unsigned long frames_to_peer = 0, frames_to_link = 0;
};

}  // namespace lapd_test
