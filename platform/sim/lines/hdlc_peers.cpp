/*
 * Two HDLC far ends behind the `LinePeer` interface: one sends every frame straight back, and one
 * answers frames for its address with the same body and its own sequence byte. Both count what
 * they see for `describe`.
 */
#include "platform/sim/lines/hdlc_peers.h"

#include <cstdio>

namespace platform::sim {

namespace {

// Two uppercase hex digits per byte; an empty body shows as "-".
std::string hex(std::span<const uint8_t> bytes) {
  std::string out;
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02X", b);
    out += two;
  }
  return out.empty() ? "-" : out;
}

class EchoPeer final : public LinePeer {
 public:
  explicit EchoPeer(Send send) : send_(std::move(send)) {}
  void receive(std::span<const uint8_t> frame) override {
    ++echoed_;
    send_(std::vector<uint8_t>(frame.begin(), frame.end()));
  }
  std::string describe() const override { return "peer=echo echoed=" + std::to_string(echoed_); }

 private:
  Send send_;
  uint64_t echoed_ = 0;
};

class HdlcSlotPeer final : public LinePeer {
 public:
  HdlcSlotPeer(uint16_t address, Send send) : address_(address), send_(std::move(send)) {}

  void receive(std::span<const uint8_t> frame) override {
    // The first two bytes are compared as a big-endian address.
    if (frame.size() < 3 || (frame[0] << 8 | frame[1]) != address_) {
      ++ignored_;
      return;
    }
    ++received_;
    // The top three bits of the incoming byte are the sender's sequence, echoed in bits 2..0 of
    // the answer.
    last_received_ = uint8_t(frame[2] >> 5);
    last_body_ = hex(frame.subspan(3));
    // Times 32 moves the counter's low three bits to bits 7..5. Example: counter 9 and incoming
    // byte 0x40 give (288 & 0xE0) | 2 = 0x22. Since the 8-bit counter wraps at 256, a multiple of
    // 8, the sequence cycles 0..7 without a jump.
    std::vector<uint8_t> answer{frame[0], frame[1], uint8_t(((send_sequence_ * 32) & 0xE0) | last_received_)};
    ++send_sequence_;
    answer.insert(answer.end(), frame.begin() + 3, frame.end());
    ++answered_;
    send_(std::move(answer));
  }

  std::string describe() const override {
    return "peer=hdlc-slot address=" + std::to_string(address_) + " received=" + std::to_string(received_) +
           " answered=" + std::to_string(answered_) + " ignored=" + std::to_string(ignored_) +
           " last-sequence=" + std::to_string(last_received_) + " last-body=" + last_body_;
  }

 private:
  uint16_t address_;
  Send send_;
  uint8_t send_sequence_ = 0, last_received_ = 0;
  uint64_t received_ = 0, answered_ = 0, ignored_ = 0;
  std::string last_body_ = "-";
};

}  // namespace

std::unique_ptr<LinePeer> make_echo_peer(LinePeer::Send send) { return std::make_unique<EchoPeer>(std::move(send)); }

std::unique_ptr<LinePeer> make_hdlc_slot_peer(uint16_t address, LinePeer::Send send) {
  return std::make_unique<HdlcSlotPeer>(address, std::move(send));
}

}  // namespace platform::sim
