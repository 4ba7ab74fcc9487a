// PSTN slots through the running daemon: the controller's ISDN link on an E1
// D-channel against a scripted Q.921 network side on the line's socket, and
// on a BRI line against the board's built-in network-side peer; controller
// loss with links up; bad parameters and bad far ends.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/e2e/hardware_fixture.h"
#include "tests/e2e/line_far_end.h"
#include "tests/e2e/slot_commands.h"

namespace e2e {
namespace pstn_test {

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

std::string Success(int seq, unsigned slot) {
  return "{ seq " + std::to_string(seq) + ", slot " + std::to_string(slot) + ", pdu response : success : NULL }";
}

class PstnSlots : public HardwareDaemon {
 protected:
  void SetUp() override {
    Start({}, "e1", "e1 absent on\n");
    ASSERT_TRUE(Connect());
  }
  std::string Board(const std::string& line) { return daemon.board(line); }
  // Every message the controller receives within ms, stream announcements left out.
  std::vector<std::string> Drain(int ms = 300) {
    std::vector<std::string> seen;
    for (std::string next; (next = Line(c.receive(ms))) != "(nothing)";)
      if (next.find("transmitter") == std::string::npos && next.find("receiver") == std::string::npos)
        seen.push_back(next);
    return seen;
  }
  // Messages up to and including the first that contains last (announcements
  // left out); each waits up to the controller's bound.
  std::vector<std::string> Until(const std::string& last) {
    std::vector<std::string> seen;
    for (int i = 0; i < 64; ++i) {
      const std::string next = Line(c.receive());
      if (next == "(nothing)") break;
      if (next.find("transmitter") != std::string::npos || next.find("receiver") != std::string::npos) continue;
      seen.push_back(next);
      if (next.find(last) != std::string::npos) break;
    }
    return seen;
  }
};

// The controller's scripted network side: frames it sends carry the network's
// C/R bits (command 02 01, response 00 01 for SAPI 0, TEI 0).
const Bytes kSabme{0x00, 0x01, 0x7f}, kUa{0x00, 0x01, 0x73}, kDisc{0x00, 0x01, 0x53};
const Bytes kSetup{0x08, 0x02, 0x00, 0x01, 0x05, 0x04, 0x03, 0x80, 0x90, 0xa3, 0x18, 0x03,
                   0xa9, 0x83, 0x81, 0x70, 0x05, 0x81, 0x31, 0x32, 0x33, 0x34};
const Bytes kCallProceeding{0x08, 0x02, 0x80, 0x01, 0x02, 0x18, 0x03, 0xa9, 0x83, 0x81};
// STATUS ENQUIRY messages told apart by their call reference.
Bytes Enquiry(uint8_t call) { return {0x08, 0x02, 0x00, call, 0x75}; }
Bytes IFrame(uint8_t ns, uint8_t nr, const Bytes& info) {
  Bytes f{0x00, 0x01, uint8_t(ns << 1), uint8_t(nr << 1)};
  f.insert(f.end(), info.begin(), info.end());
  return f;
}

TEST_F(PstnSlots, PrimaryRateLinkAgainstAnOutsideNetworkSide) {
  const std::string capture = daemon.path("/pri.pcap");
  const std::string path = daemon.path("/var/run/kelvad-board/line-e1-0-16.sock");
  ASSERT_EQ(Board("line open e1 0 16"), "ok path=" + path);
  ASSERT_THAT(Board("line capture e1 0 16 " + capture + " lapd"), StartsWith("ok"));
  LineFarEnd far(path);
  ASSERT_TRUE(far.connected());
  ASSERT_TRUE(Daemon::wait_until([&] { return Board("line frames e1 0 16").find("far=socket") != std::string::npos; }));

  // One connect from the trunk slot ties the channel to E1 0/16 and starts
  // the link at once.
  c.send(CreateTrunk(1, kTrunkSlot, 0, 16));
  c.send(CreateIsdn(2, kPstnSlot, 1, false));
  c.send(ConnectTo(3, kTrunkSlot, kPstnSlot));
  EXPECT_THAT(Until(Success(3, kTrunkSlot)), ::testing::ElementsAre(Success(1, kTrunkSlot), Success(2, kPstnSlot), Success(3, kTrunkSlot)));
  EXPECT_THAT(Board("mcc channels"), StartsWith("ok count=1 "));
  EXPECT_EQ(Hex(far.receive()), "00 01 7f") << "SABME, P=1";
  ASSERT_TRUE(far.send(kUa));
  std::vector<std::string> up = Until("activated");
  ASSERT_EQ(up.size(), 2u);
  EXPECT_THAT(up[0], HasSubstr("isdnLinkInfo : { side user, msuTxCount 0, msuRxCount 0"));
  EXPECT_THAT(up[0], HasSubstr("lapdState multiple-frame-established"));
  EXPECT_EQ(up[1], "{ slot 20, pdu signal : activated : NULL }");

  // SETUP out in I(0,0); CALL PROCEEDING back in I(0,1), acknowledged by RR(1).
  c.send(UserData(4, kPstnSlot, kSetup));
  EXPECT_EQ(Next(), Success(4, kPstnSlot));
  EXPECT_EQ(far.receive(), IFrame(0, 0, kSetup));
  Bytes cp{0x02, 0x01, 0x00, 0x02};
  cp.insert(cp.end(), kCallProceeding.begin(), kCallProceeding.end());
  ASSERT_TRUE(far.send(cp));
  EXPECT_EQ(Next(), "{ slot 20, pdu signal : userData : '08 02 80 01 02 18 03 a9 83 81'H }");
  EXPECT_EQ(Hex(far.receive()), "02 01 01 02") << "RR response N(R)=1";

  // Statistics every 3 s of the daemon's clock.
  Advance(3000);
  EXPECT_EQ(Next(), "{ slot 20, pdu signal : ioctl : hdlcLinkInfo : { txSU 3, txDiscard 0, txError 0, txOverflow 0, rxSU 2 } }");
  EXPECT_THAT(Next(), HasSubstr("isdnLinkInfo : { side user, msuTxCount 1, msuRxCount 1, mT200 0"));

  // The far end busy (RNR, polled: the answer shows the link has it):
  // nothing goes out until it is ready again (RR).
  ASSERT_TRUE(far.send({0x02, 0x01, 0x05, 0x03}));
  EXPECT_EQ(Hex(far.receive()), "02 01 01 03") << "RR response F=1";
  c.send(UserData(5, kPstnSlot, Enquiry(1)));
  EXPECT_EQ(Next(), Success(5, kPstnSlot));
  EXPECT_TRUE(far.silent(300));
  ASSERT_TRUE(far.send({0x00, 0x01, 0x01, 0x02}));
  EXPECT_EQ(far.receive(), IFrame(1, 1, Enquiry(1)));

  // REJ(2) after two more frames: both sent again, in order.
  c.send(UserData(6, kPstnSlot, Enquiry(2)));
  c.send(UserData(7, kPstnSlot, Enquiry(3)));
  EXPECT_EQ(far.receive(), IFrame(2, 1, Enquiry(2)));
  EXPECT_EQ(far.receive(), IFrame(3, 1, Enquiry(3)));
  ASSERT_TRUE(far.send({0x00, 0x01, 0x09, 0x04}));
  EXPECT_EQ(far.receive(), IFrame(2, 1, Enquiry(2)));
  EXPECT_EQ(far.receive(), IFrame(3, 1, Enquiry(3)));
  ASSERT_TRUE(far.send({0x00, 0x01, 0x01, 0x08}));
  EXPECT_THAT(Until(Success(7, kPstnSlot)), ::testing::ElementsAre(Success(6, kPstnSlot), Success(7, kPstnSlot)));

  // An unanswered frame: T200 asks N200 = 3 times (RR command, P=1), then
  // the link is set up again (SABME) without a release toward layer 3.
  c.send(UserData(8, kPstnSlot, Enquiry(4)));
  EXPECT_EQ(Next(), Success(8, kPstnSlot));
  EXPECT_EQ(far.receive(), IFrame(4, 1, Enquiry(4)));
  for (int i = 0; i < 3; ++i) {
    Advance(1000);
    EXPECT_EQ(Hex(far.receive()), "00 01 01 03") << "enquiry " << i;
  }
  Advance(1000);
  EXPECT_EQ(Hex(far.receive()), "00 01 7f");
  for (const std::string& s : Drain()) EXPECT_THAT(s, HasSubstr("LinkInfo")) << "no release toward the controller";
  ASSERT_TRUE(far.send(kUa));
  up = Until("activated");
  ASSERT_EQ(up.size(), 2u);
  EXPECT_THAT(up[0], HasSubstr("mT200 4, mT203 0"));
  EXPECT_EQ(up[1], "{ slot 20, pdu signal : activated : NULL }");

  // T203: an idle link is polled (RR command, P=1) and the answer keeps it up.
  Advance(10000);
  EXPECT_EQ(Hex(far.receive()), "00 01 01 01");
  ASSERT_TRUE(far.send({0x00, 0x01, 0x01, 0x01}));
  EXPECT_TRUE(far.silent(300));
  Drain();  // the statistics of the interval

  // Release: DISC, the far end's UA, deactivated.
  c.send(Command([](LGCP::Command& cmd) { cmd.get_deactivate(); }, 9, kPstnSlot));
  EXPECT_EQ(Next(), Success(9, kPstnSlot));
  EXPECT_EQ(Hex(far.receive()), "00 01 53");
  ASSERT_TRUE(far.send(kUa));
  std::vector<std::string> down = Until("deactivated");
  ASSERT_FALSE(down.empty());
  EXPECT_EQ(down.back(), "{ slot 20, pdu signal : deactivated : networkError }");
  EXPECT_THAT(down, ::testing::Contains(HasSubstr("hdlcLinkInfo")));

  // Re-establishment on the controller's word.
  c.send(Command([](LGCP::Command& cmd) { cmd.get_activate().get_empty(); }, 10, kPstnSlot));
  EXPECT_EQ(Next(), Success(10, kPstnSlot));
  EXPECT_EQ(Hex(far.receive()), "00 01 7f");
  ASSERT_TRUE(far.send(kUa));
  up = Until("activated");
  ASSERT_FALSE(up.empty());
  EXPECT_EQ(up.back(), "{ slot 20, pdu signal : activated : NULL }");

  // tshark's LAPD dissector reads the exchange as the test expects it.
  EXPECT_THAT(Board("line capture e1 0 16 off"), StartsWith("ok frames="));
  EXPECT_EQ(test_pcap::CommandOutput("tshark -r " + capture + " -Y _ws.malformed 2>/dev/null"), "");
  // Per frame: direction (0 user->network), C/R, kind, N(S), N(R), P, F (a clear bit reads empty).
  const std::string frames = test_pcap::CommandOutput(
      "tshark -r " + capture +
      " -T fields -E separator=, -e lapd.direction -e lapd.cr -e lapd.control.ftype -e lapd.control.s_ftype"
      " -e lapd.control.u_modifier_cmd -e lapd.control.u_modifier_resp -e lapd.control.n_s -e lapd.control.n_r"
      " -e lapd.control.p -e lapd.control.f 2>/dev/null");
  const char* const kSabmeUa = "0,0,0x03,,0x1b,,,,1,\n1,0,0x03,,,0x18,,,,1\n";
  EXPECT_EQ(frames, std::string(kSabmeUa) +
                        "0,0,0x0000,,,,0,0,,\n"       // I(0,0) SETUP
                        "1,1,0x0000,,,,0,1,,\n"       // I(0,1) CALL PROCEEDING
                        "0,1,0x0001,0x0000,,,,1,,\n"  // RR(1)
                        "1,1,0x0001,0x0001,,,,1,1,\n"  // RNR(1) command, P=1
                        "0,1,0x0001,0x0000,,,,1,,1\n"  // RR(1) F=1
                        "1,0,0x0001,0x0000,,,,1,,\n"  // RR(1): ready again
                        "0,0,0x0000,,,,1,1,,\n"
                        "0,0,0x0000,,,,2,1,,\n"
                        "0,0,0x0000,,,,3,1,,\n"
                        "1,0,0x0001,0x0002,,,,2,,\n"  // REJ(2)
                        "0,0,0x0000,,,,2,1,,\n"
                        "0,0,0x0000,,,,3,1,,\n"
                        "1,0,0x0001,0x0000,,,,4,,\n"
                        "0,0,0x0000,,,,4,1,,\n"        // never answered
                        "0,0,0x0001,0x0000,,,,1,1,\n"   // T200: enquiry, three times
                        "0,0,0x0001,0x0000,,,,1,1,\n"
                        "0,0,0x0001,0x0000,,,,1,1,\n" +
                        kSabmeUa +                      // N200: set up again
                        "0,0,0x0001,0x0000,,,,0,1,\n"   // T203: enquiry
                        "1,0,0x0001,0x0000,,,,0,,1\n"
                        "0,0,0x03,,0x10,,,,1,\n"        // DISC
                        "1,0,0x03,,,0x18,,,,1\n" +
                        kSabmeUa);
}

TEST_F(PstnSlots, ControllerLossReleasesEveryLinkAndClosesEveryChannel) {
  const size_t fresh = daemon.settled_descriptors();
  const std::string path = daemon.path("/var/run/kelvad-board/line-e1-0-16.sock");
  ASSERT_EQ(Board("line open e1 0 16"), "ok path=" + path);
  ASSERT_THAT(Board("line peer e1 1 16 lapd-network"), StartsWith("ok"));
  LineFarEnd far(path);
  ASSERT_TRUE(far.connected());
  ASSERT_TRUE(Daemon::wait_until([&] { return Board("line frames e1 0 16").find("far=socket") != std::string::npos; }));
  // Two links up: one against the test's far end, one against the built-in peer.
  c.send(CreateTrunk(1, kTrunkSlot, 0, 16));
  c.send(CreateIsdn(2, kPstnSlot, 1, false));
  c.send(ConnectTo(3, kTrunkSlot, kPstnSlot));
  EXPECT_EQ(Hex(far.receive()), "00 01 7f");
  ASSERT_TRUE(far.send(kUa));
  c.send(CreateTrunk(4, kTrunkSlot + 1, 1, 16));
  c.send(CreateIsdn(5, kPstnSlot + 1, 2, false));
  c.send(ConnectTo(6, kTrunkSlot + 1, kPstnSlot + 1));
  EXPECT_THAT(Until("{ slot 21, pdu signal : activated"), ::testing::Contains("{ slot 21, pdu signal : activated : NULL }"));
  EXPECT_THAT(Board("mcc channels"), StartsWith("ok count=2 "));
  EXPECT_THAT(Board("line peer e1 1 16"), HasSubstr("up=1"));

  c.close();
  EXPECT_EQ(Hex(far.receive()), "00 01 53") << "DISC toward the outside far end";
  EXPECT_TRUE(Daemon::wait_until([&] { return Board("mcc channels").rfind("ok count=0", 0) == 0; }));
  EXPECT_THAT(Board("line peer e1 1 16"), HasSubstr("up=0"));
  EXPECT_EQ(Board("hal table"), "ok count=0");
  far.close();
  ASSERT_TRUE(Connect());
  EXPECT_TRUE(daemon.descriptors_back_to(fresh + 1))
      << daemon.open_descriptors() << " " << fresh << " (the line's listening socket is the board's)";
}

// Activated again, a PSTN slot's link closes its channel and opens a new one:
// the old channel's routes are taken away without the idle byte being
// written on the trunk's timeslot, and once the slots are gone the switch
// is as it was before them.
TEST_F(PstnSlots, ActivatingAgainMovesTheRoutesWithoutWritingTheIdleByte) {
  const std::string before = Board("hal table");
  ASSERT_EQ(before, "ok count=0");
  c.send(CreateTrunk(1, kTrunkSlot, 1, 16));
  c.send(CreateIsdn(2, kPstnSlot, 2, false));
  c.send(ConnectTo(3, kTrunkSlot, kPstnSlot));
  ASSERT_THAT(Until(Success(3, kTrunkSlot)), ::testing::Contains(Success(3, kTrunkSlot)));
  auto routes = [&] {
    const std::string channels = Board("mcc channels");
    const size_t at = channels.find("count=1 ");
    if (at == std::string::npos) return "(channels: " + channels + ")";
    const std::string m = std::to_string(std::atoi(channels.c_str() + at + 8));
    return "ok count=2 48<-" + m + " " + m + "<-48";
  };
  ASSERT_EQ(Board("hal table"), routes());
  ASSERT_EQ(Board("hal reset-counts"), "ok");

  c.send(Command([](LGCP::Command& cmd) { cmd.get_activate().get_empty(); }, 4, kPstnSlot));
  EXPECT_THAT(Until(Success(4, kPstnSlot)), ::testing::Contains(Success(4, kPstnSlot)));
  EXPECT_EQ(Board("hal table"), routes());
  EXPECT_THAT(Board("hal counts"), HasSubstr(" write=0 "));

  c.send(DestroySlot(5, kPstnSlot));
  c.send(DestroySlot(6, kTrunkSlot));
  EXPECT_THAT(Until(Success(6, kTrunkSlot)), ::testing::Contains(Success(6, kTrunkSlot)));
  EXPECT_EQ(Board("hal table"), before);
  EXPECT_THAT(Board("hal counts"), HasSubstr(" write=0 "));
}

std::string Failure(int seq, unsigned slot, const std::string& error) {
  return "{ seq " + std::to_string(seq) + ", slot " + std::to_string(slot) + ", pdu response : error : " + error + " }";
}

TEST_F(PstnSlots, CasSlotHoldsNoLink) {
  // A CAS slot holds no link: connected, it ties no channel and reports only
  // the (empty) channel's statistics; SS7 ioctls find no SS7 link.
  EXPECT_EQ(Ask(CreateTrunk(3, kTrunkSlot, 0, 16)), Success(3, kTrunkSlot));
  c.send(Command([](LGCP::Command& cmd) { cmd.get_create().get_pstn().get_cas().get_trunk() = 1; }, 4, kPstnSlot));
  EXPECT_THAT(Until(Success(4, kPstnSlot)), ::testing::Contains(Success(4, kPstnSlot)));
  c.send(Command([](LGCP::Command& cmd) { cmd.get_ioctl().get_ss7RqBSN(); }, 5, kPstnSlot));
  EXPECT_EQ(Next(), Failure(5, kPstnSlot, "unsupported"));
  Advance(3000);
  EXPECT_EQ(Next(), "{ slot 20, pdu signal : ioctl : hdlcLinkInfo : { txSU 0, txDiscard 0, txError 0, txOverflow 0, rxSU 0 } }");
  EXPECT_TRUE(c.silent(200));
}

TEST_F(PstnSlots, BadFarEndsAndBadMessagesLeaveTheLinkSound) {
  const size_t fresh = daemon.settled_descriptors();
  const std::string path = daemon.path("/var/run/kelvad-board/line-e1-0-16.sock");
  ASSERT_EQ(Board("line open e1 0 16"), "ok path=" + path);
  auto far = std::make_unique<LineFarEnd>(path);
  ASSERT_TRUE(far->connected());
  ASSERT_TRUE(Daemon::wait_until([&] { return Board("line frames e1 0 16").find("far=socket") != std::string::npos; }));
  c.send(CreateTrunk(1, kTrunkSlot, 0, 16));
  c.send(CreateIsdn(2, kPstnSlot, 1, false, false, -1));
  c.send(ConnectTo(3, kTrunkSlot, kPstnSlot));
  EXPECT_EQ(Hex(far->receive()), "00 01 7f");
  ASSERT_TRUE(far->send(kUa));
  ASSERT_THAT(Until("activated"), ::testing::Contains("{ slot 20, pdu signal : activated : NULL }"));

  // Layer-3 messages of 0 octets send nothing; 300 octets go in one I frame.
  EXPECT_EQ(Ask(UserData(4, kPstnSlot, {})), Success(4, kPstnSlot));
  EXPECT_TRUE(far->silent(300));
  const Bytes big(300, 0x5a);
  EXPECT_EQ(Ask(UserData(5, kPstnSlot, big)), Success(5, kPstnSlot));
  EXPECT_EQ(far->receive(), IFrame(0, 0, big));
  ASSERT_TRUE(far->send({0x00, 0x01, 0x01, 0x02}));

  // Frames that are no frames of the link, and a flood: nothing reaches the
  // controller, and the link still carries what is for it.
  for (const Bytes& junk : std::vector<Bytes>{{}, {0x02}, {0x02, 0x01}, {0x03, 0x01, 0x00, 0x00, 0x08},
                                              {0x02, 0x00, 0x00, 0x00, 0x08}, {0x02, 0x01, 0xef}})
    ASSERT_TRUE(far->send(junk));
  for (int i = 0; i < 3000; ++i) ASSERT_TRUE(far->send({0x00, 0x01, 0x01, 0x02}));
  Bytes message{0x02, 0x01, 0x00, 0x02};
  message.insert(message.end(), kCallProceeding.begin(), kCallProceeding.end());
  ASSERT_TRUE(far->send(message));
  std::vector<std::string> seen = Until("userData");
  EXPECT_THAT(seen, ::testing::Contains("{ slot 20, pdu signal : userData : '08 02 80 01 02 18 03 a9 83 81'H }"));
  for (const std::string& s : seen) EXPECT_THAT(s, ::testing::Not(HasSubstr("deactivated")));

  // The far end goes with a frame unanswered: T200 and N200 run into the
  // void; a new far end that answers the SABME has the link back.
  while (far->receive(200)) {
  }
  EXPECT_EQ(Ask(UserData(6, kPstnSlot, kSetup)), Success(6, kPstnSlot));
  far->close();
  ASSERT_TRUE(Daemon::wait_until([&] { return Board("line frames e1 0 16").find("far=listening") != std::string::npos; }));
  for (int i = 0; i < 4; ++i) Advance(1000);
  far = std::make_unique<LineFarEnd>(path);
  ASSERT_TRUE(far->connected());
  ASSERT_TRUE(Daemon::wait_until([&] { return Board("line frames e1 0 16").find("far=socket") != std::string::npos; }));
  Advance(1000);
  EXPECT_EQ(Hex(far->receive()), "00 01 7f") << "SABME again after T200";
  ASSERT_TRUE(far->send(kUa));
  EXPECT_THAT(Until("activated"), ::testing::Contains("{ slot 20, pdu signal : activated : NULL }"));

  // The PSTN slot disconnected from its trunk slot while the link runs: the
  // link is released.
  EXPECT_EQ(Ask(DisconnectSlot(7, kPstnSlot)), Success(7, kPstnSlot));
  EXPECT_EQ(Hex(far->receive()), "00 01 53");
  ASSERT_TRUE(far->send(kUa));
  EXPECT_THAT(Until("deactivated"), ::testing::Contains("{ slot 20, pdu signal : deactivated : networkError }"));

  // Destroyed, the slots give back the channel, the switch and every descriptor.
  EXPECT_EQ(Ask(DestroySlot(8, kPstnSlot)), Success(8, kPstnSlot));
  EXPECT_EQ(Ask(DestroySlot(9, kTrunkSlot)), Success(9, kTrunkSlot));
  EXPECT_THAT(Board("mcc channels"), StartsWith("ok count=0"));
  EXPECT_EQ(Board("hal table"), "ok count=0");
  far.reset();
  EXPECT_EQ(Board("line close e1 0 16"), "ok was=open");
  EXPECT_TRUE(daemon.descriptors_back_to(fresh)) << daemon.open_descriptors() << " " << fresh;
}

class PstnBri : public PstnSlots {
 protected:
  void SetUp() override {
    Start({}, "bri");
    ASSERT_TRUE(Connect());
  }
};

TEST_F(PstnBri, UserSideObtainsItsTeiFromTheBuiltInNetworkSide) {
  const std::string capture = daemon.path("/bri.pcap");
  ASSERT_THAT(Board("line peer bri 1 lapd-network"), StartsWith("ok"));
  ASSERT_THAT(Board("line capture bri 1 " + capture + " lapd"), StartsWith("ok"));
  // A BRI D-channel needs both connections; the first leaves the link down.
  c.send(CreateTrunk(1, kTrunkSlot, 1, 2, true));
  c.send(CreateIsdn(2, kPstnSlot, 2, true));
  c.send(ConnectTo(3, kTrunkSlot, kPstnSlot));
  EXPECT_THAT(Until(Success(3, kTrunkSlot)), ::testing::ElementsAre(Success(1, kTrunkSlot), Success(2, kPstnSlot), Success(3, kTrunkSlot)));
  EXPECT_THAT(Board("mcc channels"), StartsWith("ok count=0"));
  c.send(ConnectTo(4, kPstnSlot, kTrunkSlot));
  std::vector<std::string> up = Until("activated");
  ASSERT_EQ(up.size(), 3u);
  EXPECT_EQ(up[0], Success(4, kPstnSlot));
  EXPECT_EQ(up[2], "{ slot 20, pdu signal : activated : NULL }");
  const std::string channels = Board("mcc channels");
  ASSERT_THAT(channels, StartsWith("ok count=1 "));
  const int m = std::atoi(channels.c_str() + channels.find("count=1 ") + 8);
  EXPECT_THAT(Board("mcc show " + std::to_string(m)), HasSubstr("kind=1 "));

  // The network removes TEI 0: the link goes down, asks for a TEI (identity
  // request, Ai 127) and the built-in network side assigns one.
  EXPECT_THAT(Board("mcc inject " + std::to_string(m) + " feff030f00000601"), StartsWith("ok"));
  std::vector<std::string> down = Until("deactivated");
  ASSERT_FALSE(down.empty());
  EXPECT_EQ(down.back(), "{ slot 20, pdu signal : deactivated : networkError }");
  EXPECT_THAT(Board("line peer bri 1"), HasSubstr("teis=1"));

  // Activated again, the link is set up with the assigned TEI and carries a SETUP.
  c.send(Command([](LGCP::Command& cmd) { cmd.get_activate().get_empty(); }, 5, kPstnSlot));
  up = Until("activated");
  ASSERT_FALSE(up.empty());
  EXPECT_EQ(up.front(), Success(5, kPstnSlot));
  EXPECT_EQ(up.back(), "{ slot 20, pdu signal : activated : NULL }");
  c.send(UserData(6, kPstnSlot, kSetup));
  EXPECT_EQ(Next(), Success(6, kPstnSlot));
  EXPECT_TRUE(Daemon::wait_until([&] { return Board("line peer bri 1").find(" i=1 ") != std::string::npos; }))
      << Board("line peer bri 1");
  Advance(3000);
  std::vector<std::string> statistics;
  for (const std::string& s : Until("isdnLinkInfo"))
    if (s.find("trunkStatus") == std::string::npos) statistics.push_back(s);
  ASSERT_EQ(statistics.size(), 2u);
  // The counters start again with the channel's new activation.
  EXPECT_EQ(statistics[0], "{ slot 20, pdu signal : ioctl : hdlcLinkInfo : { txSU 2, txDiscard 0, txError 0, txOverflow 0, rxSU 2 } }");
  EXPECT_THAT(statistics[1], HasSubstr("isdnLinkInfo : { side user, msuTxCount 1, msuRxCount 0"));

  // tshark: SABME/UA on TEI 0, the identity request and assignment on SAPI
  // 63, TEI 127, then SABME/UA, the SETUP and its RR on the new TEI.
  EXPECT_THAT(Board("line capture bri 1 off"), StartsWith("ok frames="));
  EXPECT_EQ(test_pcap::CommandOutput("tshark -r " + capture + " -Y _ws.malformed 2>/dev/null"), "");
  const std::string frames = test_pcap::CommandOutput(
      "tshark -r " + capture +
      " -T fields -E separator=, -e lapd.direction -e lapd.sapi -e lapd.tei -e lapd.control.ftype"
      " -e lapd.control.n_s -e lapd.control.n_r -e tei.msg -e tei.action -e q931.message_type 2>/dev/null");
  EXPECT_EQ(frames,
            "0,0,0,0x03,,,,,\n1,0,0,0x03,,,,,\n"      // SABME, UA on TEI 0
            "0,63,127,0x03,,,1,127,\n"                 // identity request, Ai 127
            "1,63,127,0x03,,,2,64,\n"                  // identity assigned: TEI 64
            "0,0,64,0x03,,,,,\n1,0,64,0x03,,,,,\n"    // SABME, UA on TEI 64
            "0,0,64,0x0000,0,0,,,0x05\n"               // I(0,0) SETUP
            "1,0,64,0x0001,,1,,,\n");                  // RR(1)
}

}  // namespace pstn_test
}  // namespace e2e
