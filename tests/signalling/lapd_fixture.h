#pragma once
// ISDN::LAPD on a fake frame channel, with the loop's clock held: frames
// the link sends and what it reports upward are written as one transcript,
// one line each, in the order they happen.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/loop/multiplexer.h"
#include "platform/clock.h"
#include "signalling/hdlc/generic_hdlc.h"
#include "tests/signalling/lapd_pcap.h"
#include "signalling/lapd/lapd.h"
#include "tests/core/loop_fixture.h"
#include "transport/protocol.h"

namespace lapd_test {

using Bytes = std::vector<uint8_t>;

inline std::string Hex(const uint8_t* d, size_t n) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", d[i]);
    out += buf;
  }
  return out;
}

// One line per frame, written from the sender's point of view: "SABME P=1",
// "UA F=1", "RR r N(R)=3 F=0", "I N(S)=0 N(R)=0 P=0 [AA BB]", plus the
// SAPI/TEI when they are not 0/0.
inline std::string Describe(const Bytes& f, bool sender_is_network) {
  if (f.size() < 3) return "short " + Hex(f.data(), f.size());
  const bool cr = f[0] & 2;
  const bool command = cr == sender_is_network;
  std::string where;
  if ((f[0] >> 2) != 0 || (f[1] >> 1) != 0)
    where = " sapi=" + std::to_string(f[0] >> 2) + " tei=" + std::to_string(f[1] >> 1);
  const uint8_t c = f[2];
  if ((c & 1) == 0 && f.size() >= 4)
    return "I N(S)=" + std::to_string(c >> 1) + " N(R)=" + std::to_string(f[3] >> 1) + " P=" +
           std::to_string(f[3] & 1) + " [" + Hex(f.data() + 4, f.size() - 4) + "]" + where;
  if ((c & 3) == 1 && f.size() >= 4) {
    const char* name = c == 1 ? "RR" : c == 5 ? "RNR" : c == 9 ? "REJ" : "S?";
    return std::string(name) + (command ? " c" : " r") + " N(R)=" + std::to_string(f[3] >> 1) +
           (command ? " P=" : " F=") + std::to_string(f[3] & 1) + where;
  }
  const char* name = "U?";
  switch (c & ~0x10) {
    case 0x03: name = "UI"; break;
    case 0x0F: name = "DM"; break;
    case 0x43: name = "DISC"; break;
    case 0x63: name = "UA"; break;
    case 0x6F: name = "SABME"; break;
  }
  std::string text = std::string(name) + (command ? " P=" : " F=") + std::to_string((c >> 4) & 1) + where;
  if (f.size() > 3) text += " [" + Hex(f.data() + 3, f.size() - 3) + "]";
  return text;
}

class FakeChannel : public GenericHDLC {
 public:
  bool hdlc_transmit(Packet& frame) override {
    if (!accept) return false;
    sent.emplace_back(frame.data(), frame.data() + frame.length());
    if (on_sent) on_sent(sent.back());
    return true;
  }
  bool is_open() const override { return true; }
  bool is_ready() const override { return accept; }

  bool accept = true;
  std::vector<Bytes> sent;
  std::function<void(const Bytes&)> on_sent;
};

// The layer above: the link's group in the protocol chain.
class Upper : public ProtocolsList {
 public:
  explicit Upper(std::vector<std::string>& transcript) : transcript_(transcript) {}
  void on_activated(Protocol*) override { transcript_.push_back("up: established"); }
  void on_deactivated(Protocol*, const Protocol_status& status) override {
    transcript_.push_back(std::string("up: released ") + (status->success() ? "ok " : "error ") + status->message());
  }
  void on_message(Packet& packet) override {
    transcript_.push_back("up: data [" + Hex(packet.data(), packet.length()) + "]");
  }
  void on_status(const Protocol_status& status) override { transcript_.push_back("status: " + status->message()); }

 private:
  std::vector<std::string>& transcript_;
};

class LapdTest : public ::testing::Test, public ISDN::LAPD::Notify {
 protected:
  void Build(ISDN::Side::type side, bool basic_rate = false, unsigned log = 0) {
    side_ = side;
    group_ = std::make_unique<Upper>(transcript);
    link = new ISDN::LAPD(side, log);
    group_->add_protocol_tail(link);
    link->set_channel(&channel);
    link->set_notify(this);
    link->set_id(3);
    if (basic_rate) link->change_to_bri();
    channel.on_sent = [this](const Bytes& f) {
      transcript.push_back("tx: " + Describe(f, side_ == ISDN::Side::network));
      wire.push_back({f, side_ == ISDN::Side::network});
    };
  }
  void OnLAPD_FlowStatusChange(ISDN::LAPD* l) override {
    transcript.push_back(l->flow_status() == ISDN::LAPD::FlowStatus::busy ? "flow: busy" : "flow: ready");
  }

  // The peer's frames: commands carry the C/R value of the peer's side.
  uint8_t Address1(bool command, unsigned sapi = 0) const {
    const bool peer_is_network = side_ == ISDN::Side::user;
    return uint8_t(sapi << 2 | ((command == peer_is_network) ? 2 : 0));
  }
  void Receive(const Bytes& bytes) {
    wire.push_back({bytes, side_ == ISDN::Side::user});
    Packet p;
    p.reserve_head(0);
    p.put(bytes.data(), bytes.size());
    link->on_hdlc_receive(p);
  }
  void U(uint8_t control, bool command, bool pf, unsigned tei = 0) {
    Receive({Address1(command), uint8_t(tei << 1 | 1), uint8_t(control | (pf ? 0x10 : 0))});
  }
  void S(uint8_t control, bool command, unsigned nr, bool pf, unsigned tei = 0) {
    Receive({Address1(command), uint8_t(tei << 1 | 1), control, uint8_t(nr << 1 | (pf ? 1 : 0))});
  }
  void I(unsigned ns, unsigned nr, bool p, Bytes info = {0x08, 0x01, 0x01, 0x05}, unsigned tei = 0) {
    Bytes f{Address1(true), uint8_t(tei << 1 | 1), uint8_t(ns << 1), uint8_t(nr << 1 | (p ? 1 : 0))};
    f.insert(f.end(), info.begin(), info.end());
    Receive(f);
  }
  // TEI management from the network: UI, SAPI 63, TEI 127; Ri least significant octet first.
  void TeiMessage(uint8_t type, uint16_t ri, unsigned ai) {
    Receive({Address1(true, 63), 0xFF, 0x03, 0x0F, uint8_t(ri), uint8_t(ri >> 8), type, uint8_t(ai << 1 | 1)});
  }
  void Send(Bytes message) {
    Packet p;
    link->prepare_head(p);
    p.put(message.data(), message.size());
    link->message(p);
  }
  void Advance(uint32_t ms) {
    platform::advance_clock(ms);
    multiplexer.timers_schedule();
  }
  std::vector<std::string> Take() { return std::exchange(transcript, {}); }

  // SABME out, UA in: Multiple frame established with nothing outstanding.
  void Establish() {
    link->local_activate();
    U(0x63, false, true);
    ASSERT_EQ(link->state(), ISDN::LAPDState::multiple_frame_established);
    Take();
  }

  HeldClock clock_;
  FakeChannel channel;
  std::vector<std::string> transcript;
  std::vector<WireFrame> wire;  // both directions, in order
  ISDN::LAPD* link = nullptr;  // owned by the group
  ISDN::Side::type side_ = ISDN::Side::user;
  std::unique_ptr<Upper> group_;
};

using Transcript = std::vector<std::string>;

}  // namespace lapd_test
