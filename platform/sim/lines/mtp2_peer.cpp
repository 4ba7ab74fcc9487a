// A small MTP level 2 far end for the simulated board's E1 timeslots. It
// answers the daemon's alignment unit by unit (it keeps no timers: it
// proves for as long as the daemon does), acknowledges MSUs and asks for
// retransmission of a gap once. It sends no MSUs of its own and passes
// nothing to a level 3. Written apart from the daemon's own link, which it
// exists to exercise.

#include <cstdint>
#include <sstream>

#include "platform/sim/lines/line_peer.h"

namespace platform::sim {

namespace {

constexpr uint8_t kSio = 0, kSin = 1, kSie = 2, kSios = 3;

class Mtp2Peer final : public LinePeer {
 public:
  explicit Mtp2Peer(Send send) : send_(std::move(send)) {}

  void receive(std::span<const uint8_t> u) override {
    ++units_in_;
    if (u.size() < 3) return;
    const size_t rest = u.size() - 3;
    if (rest == 1 || rest == 2) return status(u[3]);
    if (rest == 0) return fisu();
    msu(u[1] & 0x7F, u[1] & 0x80);
  }

  std::string describe() const override {
    std::ostringstream out;
    out << "mtp2 state=" << kStateNames[state_] << " units=" << units_in_ << " msus=" << msus_
        << " bsn=" << last_accepted_ << " nacks=" << nacks_ << " dropped=" << dropped_
        << " emergency=" << (emergency_ ? 1 : 0);
    return out.str();
  }

  bool command(const std::vector<std::string>& words, std::string& why) override {
    if (words.size() != 1) return why = "usage: line mtp2 e1 T S drop-next|bad-bsn|emergency|stop", false;
    const std::string& w = words[0];
    if (w == "drop-next") {
      drop_next_ = true;
    } else if (w == "bad-bsn") {
      // Two in a row: a BSN half the sequence space away names nothing sent.
      for (int i = 0; i < 2; ++i) unit((last_accepted_ + 64) & 0x7F);
    } else if (w == "emergency") {
      emergency_ = true;
    } else if (w == "stop") {
      state_ = out_of_service;
      lssu(kSios);
    } else {
      return why = "unknown word \"" + w + "\" (drop-next|bad-bsn|emergency|stop)", false;
    }
    return true;
  }

 private:
  enum State { out_of_service, not_aligned, proving, in_service };
  static constexpr const char* kStateNames[] = {"out-of-service", "not-aligned", "proving", "in-service"};

  void status(uint8_t s) {
    switch (s) {
      case kSio:
        // The daemon starts aligning: so does the peer.
        reset();
        state_ = not_aligned;
        lssu(kSio);
        break;
      case kSin:
      case kSie:
        if (state_ == proving) break;
        reset();
        state_ = proving;
        lssu(emergency_ ? kSie : kSin);
        break;
      case kSios:
        state_ = out_of_service;
        break;
      default: break;
    }
  }

  void fisu() {
    // The daemon's FISU after proving: it is aligned ready, or in service.
    if (state_ == proving) {
      state_ = in_service;
      unit(last_accepted_);
    }
  }

  void msu(unsigned fsn, bool fib) {
    if (state_ == proving) state_ = in_service;
    if (state_ != in_service) return;
    if (drop_next_) {
      drop_next_ = false;
      ++dropped_;
      return;
    }
    if (fib != bib_) return;  // units sent before our request: ignored
    if (fsn == last_accepted_) return;  // a duplicate
    if (fsn != ((last_accepted_ + 1) & 0x7F)) {
      // A gap: ask once for retransmission by inverting the BIB.
      bib_ = !bib_;
      ++nacks_;
      unit(last_accepted_);
      return;
    }
    last_accepted_ = fsn;
    ++msus_;
    unit(last_accepted_);
  }

  void reset() {
    last_accepted_ = 127;
    bib_ = true;
    drop_next_ = false;
  }
  // A FISU: the BSN given, the peer's BIB; it never sends MSUs, so its FSN
  // stays at 127 with FIB 1.
  void unit(unsigned bsn) { send_({uint8_t((bib_ ? 0x80 : 0) | (bsn & 0x7F)), 0xFF, 0x00}); }
  void lssu(uint8_t s) { send_({0xFF, 0xFF, 0x01, s}); }

  Send send_;
  State state_ = out_of_service;
  unsigned last_accepted_ = 127;
  bool bib_ = true;
  bool emergency_ = false;
  bool drop_next_ = false;
  unsigned units_in_ = 0, msus_ = 0, nacks_ = 0, dropped_ = 0;
};

}  // namespace

std::unique_ptr<LinePeer> make_mtp2_peer(LinePeer::Send send) { return std::make_unique<Mtp2Peer>(std::move(send)); }

}  // namespace platform::sim
