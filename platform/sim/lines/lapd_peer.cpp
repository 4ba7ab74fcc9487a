// A small Q.921 far end for the simulated board's signalling lines. It keeps
// just enough state to bring a link up, acknowledge I frames and answer
// polls; on the network side of a basic-rate line it hands out TEIs. It
// passes nothing on to a layer 3. Written apart from the daemon's own data
// link, which it exists to exercise.

#include <cstdint>
#include <sstream>

#include "platform/sim/lines/line_peer.h"
#include "platform/sim/lines/q921_octets.h"

namespace platform::sim {

namespace {

using namespace q921;
constexpr unsigned kFirstAutomaticTei = 64, kLastAutomaticTei = 126;

class LapdPeer final : public LinePeer {
 public:
  LapdPeer(bool network_side, bool basic_rate, Send send)
      : network_(network_side), basic_rate_(basic_rate), send_(std::move(send)) {}

  void receive(std::span<const uint8_t> f) override {
    ++frames_in_;
    if (f.size() < 3 || (f[0] & 0x01) || !(f[1] & 0x01)) return;
    const unsigned sapi = f[0] >> 2, tei = f[1] >> 1;
    // The other side's commands carry C/R = 1 when it is the network.
    const bool command = bool(f[0] & 0x02) == !network_;
    const uint8_t control = f[2];

    if ((control & 0x01) == 0) {  // I frame
      if (f.size() < 4 || !up_) return;
      ++i_frames_;
      const unsigned ns = control >> 1;
      const bool poll = f[3] & 0x01;
      if (ns == vr_) {
        vr_ = (vr_ + 1) & 0x7F;
        rejecting_ = false;
        supervisory(sapi, tei, kRR, poll);
      } else if (!rejecting_) {
        rejecting_ = true;
        supervisory(sapi, tei, kREJ, poll);
      } else if (poll) {
        supervisory(sapi, tei, kRR, true);
      }
      return;
    }
    if ((control & 0x03) == 0x01) {  // S frame: answer polls
      if (f.size() >= 4 && command && (f[3] & 0x01)) supervisory(sapi, tei, kRR, true);
      return;
    }
    const bool pf = control & kPF;
    switch (control & ~kPF) {
      case kSABME:
        up_ = true;
        vr_ = 0;
        rejecting_ = false;
        ++establishments_;
        unnumbered(sapi, tei, kUA, pf);
        break;
      case kDISC:
        unnumbered(sapi, tei, up_ ? kUA : kDM, pf);
        up_ = false;
        break;
      case kUI:
        if (sapi == kManagementSapi && tei == kGroupTei) tei_management(f.subspan(3));
        break;
      default: break;
    }
  }

  std::string describe() const override {
    std::ostringstream out;
    out << "lapd-" << (network_ ? "network" : "user") << (basic_rate_ ? " bri" : " pri") << " up=" << (up_ ? 1 : 0)
        << " vr=" << vr_ << " frames=" << frames_in_ << " i=" << i_frames_ << " establishments=" << establishments_
        << " teis=" << teis_assigned_;
    return out.str();
  }

 private:
  uint8_t response_address(unsigned sapi) const { return uint8_t(sapi << 2 | (network_ ? 0 : 2)); }

  void unnumbered(unsigned sapi, unsigned tei, uint8_t control, bool final_bit) {
    send_({response_address(sapi), uint8_t(tei << 1 | 1), uint8_t(control | (final_bit ? kPF : 0))});
  }
  void supervisory(unsigned sapi, unsigned tei, uint8_t control, bool final_bit) {
    send_({response_address(sapi), uint8_t(tei << 1 | 1), control, uint8_t(vr_ << 1 | (final_bit ? 1 : 0))});
  }

  // Management entity 0x0F, reference (two octets, echoed as received),
  // message type, action indicator.
  void tei_management(std::span<const uint8_t> info) {
    if (!network_ || !basic_rate_ || info.size() < 5 || info[0] != 0x0F) return;
    const uint8_t type = info[3];
    const unsigned ai = info[4] >> 1;
    if (type == 1) {  // identity request
      if (next_tei_ > kLastAutomaticTei) return tei_message(info[1], info[2], 3, kGroupTei);  // denied
      ++teis_assigned_;
      tei_message(info[1], info[2], 2, next_tei_++);
    } else if (type == 7) {  // identity verify: check it
      tei_message(0, 0, 4, ai);
    }
  }
  void tei_message(uint8_t ri0, uint8_t ri1, uint8_t type, unsigned ai) {
    // Network commands carry C/R = 1.
    send_({uint8_t(kManagementSapi << 2 | 2), uint8_t(kGroupTei << 1 | 1), kUI, 0x0F, ri0, ri1, type,
           uint8_t(ai << 1 | 1)});
  }

  const bool network_, basic_rate_;
  Send send_;
  bool up_ = false;
  bool rejecting_ = false;
  unsigned vr_ = 0;
  unsigned next_tei_ = kFirstAutomaticTei;
  unsigned frames_in_ = 0, i_frames_ = 0, establishments_ = 0, teis_assigned_ = 0;
};

}  // namespace

std::unique_ptr<LinePeer> make_lapd_peer(bool network_side, bool basic_rate, LinePeer::Send send) {
  return std::make_unique<LapdPeer>(network_side, basic_rate, std::move(send));
}

}  // namespace platform::sim
