#pragma once
// ISDN::LAPD_NT in a protocol chain whose bottom records the frames it sends
// and whose top records what it delivers, with the loop's clock held: one
// transcript line per frame out and per message up.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/loop/multiplexer.h"
#include "platform/clock.h"
#include "signalling/lapd/lapd_nt.h"
#include "tests/core/loop_fixture.h"
#include "tests/signalling/lapd_fixture.h"
#include "transport/protocol.h"

namespace lapd_nt_test {

using lapd_test::Bytes;
using lapd_test::Hex;
using lapd_test::WireFrame;

// The chain around the layer: frames it sends leave through transmit.
class Chain : public ProtocolsList {
 public:
  void transmit(Packet& frame) override {
    const Bytes bytes(frame.data(), frame.data() + frame.length());
    sent.push_back(bytes);
    wire.push_back({bytes, true});
    transcript.push_back("tx: " + lapd_test::Describe(bytes, true));
  }
  void on_message(Packet& packet) override {
    transcript.push_back("up: [" + Hex(packet.data(), packet.length()) + "]");
  }
  void on_activated(Protocol*) override { transcript.push_back("up: active"); }
  void on_deactivated(Protocol*, const Protocol_status&) override { transcript.push_back("up: inactive"); }

  std::vector<Bytes> sent;
  std::vector<WireFrame> wire;
  std::vector<std::string> transcript;
};

class LapdNtTest : public ::testing::Test {
 protected:
  enum : uint8_t { request = 1, assigned = 2, denied = 3, check_request = 4, check_response = 5, remove_ = 6, verify = 7 };

  void SetUp() override {
    chain = std::make_unique<Chain>();
    nt = new ISDN::LAPD_NT;
    chain->add_protocol_tail(nt);
  }

  void Receive(const Bytes& bytes) {
    chain->wire.push_back({bytes, false});
    Packet p;
    p.reserve_head(0);
    p.put(bytes.data(), bytes.size());
    nt->on_hdlc_receive(p);
  }
  // A terminal's TEI management message: SAPI 63, C/R 0, TEI 127, UI.
  void Tei(uint8_t type, uint16_t ri, unsigned ai) {
    Receive({0xFC, 0xFF, 0x03, 0x0F, uint8_t(ri), uint8_t(ri >> 8), type, uint8_t(ai << 1 | 1)});
  }
  // Frames of the terminal with TEI tei: its commands carry C/R = 0.
  void U(unsigned tei, uint8_t control, bool command, bool pf) {
    Receive({uint8_t(command ? 0x00 : 0x02), uint8_t(tei << 1 | 1), uint8_t(control | (pf ? 0x10 : 0))});
  }
  void S(unsigned tei, uint8_t control, bool command, unsigned nr, bool pf) {
    Receive({uint8_t(command ? 0x00 : 0x02), uint8_t(tei << 1 | 1), control, uint8_t(nr << 1 | (pf ? 1 : 0))});
  }
  void I(unsigned tei, unsigned ns, unsigned nr, bool p, const Bytes& info) {
    Bytes f{0x00, uint8_t(tei << 1 | 1), uint8_t(ns << 1), uint8_t(nr << 1 | (p ? 1 : 0))};
    f.insert(f.end(), info.begin(), info.end());
    Receive(f);
  }
  void Send(const Bytes& message) {
    Packet p;
    nt->prepare_head(p);
    p.put(message.data(), message.size());
    nt->message(p);
  }
  void Advance(uint32_t ms) {
    platform::advance_clock(ms);
    multiplexer.timers_schedule();
  }
  std::vector<std::string> Take() { return std::exchange(chain->transcript, {}); }

  // Identity request with Ri = tei; the TEI is assigned and the link started.
  unsigned Attach(uint16_t ri) {
    Tei(request, ri, 127);
    const Bytes& answer = chain->sent.at(chain->sent.size() - 2);
    EXPECT_EQ(answer[6], assigned);
    return answer[7] >> 1;
  }
  const ISDN::LAPD_NT_user* LinkOf(unsigned tei) const {
    for (unsigned i = 0; i < ISDN::LAPD_NT::terminals; ++i)
      if (nt->link(i).is_assigned() && nt->link(i).tei() == tei) return &nt->link(i);
    return nullptr;
  }
  static std::string Management(uint16_t ri, uint8_t type, unsigned ai) {
    const uint8_t b[5] = {0x0F, uint8_t(ri), uint8_t(ri >> 8), type, uint8_t(ai << 1 | 1)};
    return "tx: UI P=0 sapi=63 tei=127 [" + Hex(b, 5) + "]";
  }

  HeldClock clock_;
  std::unique_ptr<Chain> chain;
  ISDN::LAPD_NT* nt = nullptr;  // owned by the chain
};

}  // namespace lapd_nt_test
