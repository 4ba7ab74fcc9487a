// A PSTN slot on the network side of a BRI line with TEI management, through
// the running daemon: eight terminals played by a test program on the line's
// socket (TEIs assigned, the ninth denied, checks, removal, links, SETUP
// broadcast, routing by call reference, bad management messages, the
// capture read by tshark), and the board's built-in terminals peer.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/e2e/hardware_fixture.h"
#include "tests/e2e/line_far_end.h"
#include "tests/e2e/slot_commands.h"

namespace e2e {
namespace pstn_bri_network_test {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr unsigned kTrunkSlot = 10, kPstnSlot = 20;

std::string Hex(const std::optional<Bytes>& frame) {
  if (!frame) return "(no frame)";
  std::string text;
  char b[4];
  for (uint8_t v : *frame) std::snprintf(b, sizeof b, "%s%02x", text.empty() ? "" : " ", v), text += b;
  return text;
}

LGCP::Message CreateBriNetwork(int seq, unsigned slot, int trunk, int log = 0) {
  return Command(
      [&](LGCP::Command& c) {
        LGCP::IsdnParams& p = c.get_create().get_pstn().get_isdn();
        p.get_type() = LGCP::IsdnType::bri;
        p.get_trunk() = trunk;
        p.get_log() = log;
        p.get_side().get_network();
      },
      seq, slot);
}

std::string Success(int seq, unsigned slot) {
  return "{ seq " + std::to_string(seq) + ", slot " + std::to_string(slot) + ", pdu response : success : NULL }";
}

// TEI management as a terminal sends it: SAPI 63, C/R 0, TEI 127, UI.
Bytes Management(uint16_t ri, uint8_t type, unsigned ai) {
  return {0xfc, 0xff, 0x03, 0x0f, uint8_t(ri), uint8_t(ri >> 8), type, uint8_t(ai << 1 | 1)};
}
// ... and as the network sends it: C/R 1.
std::string NetworkManagement(uint16_t ri, uint8_t type, unsigned ai) {
  Bytes b = Management(ri, type, ai);
  b[0] = 0xfe;
  return Hex(b);
}
enum : uint8_t { kRequest = 1, kAssigned = 2, kDenied = 3, kCheckRequest = 4, kCheckResponse = 5, kRemove = 6, kVerify = 7 };

const Bytes kSetup{0x08, 0x01, 0x01, 0x05, 0x04, 0x03, 0x80, 0x90, 0xa3, 0x18, 0x01, 0x89};

class PstnBriNetwork : public HardwareDaemon {
 protected:
  void SetUp() override {
    Start({}, "bri");
    ASSERT_TRUE(Connect());
  }
  std::string Board(const std::string& line) { return daemon.board(line); }
  // Messages up to and including the first that contains last (stream
  // announcements left out).
  std::vector<std::string> Until(const std::string& last) {
    std::vector<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
      const std::string next = Line(c.receive());
      if (next == "(nothing)") break;
      if (next.find("transmitter") != std::string::npos || next.find("receiver") != std::string::npos) continue;
      seen.push_back(next);
      if (next.find(last) != std::string::npos) break;
    }
    return seen;
  }
  // The answer to the command with sequence number seq; signals on the way
  // (trunk status, statistics) are passed over.
  std::string Reply(const LGCP::Message& m, int seq) {
    c.send(m);
    const std::vector<std::string> seen = Until("{ seq " + std::to_string(seq) + ",");
    return seen.empty() ? "(nothing)" : seen.back();
  }
  // The trunk slot of BRI line 1 and the PSTN slot, connected both ways.
  void BringUp(int log = 0) {
    c.send(CreateTrunk(1, kTrunkSlot, 1, 2, true));
    c.send(CreateBriNetwork(2, kPstnSlot, 2, log));
    c.send(ConnectTo(3, kTrunkSlot, kPstnSlot));
    c.send(ConnectTo(4, kPstnSlot, kTrunkSlot));
    std::vector<std::string> seen = Until("activated");
    EXPECT_THAT(seen, Contains("{ slot 20, pdu signal : activated : NULL }"));
    if (std::find(seen.begin(), seen.end(), Success(4, kPstnSlot)) == seen.end()) {
      EXPECT_THAT(Until(Success(4, kPstnSlot)), Contains(Success(4, kPstnSlot)));
    }
  }
};

TEST_F(PstnBriNetwork, EightTerminalsOnTheLineSocket) {
  const std::string path = daemon.path("/var/run/kelvad-board/line-bri-1.sock");
  ASSERT_EQ(Board("line open bri 1"), "ok path=" + path);
  const std::string capture = daemon.path("/nt.pcap");
  ASSERT_THAT(Board("line capture bri 1 " + capture + " lapd"), StartsWith("ok"));
  LineFarEnd far(path);
  ASSERT_TRUE(far.connected());
  ASSERT_TRUE(Daemon::wait_until([&] { return Board("line frames bri 1").find("far=socket") != std::string::npos; }));
  BringUp(3);
  // Activation checks every TEI at once.
  EXPECT_EQ(Hex(far.receive()), NetworkManagement(0, kCheckRequest, 127));

  // Eight requests get TEIs 64..71, each followed by the SABME of its link;
  // the ninth is denied.
  for (unsigned n = 0; n < 8; ++n) {
    const uint16_t ri = uint16_t(0x2000 + n);
    ASSERT_TRUE(far.send(Management(ri, kRequest, 127)));
    EXPECT_EQ(Hex(far.receive()), NetworkManagement(ri, kAssigned, 64 + n));
    EXPECT_EQ(Hex(far.receive()), Hex(Bytes{0x02, uint8_t((64 + n) << 1 | 1), 0x7f})) << "SABME P=1 to " << 64 + n;
  }
  ASSERT_TRUE(far.send(Management(0x2999, kRequest, 127)));
  EXPECT_EQ(Hex(far.receive()), NetworkManagement(0x2999, kDenied, 127));

  // Each terminal establishes its link: SABME from it, UA from the network.
  for (unsigned tei = 64; tei < 72; ++tei) {
    ASSERT_TRUE(far.send({0x00, uint8_t(tei << 1 | 1), 0x7f}));
    EXPECT_EQ(Hex(far.receive()), Hex(Bytes{0x00, uint8_t(tei << 1 | 1), 0x73})) << "UA F=1 to " << tei;
  }

  // A SETUP goes to all as one broadcast UI; a message with call reference
  // 0xC2 goes to TEI 66 alone.
  EXPECT_EQ(Reply(UserData(5, kPstnSlot, kSetup), 5), Success(5, kPstnSlot));
  Bytes broadcast{0x02, 0xff, 0x03};
  broadcast.insert(broadcast.end(), kSetup.begin(), kSetup.end());
  EXPECT_EQ(Hex(far.receive()), Hex(broadcast));
  EXPECT_EQ(Reply(UserData(6, kPstnSlot, {0x08, 0x01, 0xc2, 0x02}), 6), Success(6, kPstnSlot));
  EXPECT_EQ(Hex(far.receive()), "02 85 00 00 08 01 c2 02") << "I frame N(S)=0 to TEI 66";
  EXPECT_TRUE(far.silent(300)) << "no other terminal gets it";
  // Terminal 66 acknowledges and answers; the answer reaches the controller.
  ASSERT_TRUE(far.send({0x02, 0x85, 0x01, 0x02}));
  ASSERT_TRUE(far.send({0x00, 0x85, 0x00, 0x03, 0x08, 0x01, 0x42, 0x01}));
  EXPECT_EQ(Hex(far.receive()), "00 85 01 03") << "RR F=1 N(R)=1";
  EXPECT_THAT(Until("userData"), Contains("{ slot 20, pdu signal : userData : '08 01 42 01'H }"));

  // Bad management messages: wrong lengths, entity, Ai and message types.
  // Only a request for a fixed TEI is answered (denied); the rest is
  // ignored, and nothing of it reaches the controller.
  const std::vector<Bytes> bad = {
      {0xfc, 0xff, 0x03, 0x0f, 0x01, 0x30, kRequest},          // one octet short
      {0xfc, 0xff, 0x03},                                      // no message
      {0xfc, 0xff, 0x03, 0x0e, 0x01, 0x30, kRequest, 0xff},    // wrong entity
      Management(0x3002, kRequest, 12),                        // non-automatic Ai
      Management(0x3003, kAssigned, 64),                       // a network message
      Management(0x3004, 0x42, 127),                           // unknown type
      Management(0x3005, kCheckResponse, 127),                 // response for the group TEI
  };
  for (const Bytes& b : bad) ASSERT_TRUE(far.send(b));
  ASSERT_TRUE(far.send(Management(0x3006, kRequest, 100)));
  EXPECT_EQ(Hex(far.receive()), NetworkManagement(0x3006, kDenied, 100));
  EXPECT_TRUE(far.silent(300));

  // Identity check (asked for by a verify): all but TEI 71 answer; 71 loses
  // its TEI after the check time, and a new request gets it.
  ASSERT_TRUE(far.send(Management(0, kVerify, 64)));
  EXPECT_EQ(Hex(far.receive()), NetworkManagement(0, kCheckRequest, 127));
  for (unsigned tei = 64; tei < 71; ++tei) ASSERT_TRUE(far.send(Management(uint16_t(0x4000 + tei), kCheckResponse, tei)));
  EXPECT_TRUE(far.silent(300)) << "answered checks leave the links as they are";
  Advance(2000);
  ASSERT_TRUE(far.send(Management(0x2999, kRequest, 127)));
  EXPECT_EQ(Hex(far.receive()), NetworkManagement(0x2999, kAssigned, 71));
  EXPECT_EQ(Hex(far.receive()), "02 8f 7f");

  // A second terminal answering for TEI 64 with another Ri: 64 is removed,
  // twice, and no longer served.
  ASSERT_TRUE(far.send(Management(0x5555, kCheckResponse, 64)));
  EXPECT_EQ(Hex(far.receive()), NetworkManagement(0, kRemove, 64));
  EXPECT_EQ(Hex(far.receive()), NetworkManagement(0, kRemove, 64));
  EXPECT_EQ(Reply(UserData(7, kPstnSlot, {0x08, 0x01, 0x40, 0x4d}), 7), Success(7, kPstnSlot));
  EXPECT_TRUE(far.silent(300)) << "no terminal holds TEI 64 now";

  // tshark reads the management messages as the test wrote and expected them.
  EXPECT_THAT(Board("line capture bri 1 off"), StartsWith("ok frames="));
  EXPECT_EQ(test_pcap::CommandOutput("tshark -r " + capture + " -Y '_ws.malformed && !(tei.msg == 0x42) && !(frame.len < 11)' 2>/dev/null"), "");
  const std::string assigned = test_pcap::CommandOutput(
      "tshark -r " + capture + " -Y 'tei.msg == 2 && lapd.direction == 0' -T fields -E separator=, -e lapd.direction -e lapd.cr -e tei.action 2>/dev/null");
  EXPECT_EQ(assigned, "0,1,64\n0,1,65\n0,1,66\n0,1,67\n0,1,68\n0,1,69\n0,1,70\n0,1,71\n0,1,71\n");
  const std::string broadcasts = test_pcap::CommandOutput(
      "tshark -r " + capture + " -Y 'q931.message_type == 0x05' -T fields -E separator=, -e lapd.sapi -e lapd.tei -e lapd.control.ftype 2>/dev/null");
  EXPECT_EQ(broadcasts, "0,127,0x03\n");
}

TEST_F(PstnBriNetwork, NineBuiltInTerminals) {
  ASSERT_THAT(Board("line peer bri 1 terminals 9"), StartsWith("ok peer=terminals count=9"));
  BringUp();
  ASSERT_TRUE(Daemon::wait_until([&] { return Board("line peer bri 1").find("assigned=8 denied=1 up=8") != std::string::npos; }))
      << Board("line peer bri 1");
  EXPECT_THAT(Board("line peer bri 1"), HasSubstr(" t0=tei:64,up:1"));
  EXPECT_THAT(Board("line peer bri 1"), HasSubstr(" t8=denied"));

  EXPECT_EQ(Reply(UserData(5, kPstnSlot, kSetup), 5), Success(5, kPstnSlot));
  EXPECT_EQ(Reply(UserData(6, kPstnSlot, {0x08, 0x01, 0x41, 0x4d}), 6), Success(6, kPstnSlot));
  ASSERT_TRUE(Daemon::wait_until([&] { return Board("line peer bri 1").find("t1=tei:65,up:1,i:1,") != std::string::npos; }))
      << Board("line peer bri 1");
  const std::string seen = Board("line peer bri 1");
  for (unsigned n = 0; n < 8; ++n) EXPECT_THAT(seen, HasSubstr(" t" + std::to_string(n) + "=tei:" + std::to_string(64 + n)));
  for (unsigned n : {0u, 2u, 3u, 4u, 5u, 6u, 7u}) EXPECT_THAT(seen, HasSubstr(" t" + std::to_string(n) + "=tei:" + std::to_string(64 + n) + ",up:1,i:0,ui:1,"));
  EXPECT_THAT(seen, HasSubstr(" t1=tei:65,up:1,i:1,ui:1,"));

  // The periodic check a minute on: every terminal answers and keeps its TEI
  // (the idle links' polls are answered on the way).
  for (int s = 0; s < 60; ++s) Advance(1000);
  ASSERT_TRUE(Daemon::wait_until([&] { return Board("line peer bri 1").find("checks:1") != std::string::npos; }));
  Advance(2000);
  EXPECT_EQ(Reply(UserData(7, kPstnSlot, {0x08, 0x01, 0x47, 0x4d}), 7), Success(7, kPstnSlot));
  EXPECT_TRUE(Daemon::wait_until([&] { return Board("line peer bri 1").find("t7=tei:71,up:1,i:1,") != std::string::npos; }))
      << Board("line peer bri 1");

  // Deactivated and destroyed: the channel and the switch are given back.
  EXPECT_EQ(Reply(DestroySlot(8, kPstnSlot), 8), Success(8, kPstnSlot));
  EXPECT_EQ(Reply(DestroySlot(9, kTrunkSlot), 9), Success(9, kTrunkSlot));
  EXPECT_THAT(Board("mcc channels"), StartsWith("ok count=0"));
}

}  // namespace pstn_bri_network_test
}  // namespace e2e
