// Terminals on the user side of a basic-rate line, as the far end of the
// daemon's network side: each asks for a TEI (on the first frame it hears
// from the network), answers identity checks, gives its TEI up on removal
// and asks again, answers SABME with UA, acknowledges I frames and answers
// polls, and counts the broadcasts it hears. Written apart from the daemon's
// own data link, which it exists to exercise.

#include <cstdint>
#include <sstream>
#include <vector>

#include "platform/sim/lines/line_peer.h"
#include "platform/sim/lines/q921_octets.h"

namespace platform::sim {

namespace {

using namespace q921;
enum : uint8_t { kRequest = 1, kAssigned = 2, kDenied = 3, kCheckRequest = 4, kCheckResponse = 5, kRemove = 6 };

struct Terminal {
  uint16_t ri = 0;
  int tei = -1;  // -1: none
  bool asked = false, denied = false, up = false, rejecting = false;
  unsigned vr = 0;
  unsigned i_frames = 0, broadcasts = 0, checks = 0, removals = 0, establishments = 0;
};

class BriTerminalsPeer final : public LinePeer {
 public:
  BriTerminalsPeer(unsigned count, Send send) : terminals_(count), send_(std::move(send)) {
    for (unsigned n = 0; n < count; ++n) terminals_[n].ri = uint16_t(0x5100 + n);
  }

  void receive(std::span<const uint8_t> f) override {
    ++frames_in_;
    ask_for_teis();
    if (f.size() < 3 || (f[0] & 0x01) || !(f[1] & 0x01)) return;
    const unsigned sapi = f[0] >> 2, tei = f[1] >> 1;
    if (tei == kGroupTei) {
      if ((f[2] & ~kPF) != kUI) return;
      if (sapi == kManagementSapi) return tei_management(f.subspan(3));
      for (Terminal& t : terminals_)
        if (t.tei >= 0) ++t.broadcasts;
      return;
    }
    if (sapi != 0) return;
    for (Terminal& t : terminals_)
      if (t.tei == int(tei)) return link_frame(t, f);
  }

  std::string describe() const override {
    std::ostringstream out;
    unsigned assigned = 0, denied = 0, up = 0;
    for (const Terminal& t : terminals_) {
      assigned += t.tei >= 0;
      denied += t.denied;
      up += t.up;
    }
    out << "peer=terminals count=" << terminals_.size() << " frames=" << frames_in_ << " assigned=" << assigned
        << " denied=" << denied << " up=" << up;
    for (size_t n = 0; n < terminals_.size(); ++n) {
      const Terminal& t = terminals_[n];
      out << " t" << n << "=";
      if (t.tei >= 0) out << "tei:" << t.tei; else out << (t.denied ? "denied" : "none");
      out << ",up:" << t.up << ",i:" << t.i_frames << ",ui:" << t.broadcasts << ",checks:" << t.checks
          << ",removed:" << t.removals;
    }
    return out.str();
  }

 private:
  void ask_for_teis() {
    for (Terminal& t : terminals_)
      if (t.tei < 0 && !t.asked && !t.denied) {
        t.asked = true;
        management(t.ri, kRequest, kGroupTei);
      }
  }

  // Management entity 0x0F, Ri (two octets), type, Ai; the user side's
  // commands carry C/R = 0.
  void management(uint16_t ri, uint8_t type, unsigned ai) {
    send_({uint8_t(kManagementSapi << 2), uint8_t(kGroupTei << 1 | 1), kUI, 0x0F, uint8_t(ri), uint8_t(ri >> 8), type,
           uint8_t(ai << 1 | 1)});
  }

  void tei_management(std::span<const uint8_t> info) {
    if (info.size() < 5 || info[0] != 0x0F) return;
    const uint16_t ri = uint16_t(info[1] | info[2] << 8);
    const uint8_t type = info[3];
    const unsigned ai = info[4] >> 1;
    for (Terminal& t : terminals_) {
      switch (type) {
        case kAssigned:
          if (t.asked && t.tei < 0 && t.ri == ri) {
            t.tei = int(ai);
            t.asked = false;
          }
          break;
        case kDenied:
          if (t.asked && t.tei < 0 && t.ri == ri) {
            t.denied = true;
            t.asked = false;
          }
          break;
        case kCheckRequest:
          if (t.tei >= 0 && (ai == kGroupTei || ai == unsigned(t.tei))) {
            ++t.checks;
            management(t.ri, kCheckResponse, unsigned(t.tei));
          }
          break;
        case kRemove:
          if (t.tei >= 0 && (ai == kGroupTei || ai == unsigned(t.tei))) {
            ++t.removals;
            t.tei = -1;
            t.up = false;
            t.ri = uint16_t(t.ri + 0x100);  // a new request gets a new reference
          }
          break;
        default: break;
      }
    }
    ask_for_teis();
  }

  void link_frame(Terminal& t, std::span<const uint8_t> f) {
    const uint8_t control = f[2];
    // The network's commands carry C/R = 1.
    const bool command = f[0] & 0x02;
    if ((control & 0x01) == 0) {  // I frame
      if (f.size() < 4 || !t.up) return;
      const bool poll = f[3] & 0x01;
      if ((control >> 1) == t.vr) {
        t.vr = (t.vr + 1) & 0x7F;
        ++t.i_frames;
        t.rejecting = false;
        supervisory(t, kRR, poll);
      } else if (!t.rejecting) {
        t.rejecting = true;
        supervisory(t, kREJ, poll);
      }
      return;
    }
    if ((control & 0x03) == 0x01) {  // S frame: answer polls
      if (f.size() >= 4 && command && (f[3] & 0x01)) supervisory(t, kRR, true);
      return;
    }
    const bool pf = control & kPF;
    switch (control & ~kPF) {
      case kSABME:
        t.up = true;
        t.vr = 0;
        t.rejecting = false;
        ++t.establishments;
        unnumbered(t, kUA, pf);
        break;
      case kDISC:
        unnumbered(t, t.up ? kUA : kDM, pf);
        t.up = false;
        break;
      default: break;
    }
  }

  // Responses of the user side carry C/R = 1.
  void unnumbered(const Terminal& t, uint8_t control, bool final_bit) {
    send_({0x02, uint8_t(t.tei << 1 | 1), uint8_t(control | (final_bit ? kPF : 0))});
  }
  void supervisory(const Terminal& t, uint8_t control, bool final_bit) {
    send_({0x02, uint8_t(t.tei << 1 | 1), control, uint8_t(t.vr << 1 | (final_bit ? 1 : 0))});
  }

  std::vector<Terminal> terminals_;
  Send send_;
  unsigned frames_in_ = 0;
};

}  // namespace

std::unique_ptr<LinePeer> make_bri_terminals_peer(unsigned count, LinePeer::Send send) {
  return std::make_unique<BriTerminalsPeer>(count, std::move(send));
}

}  // namespace platform::sim
