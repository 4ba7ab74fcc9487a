// The controller's SS7 link through the running daemon: a PSTN slot `ss7`
// on E1 0/1 against an MTP level 2 far end played by the test on the line's
// socket, every timer driven by the daemon's clock: alignment and proving,
// MSUs both ways with acknowledgement, a lost MSU recovered on either side,
// T7, the trunk's loss and return; the capture read by tshark.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/hardware_fixture.h"
#include "tests/e2e/line_far_end.h"
#include "tests/e2e/slot_commands.h"

namespace e2e {
namespace ss7_test {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr unsigned kTrunkSlot = 10, kPstnSlot = 20;

std::string Hex(const std::optional<Bytes>& unit) {
  if (!unit) return "(no unit)";
  std::string text;
  char b[4];
  for (uint8_t v : *unit) std::snprintf(b, sizeof b, "%s%02x", text.empty() ? "" : " ", v), text += b;
  return text;
}

std::string Success(int seq, unsigned slot) {
  return "{ seq " + std::to_string(seq) + ", slot " + std::to_string(slot) + ", pdu response : success : NULL }";
}

// Units of the far end: LSSUs with the reset sequence fields, and the rest.
const Bytes kSio{0xff, 0xff, 0x01, 0x00}, kSin{0xff, 0xff, 0x01, 0x01};
Bytes Unit(uint8_t bsn_bib, uint8_t fsn_fib, const Bytes& msu = {}) {
  Bytes u(3 + msu.size());
  u[0] = bsn_bib;
  u[1] = fsn_fib;
  u[2] = uint8_t(msu.size() > 62 ? 63 : msu.size());
  std::copy(msu.begin(), msu.end(), u.begin() + 3);
  return u;
}

class Ss7Link : public HardwareDaemon {
 protected:
  void SetUp() override {
    Start();
    ASSERT_TRUE(Connect());
  }
  std::string Board(const std::string& line) { return daemon.board(line); }
  // Messages up to and including the first that contains last; stream
  // announcements and the trunks' reports left out.
  std::vector<std::string> Until(const std::string& last) {
    std::vector<std::string> seen;
    for (int i = 0; i < 128; ++i) {
      const std::string next = Line(c.receive());
      if (next == "(nothing)") break;
      if (next.find("transmitter") != std::string::npos || next.find("receiver") != std::string::npos ||
          next.find("trunkStatus") != std::string::npos)
        continue;
      seen.push_back(next);
      if (next.find(last) != std::string::npos) break;
    }
    return seen;
  }
  std::string NextSignal() {
    const auto seen = Until("");
    return seen.empty() ? "(nothing)" : seen.back();
  }
  LGCP::Message UserData(int seq, const Bytes& bytes) {
    return Command([&](LGCP::Command& cmd) { cmd.get_userData() = bytes; }, seq, kPstnSlot);
  }
  // SIO, SIN, normal proving on the daemon's clock, a FISU: in service.
  void Align(LineFarEnd& far) {
    ASSERT_TRUE(far.send(kSio));
    EXPECT_EQ(far.receive(), kSin) << "aligned";
    ASSERT_TRUE(far.send(kSin));
    EXPECT_EQ(far.receive(), kSin) << "proving";
    ASSERT_THAT(Advance(8199), StartsWith("ok"));
    EXPECT_TRUE(far.silent(200)) << "T4 is 8.2 s";
    ASSERT_THAT(Advance(1), StartsWith("ok"));
    EXPECT_EQ(Hex(far.receive()), "ff ff 00") << "aligned ready";
    ASSERT_TRUE(far.send(Unit(0xff, 0xff)));
    EXPECT_EQ(Hex(far.receive()), "ff ff 00") << "in service";
    const auto up = Until("activated");
    ASSERT_GE(up.size(), 2u);
    EXPECT_THAT(up[up.size() - 2], HasSubstr("ss7state worked"));
    EXPECT_EQ(up.back(), "{ slot 20, pdu signal : activated : NULL }");
  }
};

TEST_F(Ss7Link, AgainstAnOutsideFarEnd) {
  const std::string capture = daemon.path("/ss7.pcap");
  const std::string path = daemon.path("/var/run/kelvad-board/line-e1-0-1.sock");
  ASSERT_EQ(Board("line open e1 0 1"), "ok path=" + path);
  ASSERT_THAT(Board("line capture e1 0 1 " + capture + " mtp2"), StartsWith("ok"));
  LineFarEnd far(path);
  ASSERT_TRUE(far.connected());
  ASSERT_TRUE(Daemon::wait_until([&] { return Board("line frames e1 0 1").find("far=socket") != std::string::npos; }));

  c.send(CreateTrunk(1, kTrunkSlot, 0, 1));
  c.send(CreateSs7(2, kPstnSlot, 1));
  c.send(ConnectTo(3, kTrunkSlot, kPstnSlot));
  EXPECT_THAT(Until(Success(3, kTrunkSlot)), ::testing::Contains(Success(3, kTrunkSlot)));
  EXPECT_EQ(far.receive(), kSio) << "the link starts aligning at once";
  Align(far);

  // An MSU from the controller: FSN 0, acknowledged by the far end's BSN.
  const Bytes msu1{0x83, 0x01, 0x02, 0x03, 0x04};
  EXPECT_EQ(Ask(UserData(4, msu1)), Success(4, kPstnSlot));
  EXPECT_EQ(far.receive(), Unit(0xff, 0x80, msu1));
  ASSERT_TRUE(far.send(Unit(0x80, 0xff)));
  // The far end's MSU 0: delivered, acknowledged.
  ASSERT_TRUE(far.send(Unit(0x80, 0x80, {0x83, 0x0a, 0x0b, 0x0c})));
  EXPECT_EQ(NextSignal(), "{ slot 20, pdu signal : userData : '83 0a 0b 0c'H }");
  EXPECT_EQ(Hex(far.receive()), "80 80 00");

  // Its MSU 1 lost: MSU 2 answered with the BIB inverted, then the far
  // end's retransmission (FIB inverted) delivered in order.
  ASSERT_TRUE(far.send(Unit(0x80, 0x82, {0x83, 0x22, 0x22})));
  EXPECT_EQ(Hex(far.receive()), "00 80 00") << "negative acknowledgement";
  ASSERT_TRUE(far.send(Unit(0x80, 0x01, {0x83, 0x11, 0x11})));
  EXPECT_EQ(Hex(far.receive()), "01 80 00");
  ASSERT_TRUE(far.send(Unit(0x80, 0x02, {0x83, 0x22, 0x22})));
  EXPECT_EQ(Hex(far.receive()), "02 80 00");
  EXPECT_EQ(NextSignal(), "{ slot 20, pdu signal : userData : '83 11 11'H }");
  EXPECT_EQ(NextSignal(), "{ slot 20, pdu signal : userData : '83 22 22'H }");

  // Two MSUs from the controller; the far end inverts its BIB after the
  // first: both again, FIB inverted, FSN 1 and 2.
  const Bytes msu2{0x83, 0x02, 0x02}, msu3{0x83, 0x03, 0x03};
  EXPECT_EQ(Ask(UserData(5, msu2)), Success(5, kPstnSlot));
  EXPECT_EQ(Ask(UserData(6, msu3)), Success(6, kPstnSlot));
  EXPECT_EQ(far.receive(), Unit(0x02, 0x81, msu2));
  EXPECT_EQ(far.receive(), Unit(0x02, 0x82, msu3));
  ASSERT_TRUE(far.send(Unit(0x00, 0x02)));
  EXPECT_EQ(far.receive(), Unit(0x02, 0x01, msu2));
  EXPECT_EQ(far.receive(), Unit(0x02, 0x02, msu3));
  ASSERT_TRUE(far.send(Unit(0x02, 0x02)));

  // Too short for an MSU: refused, nothing sent.
  c.send(UserData(7, {0x83, 0x01}));
  EXPECT_EQ(Next(), "{ seq 7, slot 20, pdu response : error : unsupported }");
  EXPECT_TRUE(far.silent(200));

  // The BSN, and the statistics every 3 s.
  c.send(Command([](LGCP::Command& cmd) { cmd.get_ioctl().get_ss7RqBSN(); }, 8, kPstnSlot));
  EXPECT_THAT(Until(Success(8, kPstnSlot)), ::testing::Contains("{ slot 20, pdu signal : ioctl : ss7BSN : 2 }"));
  ASSERT_THAT(Advance(3000), StartsWith("ok"));
  std::vector<std::string> stats = Until("ss7LinkInfo");
  ASSERT_FALSE(stats.empty());
  EXPECT_THAT(stats.back(), HasSubstr("rtbSize 0, repeatCntr 1, badSeqCntr 1, ss7state worked"));

  // Log switches on; an MSU never acknowledged: T7 after 12 s.
  c.send(Command(
      [](LGCP::Command& cmd) {
        LGCP::SS7L2Log& l = cmd.get_ioctl().get_ss7Log();
        l.get_state() = true;
        l.get_timers() = true;
      },
      9, kPstnSlot));
  EXPECT_EQ(Next(), Success(9, kPstnSlot));
  EXPECT_EQ(Ask(UserData(10, msu1)), Success(10, kPstnSlot));
  EXPECT_EQ(far.receive(), Unit(0x02, 0x03, msu1));
  ASSERT_THAT(Advance(11999), StartsWith("ok"));
  EXPECT_TRUE(far.silent(200));
  ASSERT_THAT(Advance(1), StartsWith("ok"));
  EXPECT_EQ(far.receive(), (Bytes{0xff, 0xff, 0x01, 0x03})) << "SIOS";
  std::vector<std::string> down = Until("deactivated");
  ASSERT_FALSE(down.empty());
  EXPECT_EQ(down.back(), "{ slot 20, pdu signal : deactivated : networkError }");
  EXPECT_TRUE(Logged("(worked): T7 expired: 1 packets in RTB."));
  EXPECT_TRUE(Logged("SS7/L2 [dpc=100, slc=3, trunk=1]: change state from \"worked\" to \"idle\""));

  // Idle, it aligns again on the far end's SIO.
  Align(far);

  // Loss of signal on trunk 0: idle; its return: alignment again.
  ASSERT_EQ(Board("e1 0 state lossCarrier"), "ok");
  ASSERT_THAT(Advance(1000), StartsWith("ok"));
  EXPECT_EQ(far.receive(), (Bytes{0xff, 0xff, 0x01, 0x03})) << "SIOS";
  down = Until("deactivated");
  ASSERT_FALSE(down.empty());
  EXPECT_EQ(down.back(), "{ slot 20, pdu signal : deactivated : networkError }");
  EXPECT_TRUE(Logged(" transport OFF by low level terminated"));
  ASSERT_EQ(Board("e1 0 state normal"), "ok");
  ASSERT_THAT(Advance(1000), StartsWith("ok"));
  EXPECT_EQ(far.receive(), kSio);
  Align(far);

  // tshark's MTP2 dissector: status, sequence numbers and indicator bits.
  EXPECT_THAT(Board("line capture e1 0 1 off"), StartsWith("ok frames="));
  // The MSUs' contents are no level-3 messages: MTP3 stays out of it.
  EXPECT_EQ(test_pcap::CommandOutput("tshark -r " + capture + " --disable-protocol mtp3 -Y _ws.malformed 2>/dev/null"), "");
  const std::string units = test_pcap::CommandOutput(
      "tshark -r " + capture +
      " -T fields -E separator=, -e mtp2.bsn -e mtp2.bib -e mtp2.fsn -e mtp2.fib -e mtp2.li -e mtp2.sf"
      " 2>/dev/null | head -20");
  EXPECT_EQ(units,
            "127,1,127,1,1,0\n"  // SIO out
            "127,1,127,1,1,0\n"  // SIO in
            "127,1,127,1,1,1\n"  // SIN out: aligned
            "127,1,127,1,1,1\n"  // SIN in
            "127,1,127,1,1,1\n"  // SIN out: proving
            "127,1,127,1,0,\n"   // FISU out: aligned ready
            "127,1,127,1,0,\n"   // FISU in
            "127,1,127,1,0,\n"   // FISU out: in service
            "127,1,0,1,5,\n"     // MSU 0 out
            "0,1,127,1,0,\n"     // acknowledged
            "0,1,0,1,4,\n"       // MSU 0 in
            "0,1,0,1,0,\n"       // acknowledged
            "0,1,2,1,3,\n"       // MSU 2 in: 1 is missing
            "0,0,0,1,0,\n"       // negative acknowledgement
            "0,1,1,0,3,\n"       // MSU 1 again, FIB inverted
            "1,0,0,1,0,\n"
            "0,1,2,0,3,\n"
            "2,0,0,1,0,\n"
            "2,0,1,1,3,\n"       // MSUs 1 and 2 out
            "2,0,2,1,3,\n");
}

// Against the board's built-in MTP level 2 peer: emergency proving, a lost
// MSU recovered, a run of bad BSNs and the peer's going out of service.
TEST_F(Ss7Link, AgainstTheBuiltInPeer) {
  ASSERT_THAT(Board("line peer e1 0 1 mtp2"), StartsWith("ok mtp2 state=out-of-service"));
  ASSERT_THAT(Board("line mtp2 e1 0 1 sideways"), StartsWith("error"));
  c.send(CreateTrunk(1, kTrunkSlot, 0, 1));
  c.send(CreateSs7(2, kPstnSlot, 1, true));
  c.send(ConnectTo(3, kTrunkSlot, kPstnSlot));
  EXPECT_THAT(Until(Success(3, kTrunkSlot)), ::testing::Contains(Success(3, kTrunkSlot)));
  ASSERT_TRUE(Daemon::wait_until([&] { return Board("line peer e1 0 1").find("state=proving") != std::string::npos; }));
  // Emergency proving is 0.5 s of the daemon's clock.
  ASSERT_THAT(Advance(499), StartsWith("ok"));
  EXPECT_TRUE(c.silent(200));
  ASSERT_THAT(Advance(1), StartsWith("ok"));
  EXPECT_EQ(Until("activated").back(), "{ slot 20, pdu signal : activated : NULL }");
  EXPECT_THAT(Board("line peer e1 0 1"), HasSubstr("state=in-service"));

  auto msu = [](uint8_t n) { return Bytes{0x83, n, n, n}; };
  EXPECT_EQ(Ask(UserData(4, msu(1))), Success(4, kPstnSlot));
  ASSERT_THAT(Board("line mtp2 e1 0 1 drop-next"), StartsWith("ok"));
  EXPECT_EQ(Ask(UserData(5, msu(2))), Success(5, kPstnSlot));  // lost
  EXPECT_EQ(Ask(UserData(6, msu(3))), Success(6, kPstnSlot));  // a gap: retransmission of 2 and 3
  EXPECT_TRUE(Daemon::wait_until([&] { return Board("line peer e1 0 1").find(" msus=3 bsn=2 nacks=1 dropped=1") != std::string::npos; }))
      << Board("line peer e1 0 1");
  ASSERT_THAT(Advance(3000), StartsWith("ok"));
  EXPECT_THAT(Until("ss7LinkInfo").back(), HasSubstr("rtbSize 0, repeatCntr 1, badSeqCntr 0, ss7state worked"));

  // Two bad BSNs in a row take the link out of service.
  ASSERT_THAT(Board("line mtp2 e1 0 1 bad-bsn"), StartsWith("ok"));
  EXPECT_EQ(Until("deactivated").back(), "{ slot 20, pdu signal : deactivated : networkError }");
  EXPECT_TRUE(Daemon::wait_until([&] { return Board("line peer e1 0 1").find("state=out-of-service") != std::string::npos; }));

  // The controller starts it again; the peer then goes out of service.
  c.send(Command([](LGCP::Command& cmd) { cmd.get_activate().get_empty(); }, 8, kPstnSlot));
  Until(Success(8, kPstnSlot));
  ASSERT_THAT(Advance(500), StartsWith("ok"));
  EXPECT_EQ(Until("activated").back(), "{ slot 20, pdu signal : activated : NULL }");
  ASSERT_THAT(Board("line mtp2 e1 0 1 stop"), StartsWith("ok"));
  EXPECT_EQ(Until("deactivated").back(), "{ slot 20, pdu signal : deactivated : networkError }");
  EXPECT_TRUE(Logged("receive lssu: out of service BSN=127 BIB=1 FSN=127 FIB=1"));
}

}  // namespace ss7_test
}  // namespace e2e
