#pragma once
// SS7::SLC on a fake unit channel, with the loop's clock held: the units the
// link sends and what it reports upward are written as one transcript, one
// line each, in the order they happen. Units are described here, not by the
// link's own trace rendering.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/loop/multiplexer.h"
#include "platform/clock.h"
#include "signalling/hdlc/generic_hdlc.h"
#include "signalling/ss7/slc.h"
#include "tests/core/loop_fixture.h"
#include "transport/protocol.h"

namespace slc_test {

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

// "SIO", "SIN", ... for LSSUs with the reset sequence fields; "FISU 127/1
// 127/1" (BSN/BIB FSN/FIB) and "MSU 0/1 3/1 LI=5 [..]" otherwise.
inline std::string Describe(const Bytes& u) {
  if (u.size() < 3) return "short [" + Hex(u.data(), u.size()) + "]";
  const std::string seq = std::to_string(u[0] & 0x7F) + "/" + std::to_string(u[0] >> 7) + " " +
                          std::to_string(u[1] & 0x7F) + "/" + std::to_string(u[1] >> 7);
  if (u.size() == 3) return "FISU " + seq + (u[2] ? " LI=" + std::to_string(u[2]) : "");
  if (u.size() <= 5 && u[2] == u.size() - 3) {
    static const char* names[] = {"SIO", "SIN", "SIE", "SIOS"};
    std::string name = u[3] < 4 ? names[u[3]] : "LSSU " + Hex(&u[3], 1);
    return seq == "127/1 127/1" ? name : name + " " + seq;
  }
  return "MSU " + seq + " LI=" + std::to_string(u[2]) + " [" + Hex(u.data() + 3, u.size() - 3) + "]";
}

class FakeChannel : public GenericHDLC {
 public:
  bool hdlc_transmit(Packet& unit) override {
    if (!accept) return false;
    sent.emplace_back(unit.data(), unit.data() + unit.length());
    if (on_sent) on_sent(sent.back());
    return true;
  }
  bool is_open() const override { return true; }
  bool is_ready() const override { return accept; }

  bool accept = true;
  std::vector<Bytes> sent;
  std::function<void(const Bytes&)> on_sent;
};

class Upper : public ProtocolsList {
 public:
  explicit Upper(std::vector<std::string>& transcript) : transcript_(transcript) {}
  void on_activated(Protocol*) override { transcript_.push_back("up: in service"); }
  void on_deactivated(Protocol*, const Protocol_status& status) override {
    transcript_.push_back("up: out of service " + status->message());
  }
  void on_message(Packet& packet) override {
    transcript_.push_back("up: msu [" + Hex(packet.data(), packet.length()) + "]");
  }

 private:
  std::vector<std::string>& transcript_;
};

class SlcTest : public ::testing::Test {
 public:  // the scenario tables drive the fixture from lambdas
  SlcTest() {
    group_ = std::make_unique<Upper>(transcript);
    link = new SS7::SLC();
    group_->add_protocol_tail(link);
    link->set_channel(&channel);
    link->trunk = 1;
    link->slc = 2;
    link->dpc = 77;
    channel.on_sent = [this](const Bytes& u) {
      transcript.push_back("tx: " + Describe(u));
      wire.push_back({u, true});
    };
  }

  void Receive(const Bytes& unit) {
    wire.push_back({unit, false});
    Packet p;
    p.reserve_head(0);
    if (!unit.empty()) p.put(unit.data(), unit.size());
    link->on_hdlc_receive(p);
  }
  void Lssu(uint8_t status) { Receive({0xFF, 0xFF, 0x01, status}); }
  void Fisu(unsigned bsn, bool bib, unsigned fsn, bool fib) {
    Receive({uint8_t(bsn | (bib ? 0x80 : 0)), uint8_t(fsn | (fib ? 0x80 : 0)), 0});
  }
  void Msu(unsigned bsn, bool bib, unsigned fsn, bool fib, Bytes payload = {0x03, 0xAA, 0xBB}) {
    Bytes u{uint8_t(bsn | (bib ? 0x80 : 0)), uint8_t(fsn | (fib ? 0x80 : 0)),
            uint8_t(payload.size() > 62 ? 63 : payload.size())};
    u.insert(u.end(), payload.begin(), payload.end());
    Receive(u);
  }
  void Send(Bytes msu) {
    Packet p;
    link->prepare_head(p);
    p.put(msu.data(), msu.size());
    link->message(p);
  }
  void Advance(uint32_t ms) {
    platform::advance_clock(ms);
    multiplexer.timers_schedule();
  }
  std::vector<std::string> Take() { return std::exchange(transcript, {}); }

  // Activation, SIO both ways, SIN both ways, proving, a FISU: in service
  // with nothing outstanding.
  void BringIntoService() {
    link->local_activate();
    Lssu(SS7::Indication::sio);
    Lssu(SS7::Indication::sin);
    Advance(link->emergency ? SS7::SLC::T4e : SS7::SLC::T4n);
    Fisu(127, true, 127, true);
    ASSERT_EQ(link->state(), SS7::SLC::worked);
    Take();
  }

  struct WireUnit {
    Bytes bytes;
    bool sent;  // by the link under test
  };

  HeldClock clock_;
  FakeChannel channel;
  std::vector<std::string> transcript;
  std::vector<WireUnit> wire;
  SS7::SLC* link = nullptr;  // owned by the group
  std::unique_ptr<Upper> group_;
};

using Transcript = std::vector<std::string>;

}  // namespace slc_test
