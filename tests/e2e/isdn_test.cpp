// ISDN slots the controller creates directly, through the running daemon: a
// D-channel on an MCC channel of its own connected to a trunk slot with an
// outside far end (frames by bytes and by tshark), a QSIG link on the DSP
// data device with B channels carrying audio between RTP slots, and every
// refusal the create and destroy paths meet.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <functional>
#include <set>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/sim/media/g711.h"
#include "platform/sim/media/rtp_packet.h"
#include "platform/sim/media/tone.h"
#include "tests/e2e/hardware_fixture.h"
#include "tests/e2e/line_far_end.h"
#include "tests/e2e/rtp_slot_commands.h"
#include "tests/e2e/slot_commands.h"
#include "tests/loopback_udp.h"

namespace e2e {
namespace isdn_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr unsigned kTrunkSlot = 10, kIsdnSlot = 30, kAtsSlot = 40, kBSlot = 41, kRtpSlot = 60;

std::string Hex(const std::optional<Bytes>& frame) {
  if (!frame) return "(no frame)";
  std::string text;
  char b[4];
  for (uint8_t v : *frame) std::snprintf(b, sizeof b, "%s%02x", text.empty() ? "" : " ", v), text += b;
  return text;
}

LGCP::Message CreateIsdnSlot(int seq, unsigned slot, bool bri, int trunk, bool network = false) {
  return Command(
      [&](LGCP::Command& c) {
        LGCP::IsdnParams& p = c.get_create().get_isdn();
        p.get_type() = bri ? LGCP::IsdnType::bri : LGCP::IsdnType::pri;
        p.get_trunk() = trunk;
        p.get_log() = 0;
        if (network)
          p.get_side().get_network();
        else
          p.get_side().get_user();
      },
      seq, slot);
}

LGCP::Message CreateAts(int seq, unsigned slot) {
  return Command(
      [&](LGCP::Command& c) {
        LGCP::AtsQsigParams& p = c.get_create().get_ats_qsig();
        p.get_side().get_user();
        p.get_log() = 0;
      },
      seq, slot);
}

LGCP::Message CreateAtsB(int seq, unsigned slot, unsigned signalling, unsigned subslot) {
  return Command(
      [&](LGCP::Command& c) {
        LGCP::AtsQsigBParams& p = c.get_create().get_ats_qsig_b();
        p.get_slot() = signalling;
        p.get_subslot() = subslot;
      },
      seq, slot);
}

LGCP::Message Activate(int seq, unsigned slot) {
  return Command([](LGCP::Command& c) { c.get_activate().get_empty(); }, seq, slot);
}
LGCP::Message Deactivate(int seq, unsigned slot) {
  return Command([](LGCP::Command& c) { c.get_deactivate(); }, seq, slot);
}

std::string Success(int seq, unsigned slot) {
  return "{ seq " + std::to_string(seq) + ", slot " + std::to_string(slot) + ", pdu response : success : NULL }";
}
std::string Failure(int seq, unsigned slot, const std::string& cause) {
  return "{ seq " + std::to_string(seq) + ", slot " + std::to_string(slot) + ", pdu response : error : " + cause + " }";
}

// Frames of the far end (network side, SAPI 0, TEI 0): its commands carry C/R 1.
const Bytes kUa{0x00, 0x01, 0x73};
const Bytes kSetup{0x08, 0x02, 0x00, 0x01, 0x05, 0x04, 0x03, 0x80, 0x90, 0xa3, 0x18, 0x03,
                   0xa9, 0x83, 0x81, 0x70, 0x05, 0x81, 0x31, 0x32, 0x33, 0x34};
const Bytes kConnect{0x08, 0x02, 0x80, 0x01, 0x07};
Bytes IFrame(uint8_t first, uint8_t ns, uint8_t nr, const Bytes& info) {
  Bytes f{first, 0x01, uint8_t(ns << 1), uint8_t(nr << 1)};
  f.insert(f.end(), info.begin(), info.end());
  return f;
}

// The test's end of one RTP session: the RTP socket on an even port P and
// the RTCP socket on P + 1.
class RtpPeer {
 public:
  RtpPeer() {
    for (int tries = 0; tries < 50 && !rtcp_; ++tries) {
      int probe_port = 0;
      const int probe = BindLoopbackUdp(0, &probe_port);
      ::close(probe);
      const int p = probe_port & ~1;
      if (p < 1024 || p > 64000) continue;
      int got = 0, got_rtcp = 0;
      const int fd = BindLoopbackUdp(p, &got);
      const int rtcp = BindLoopbackUdp(p + 1, &got_rtcp);
      if (got && got_rtcp) {
        fd_ = fd, rtcp_ = rtcp, port_ = p;
      } else {
        ::close(fd), ::close(rtcp);
      }
    }
  }
  ~RtpPeer() {
    if (rtcp_) ::close(fd_), ::close(rtcp_);
  }
  int port() const { return port_; }
  // Sends one packet of 20 ms A-law to the daemon's session on `local`.
  void send(int local, platform::sim::ToneGenerator& tone) {
    std::vector<uint8_t> payload(160);
    for (auto& b : payload) b = platform::sim::g711::alaw_from_linear(tone.next());
    const auto packet = platform::sim::build_rtp(
        {.payload_type = 8, .sequence = uint16_t(seq_), .timestamp = uint32_t(160 * seq_), .ssrc = 0x1234, .extension = {}}, payload);
    ++seq_;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(uint16_t(local));
    ::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  // Every RTP payload waiting, oldest first.
  void collect(std::vector<std::vector<uint8_t>>& payloads) {
    std::vector<uint8_t> buf(2048);
    for (ssize_t n; (n = ::recv(fd_, buf.data(), buf.size(), MSG_DONTWAIT)) > 0;)
      if (auto v = platform::sim::parse_rtp({buf.data(), size_t(n)}))
        payloads.emplace_back(v->payload.begin(), v->payload.end());
  }

 private:
  int fd_ = -1, rtcp_ = 0, port_ = 0, seq_ = 0;
};

// The tone the last `count` payloads carry together, in Hz (0: none).
double ToneOf(const std::vector<std::vector<uint8_t>>& payloads, size_t count) {
  if (payloads.size() < count) return 0;
  std::vector<int16_t> samples;
  for (size_t i = payloads.size() - count; i < payloads.size(); ++i)
    for (uint8_t b : payloads[i]) samples.push_back(platform::sim::g711::linear_from_alaw(b));
  const auto tone = platform::sim::estimate_tone(samples);
  return tone ? tone->hz : 0;
}

class IsdnSlots : public HardwareDaemon {
 protected:
  void SetUp() override {
    Start({}, "e1", "e1 absent on\n");
    ASSERT_TRUE(Connect());
  }
  std::string Board(const std::string& line) { return daemon.board(line); }
  static bool Announcement(const std::string& s) {
    return s.find("transmitter") != std::string::npos || s.find("receiver") != std::string::npos;
  }
  // Messages up to and including the first that contains last (stream
  // announcements left out); each waits up to the controller's bound.
  std::vector<std::string> Until(const std::string& last) {
    std::vector<std::string> seen;
    for (int i = 0; i < 64; ++i) {
      const std::string next = Line(c.receive());
      if (next == "(nothing)") break;
      if (Announcement(next)) continue;
      seen.push_back(next);
      if (next.find(last) != std::string::npos) break;
    }
    return seen;
  }
  // Sends a command; the next message that is not a stream announcement.
  std::string Request(const LGCP::Message& m) {
    c.send(m);
    return Reply();
  }
  // The next message that is not a stream announcement.
  std::string Reply() {
    for (int i = 0; i < 16; ++i) {
      const std::string next = Next();
      if (!Announcement(next)) return next;
    }
    return "(only announcements)";
  }
  // Creates an RTP slot toward the peer; its local port.
  int CreateRtpSlot(int seq, unsigned slot, const RtpPeer& peer) {
    const int local = peer.port() + 2;
    EXPECT_EQ(Request(CreateRtp(seq, slot, {.remote_port = peer.port(), .local_port = local})), Success(seq, slot))
        << daemon.err();
    return local;
  }
  // The switch channel an active transmitter announcement names for a slot.
  int AnnouncedChannel(unsigned slot) {
    const std::string prefix = "{ slot " + std::to_string(slot) + ", pdu signal : transmitter : active : ";
    for (int i = 0; i < 16; ++i) {
      const std::string next = Next();
      if (next.rfind(prefix, 0) == 0) return std::atoi(next.c_str() + prefix.size());
      if (next == "(nothing)") break;
    }
    return -1;
  }
};

TEST_F(IsdnSlots, DChannelOnItsOwnMccChannelCarriesSetupAndConnectToAnOutsideFarEnd) {
  const std::string capture = daemon.path("/isdn.pcap");
  const std::string path = daemon.path("/var/run/kelvad-board/line-e1-2-16.sock");
  ASSERT_EQ(Board("line open e1 2 16"), "ok path=" + path);
  ASSERT_THAT(Board("line capture e1 2 16 " + capture + " lapd"), StartsWith("ok"));
  LineFarEnd far(path);
  ASSERT_TRUE(far.connected());
  ASSERT_TRUE(Daemon::wait_until([&] { return Board("line frames e1 2 16").find("far=socket") != std::string::npos; }));

  // The slot holds its MCC channel from birth (primary rate: kind 0).
  ASSERT_EQ(Request(CreateIsdnSlot(1, kIsdnSlot, false, 3)), Success(1, kIsdnSlot)) << daemon.err();
  const std::string channels = Board("mcc channels");
  ASSERT_THAT(channels, StartsWith("ok count=1 "));
  const int mcc = std::atoi(channels.c_str() + channels.find("count=1 ") + 8);
  EXPECT_THAT(Board("mcc show " + std::to_string(mcc)), HasSubstr(" kind=0 words=0,512,0,1,1 "));
  EXPECT_TRUE(far.silent(200)) << "nothing before activation";

  // Connected like a media slot, both ways, then activated: SABME.
  ASSERT_EQ(Request(CreateTrunk(2, kTrunkSlot, 2, 16)), Success(2, kTrunkSlot));
  c.send(ConnectTo(3, kTrunkSlot, kIsdnSlot));
  EXPECT_EQ(Reply(), Success(3, kTrunkSlot));
  c.send(ConnectTo(4, kIsdnSlot, kTrunkSlot));
  EXPECT_EQ(Reply(), Success(4, kIsdnSlot));
  c.send(Activate(5, kIsdnSlot));
  EXPECT_EQ(Reply(), Success(5, kIsdnSlot));
  EXPECT_EQ(Hex(far.receive()), "00 01 7f") << "SABME, P=1";
  ASSERT_TRUE(far.send(kUa));
  std::vector<std::string> up = Until("activated");
  ASSERT_EQ(up.size(), 2u);
  EXPECT_THAT(up[0], HasSubstr("isdnLinkInfo : { side user,"));
  EXPECT_THAT(up[0], HasSubstr("lapdState multiple-frame-established"));
  EXPECT_EQ(up[1], "{ slot 30, pdu signal : activated : NULL }");

  // SETUP out as I(0,0); CONNECT back as I(0,1) reaches the controller and is acknowledged.
  c.send(UserData(6, kIsdnSlot, kSetup));
  EXPECT_EQ(Reply(), Success(6, kIsdnSlot));
  EXPECT_EQ(far.receive(), IFrame(0x00, 0, 0, kSetup));
  ASSERT_TRUE(far.send(IFrame(0x02, 0, 1, kConnect)));
  EXPECT_EQ(Reply(), "{ slot 30, pdu signal : userData : '08 02 80 01 07'H }");
  EXPECT_EQ(Hex(far.receive()), "02 01 01 02") << "RR response N(R)=1";

  // Release: DISC, UA, deactivated with the link's last figures.
  c.send(Deactivate(7, kIsdnSlot));
  EXPECT_EQ(Reply(), Success(7, kIsdnSlot));
  EXPECT_EQ(Hex(far.receive()), "00 01 53");
  ASSERT_TRUE(far.send(kUa));
  std::vector<std::string> down = Until("deactivated");
  ASSERT_FALSE(down.empty());
  EXPECT_THAT(down.back(), StartsWith("{ slot 30, pdu signal : deactivated"));
  EXPECT_THAT(down, ::testing::Contains(HasSubstr("isdnLinkInfo : { side user, msuTxCount 1, msuRxCount 1")));

  // Destroyed: the MCC channel goes back.
  c.send(DestroySlot(8, kIsdnSlot));
  EXPECT_EQ(Reply(), Success(8, kIsdnSlot));
  EXPECT_TRUE(Daemon::wait_until([&] { return Board("mcc channels") == "ok count=0"; })) << Board("mcc channels");

  // tshark reads the exchange as LAPD: direction, C/R, kind, N(S), N(R).
  EXPECT_THAT(Board("line capture e1 2 16 off"), StartsWith("ok frames="));
  EXPECT_EQ(test_pcap::CommandOutput("tshark -r " + capture + " -Y _ws.malformed 2>/dev/null"), "");
  const std::string frames = test_pcap::CommandOutput(
      "tshark -r " + capture +
      " -T fields -E separator=, -e lapd.direction -e lapd.cr -e lapd.control.ftype -e lapd.control.u_modifier_cmd"
      " -e lapd.control.u_modifier_resp -e lapd.control.n_s -e lapd.control.n_r -e q931.message_type 2>/dev/null");
  EXPECT_EQ(frames,
            "0,0,0x03,0x1b,,,,\n"         // SABME
            "1,0,0x03,,0x18,,,\n"         // UA
            "0,0,0x0000,,,0,0,0x05\n"     // I(0,0) SETUP
            "1,1,0x0000,,,0,1,0x07\n"     // I(0,1) CONNECT
            "0,1,0x0001,,,,1,\n"          // RR(1)
            "0,0,0x03,0x10,,,,\n"         // DISC
            "1,0,0x03,,0x18,,,\n");       // UA
}

// Taking the slot's output off the trunk only moves the route: the link
// stays established (no DISC, no deactivated), and once the route is back
// it carries the next message at once, without a new SABME. Destroying the
// slot says goodbye while its route still stands, and its channel goes back
// to the driver carrying nothing.
TEST_F(IsdnSlots, AnOutputDisconnectMovesOnlyTheRouteAndTheLinkSurvivesUntilTheSlotGoes) {
  const std::string path = daemon.path("/var/run/kelvad-board/line-e1-2-16.sock");
  ASSERT_EQ(Board("line open e1 2 16"), "ok path=" + path);
  LineFarEnd far(path);
  ASSERT_TRUE(far.connected());
  ASSERT_TRUE(Daemon::wait_until([&] { return Board("line frames e1 2 16").find("far=socket") != std::string::npos; }));
  ASSERT_EQ(Request(CreateIsdnSlot(1, kIsdnSlot, false, 3)), Success(1, kIsdnSlot)) << daemon.err();
  ASSERT_EQ(Request(CreateTrunk(2, kTrunkSlot, 2, 16)), Success(2, kTrunkSlot));
  ASSERT_EQ(Request(ConnectTo(3, kTrunkSlot, kIsdnSlot)), Success(3, kTrunkSlot));
  ASSERT_EQ(Request(ConnectTo(4, kIsdnSlot, kTrunkSlot)), Success(4, kIsdnSlot));
  const std::string channels = Board("mcc channels");
  ASSERT_THAT(channels, StartsWith("ok count=1 "));
  const std::string mcc = std::to_string(std::atoi(channels.c_str() + 11));
  ASSERT_EQ(Request(Activate(5, kIsdnSlot)), Success(5, kIsdnSlot));
  ASSERT_EQ(Hex(far.receive()), "00 01 7f") << "SABME";
  ASSERT_TRUE(far.send(kUa));
  const std::vector<std::string> up = Until("activated");
  ASSERT_FALSE(up.empty());
  ASSERT_EQ(up.back(), "{ slot 30, pdu signal : activated : NULL }");

  int seq = 6;
  for (int round = 0; round < 2; ++round, seq += 2) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Off: the trunk timeslot carries idle, the link is left alone.
    ASSERT_EQ(Request(DisconnectSlot(seq, kTrunkSlot)), Success(seq, kTrunkSlot));
    EXPECT_THAT(Board("hal channel 80"), HasSubstr(" route=constant:0xD5 "));
    EXPECT_TRUE(far.silent(300)) << "no DISC on a disconnect";
    EXPECT_EQ(Line(c.receive(300)), "(nothing)") << "no deactivated";
    // Back: the next message leaves as an I frame of the same link.
    ASSERT_EQ(Request(ConnectTo(seq + 1, kIsdnSlot, kTrunkSlot)), Success(seq + 1, kIsdnSlot));
    EXPECT_THAT(Board("hal channel 80"), HasSubstr(" route=source:" + mcc + " "));
    EXPECT_TRUE(far.silent(300)) << "no new SABME";
  }
  ASSERT_EQ(Request(UserData(seq, kIsdnSlot, kSetup)), Success(seq, kIsdnSlot));
  ++seq;
  EXPECT_EQ(far.receive(), IFrame(0x00, 0, 0, kSetup)) << "I(0,0): the link never restarted";
  ASSERT_TRUE(far.send(IFrame(0x02, 0, 1, kConnect)));
  EXPECT_EQ(Reply(), "{ slot 30, pdu signal : userData : '08 02 80 01 07'H }");
  EXPECT_EQ(Hex(far.receive()), "02 01 01 02") << "RR response N(R)=1";

  // The slot goes: DISC reaches the far end before the route is taken down.
  ASSERT_EQ(Request(DestroySlot(seq, kIsdnSlot)), Success(seq, kIsdnSlot));
  EXPECT_EQ(Hex(far.receive()), "00 01 53") << "DISC, P=1";
  EXPECT_THAT(Board("hal channel " + mcc), HasSubstr(" route=nothing ")) << "the freed channel keeps no idle byte";
}

// A QSIG link on the DSP data device: its D-channel reaches the line's
// far end through the switch, and two B channels carry audio between two
// RTP sessions, one direction each. Destroying the signalling slot first
// closes the device: the driver lets the B channels go, and destroying the
// B slots afterwards still succeeds.
TEST_F(IsdnSlots, QsigLinkOnTheDspDataDeviceWithTwoBChannelsCarryingATone) {
  ASSERT_THAT(Board("media"), StartsWith("ok running=on ")) << "the daemon's board carries audio";
  ASSERT_THAT(Board("line peer e1 0 16 lapd-network"), StartsWith("ok"));
  ASSERT_EQ(Request(CreateAts(1, kAtsSlot)), Success(1, kAtsSlot)) << daemon.err();
  const std::string links = Board("dspdata channels");
  ASSERT_THAT(links, StartsWith("ok count=1 "));
  const int d = std::atoi(links.c_str() + 11);
  EXPECT_GE(d, 1024);
  EXPECT_THAT(links, HasSubstr(":b=-,-,-,"));

  ASSERT_EQ(Request(CreateTrunk(2, kTrunkSlot, 0, 16)), Success(2, kTrunkSlot));
  c.send(ConnectTo(3, kTrunkSlot, kAtsSlot));
  EXPECT_EQ(Reply(), Success(3, kTrunkSlot));
  c.send(ConnectTo(4, kAtsSlot, kTrunkSlot));
  EXPECT_EQ(Reply(), Success(4, kAtsSlot));
  c.send(Activate(5, kAtsSlot));
  std::vector<std::string> up = Until("activated");
  EXPECT_THAT(up, ::testing::Contains(Success(5, kAtsSlot)));
  EXPECT_THAT(up, ::testing::Contains(HasSubstr("isdnLinkInfo : { side user,")));
  ASSERT_FALSE(up.empty());
  EXPECT_EQ(up.back(), "{ slot 40, pdu signal : activated : NULL }");
  c.send(UserData(6, kAtsSlot, kSetup));
  EXPECT_EQ(Reply(), Success(6, kAtsSlot));
  // The far end took the I frame and acknowledged it: three frames each way.
  EXPECT_TRUE(Daemon::wait_until([&] { return Board("dspdata channels").find(",sent=2,received=2") != std::string::npos; }))
      << Board("dspdata channels");

  // Two B channels from the driver, on their own switch channels.
  ASSERT_EQ(Request(CreateAtsB(7, kBSlot, kAtsSlot, 1)), Success(7, kBSlot)) << daemon.err();
  ASSERT_EQ(Request(CreateAtsB(8, kBSlot + 1, kAtsSlot, 2)), Success(8, kBSlot + 1)) << daemon.err();
  const std::string with_b = Board("dspdata channels");
  int b1 = -1, b2 = -1;
  ASSERT_EQ(std::sscanf(with_b.c_str() + with_b.find(":b=") + 3, "%d,%d,-", &b1, &b2), 2) << with_b;
  EXPECT_NE(b1, b2);
  EXPECT_NE(b1, d);

  // RTP A -> B channel 1 -> RTP B, and RTP B -> B channel 2 -> RTP A.
  RtpPeer peer_a, peer_b;
  ASSERT_NE(peer_a.port(), 0);
  ASSERT_NE(peer_b.port(), 0);
  const int local_a = CreateRtpSlot(9, kRtpSlot, peer_a);
  const int local_b = CreateRtpSlot(10, kRtpSlot + 1, peer_b);
  int seq = 11;
  for (auto [from, to] : {std::pair{kRtpSlot, kBSlot}, {kBSlot, kRtpSlot + 1}, {kRtpSlot + 1, kBSlot + 1}, {kBSlot + 1, kRtpSlot}}) {
    c.send(ConnectTo(seq, from, to));
    EXPECT_EQ(Reply(), Success(seq, from));
    ++seq;
  }
  platform::sim::ToneGenerator tone_a(1000, -10), tone_b(600, -10);
  std::vector<std::vector<uint8_t>> heard_a, heard_b;
  for (int n = 0; n < 30; ++n) {
    peer_a.send(local_a, tone_a);
    peer_b.send(local_b, tone_b);
    Advance(20);
    peer_a.collect(heard_a);
    peer_b.collect(heard_b);
  }
  ASSERT_TRUE(Daemon::wait_until([&] {
    peer_a.collect(heard_a);
    peer_b.collect(heard_b);
    return heard_a.size() >= 25 && heard_b.size() >= 25;
  })) << heard_a.size() << " " << heard_b.size();
  EXPECT_NEAR(ToneOf(heard_b, 5), 1000, 5) << "A's tone through B channel 1";
  EXPECT_NEAR(ToneOf(heard_a, 5), 600, 5) << "B's tone through B channel 2";

  // The signalling slot goes first: its device closes, the B channels with it.
  c.send(DestroySlot(seq, kAtsSlot));
  EXPECT_EQ(Reply(), Success(seq, kAtsSlot));
  EXPECT_EQ(Board("dspdata channels"), "ok count=0");
  ++seq;
  c.send(DestroySlot(seq, kBSlot + 1));
  EXPECT_EQ(Reply(), Success(seq, kBSlot + 1));
  EXPECT_TRUE(Logged("ats-qsig-b: Can't find signalling slot"));
  ++seq;
  // A new link on the same number: the old B slot of index 0, destroyed now,
  // must not take the new link's B channel of that index.
  ASSERT_EQ(Request(CreateAts(seq, kAtsSlot)), Success(seq, kAtsSlot));
  ++seq;
  ASSERT_EQ(Request(CreateAtsB(seq, kBSlot + 2, kAtsSlot, 1)), Success(seq, kBSlot + 2));
  ++seq;
  const std::string renewed = Board("dspdata channels");
  ASSERT_THAT(renewed, ::testing::MatchesRegex("ok count=1 [0-9]+:b=[0-9]+,-,-,.*"));
  c.send(DestroySlot(seq, kBSlot));
  EXPECT_EQ(Reply(), Success(seq, kBSlot));
  ++seq;
  EXPECT_EQ(Board("dspdata channels"), renewed);
  for (unsigned slot : {kBSlot + 2, kAtsSlot}) {
    c.send(DestroySlot(seq, slot));
    EXPECT_EQ(Reply(), Success(seq, slot));
    ++seq;
  }
  EXPECT_EQ(Board("dspdata channels"), "ok count=0");
  EXPECT_THAT(Board("hal channel " + std::to_string(b1)), Not(HasSubstr("source"))) << "no feed left into the B channel";
}

// Every refusal on the create and destroy paths: a clear answer, nothing held.
TEST_F(IsdnSlots, RefusedCreatesLeaveNothingBehind) {
  const size_t fresh = daemon.settled_descriptors();
  int seq = 1;
  // The devices missing or refusing each request.
  struct Case {
    const char* board;
    std::function<LGCP::Message(int)> create;
    unsigned slot;
    const char* logged;
  };
  const Case cases[] = {
      {"dspdata absent on", [](int q) { return CreateAts(q, kAtsSlot); }, kAtsSlot, "mcc/isdn: fail to open dsp-data device: "},
      {"dspdata refuse channel", [](int q) { return CreateAts(q, kAtsSlot); }, kAtsSlot, "mcc/isdn: DSP_DATA_CHANNEL fail: "},
      {"mcc refuse allocate", [](int q) { return CreateIsdnSlot(q, kIsdnSlot, true, 1); }, kIsdnSlot, "mcc/isdn: MCC_ALLOCATE fail: "},
      {"mcc refuse timeslot", [](int q) { return CreateIsdnSlot(q, kIsdnSlot, false, 1); }, kIsdnSlot, "mcc/isdn: MCC_TIMESLOT fail: "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.board);
    ASSERT_EQ(Board("dspdata absent off"), "ok");
    ASSERT_EQ(Board(k.board), "ok");
    EXPECT_EQ(Request(k.create(seq)), Failure(seq, k.slot, "insufficientResources")) << daemon.err();
    EXPECT_TRUE(Logged(k.logged)) << daemon.err();
    ++seq;
  }
  ASSERT_EQ(Board("dspdata absent off"), "ok");
  EXPECT_EQ(Board("dspdata channels"), "ok count=0");
  EXPECT_EQ(Board("mcc channels"), "ok count=0");

  // B channels: no such slot, a slot of another kind, a fourth one, one
  // index twice, the driver refusing.
  ASSERT_EQ(Request(CreateAts(seq, kAtsSlot)), Success(seq, kAtsSlot));
  ++seq;
  ASSERT_EQ(Request(CreateIsdnSlot(seq, kIsdnSlot, false, 1)), Success(seq, kIsdnSlot));
  ++seq;
  EXPECT_EQ(Request(CreateAtsB(seq, kBSlot, 99, 1)), Failure(seq, kBSlot, "insufficientResources"));
  EXPECT_TRUE(Logged("ats-qsig-b: no ats-qsig slot 99"));
  ++seq;
  EXPECT_EQ(Request(CreateAtsB(seq, kBSlot, kIsdnSlot, 1)), Failure(seq, kBSlot, "insufficientResources"));
  EXPECT_TRUE(Logged("ats-qsig-b: no ats-qsig slot 30"));
  ++seq;
  for (unsigned sub = 1; sub <= 3; ++sub, ++seq) ASSERT_EQ(Request(CreateAtsB(seq, kBSlot + sub, kAtsSlot, sub)), Success(seq, kBSlot + sub));
  EXPECT_EQ(Request(CreateAtsB(seq, kBSlot + 4, kAtsSlot, 3)), Failure(seq, kBSlot + 4, "insufficientResources"))
      << "a fourth B channel: index 2 is taken";
  EXPECT_TRUE(Logged("ats-qsig: add B channel fail !!!"));
  ++seq;
  EXPECT_THAT(Board("dspdata channels"), ::testing::MatchesRegex("ok count=1 [0-9]+:b=[0-9]+,[0-9]+,[0-9]+,.*"));
  ASSERT_EQ(Request(DestroySlot(seq, kBSlot + 2)), Success(seq, kBSlot + 2));
  ++seq;
  EXPECT_THAT(Board("dspdata channels"), ::testing::MatchesRegex("ok count=1 [0-9]+:b=[0-9]+,-,[0-9]+,.*")) << "index 1 given back";
  ASSERT_EQ(Board("dspdata refuse add-b"), "ok");
  EXPECT_EQ(Request(CreateAtsB(seq, kBSlot + 2, kAtsSlot, 2)), Failure(seq, kBSlot + 2, "insufficientResources"));
  ++seq;
  // A refused give-back is not checked: the slot goes all the same.
  ASSERT_EQ(Board("dspdata refuse remove-b"), "ok");
  EXPECT_EQ(Request(DestroySlot(seq, kBSlot + 1)), Success(seq, kBSlot + 1));
  ++seq;

  // User data on a link not established: queued in the link, answered success,
  // nothing reaches the device.
  EXPECT_EQ(Request(UserData(seq, kIsdnSlot, kSetup)), Success(seq, kIsdnSlot));
  ++seq;
  EXPECT_EQ(Request(UserData(seq, kAtsSlot, kSetup)), Success(seq, kAtsSlot));
  ++seq;
  EXPECT_THAT(Board("dspdata channels"), HasSubstr(",sent=0,"));
  const std::string mcc = Board("mcc channels");
  const size_t kind0 = mcc.find(":kind=0,");
  ASSERT_NE(kind0, std::string::npos) << mcc;
  const size_t at = mcc.rfind(' ', kind0) + 1;
  EXPECT_THAT(Board("mcc show " + mcc.substr(at, kind0 - at)), HasSubstr(" written=0 "));
  // ioctl commands are not theirs.
  EXPECT_EQ(Request(Command([](LGCP::Command& cmd) { cmd.get_ioctl().get_ss7RqBSN(); }, seq, kIsdnSlot)),
            Failure(seq, kIsdnSlot, "unsupported"));
  ++seq;

  // Destroyed in any order, everything goes back.
  for (unsigned slot : {kAtsSlot, kBSlot + 3, kIsdnSlot}) {
    EXPECT_EQ(Request(DestroySlot(seq, slot)), Success(seq, slot));
    ++seq;
  }
  EXPECT_EQ(Board("dspdata channels"), "ok count=0");
  EXPECT_EQ(Board("mcc channels"), "ok count=0");
  EXPECT_TRUE(daemon.descriptors_back_to(fresh)) << daemon.open_descriptors() << " " << fresh;
}

LGCP::Message CreatePstnIsdn(int seq, unsigned slot, int trunk) {
  return Command(
      [&](LGCP::Command& c) {
        LGCP::IsdnParams& p = c.get_create().get_pstn().get_isdn();
        p.get_type() = LGCP::IsdnType::pri;
        p.get_trunk() = trunk;
        p.get_log() = 0;
        p.get_side().get_user();
      },
      seq, slot);
}

// A whole signalling board at once: ISDN primary-rate links on E1 0 and 1,
// SS7 links on three timeslots of E1 2, two ISDN slots on E1 3, every far
// end a built-in peer. All come up and carry a message each way of the
// controller's; then the controller goes: every link released toward its far
// end, every channel closed, the switch idle, the descriptors as before.
TEST_F(IsdnSlots, FullSignallingBoardComesUpCarriesMessagesAndGoesWithTheController) {
  const size_t fresh = daemon.settled_descriptors();
  struct Link {
    int trunk, timeslot;
    enum Kind { pri, ss7, isdn } kind;
  };
  const Link links[] = {{0, 16, Link::pri},  {1, 16, Link::pri},  {2, 1, Link::ss7},   {2, 2, Link::ss7},
                        {2, 3, Link::ss7},   {3, 16, Link::isdn}, {3, 15, Link::isdn}};
  const auto line = [](const Link& l) { return "e1 " + std::to_string(l.trunk) + " " + std::to_string(l.timeslot); };
  int seq = 1;
  for (size_t i = 0; i < std::size(links); ++i) {
    const Link& l = links[i];
    const unsigned trunk_slot = 100 + unsigned(i), link_slot = 200 + unsigned(i);
    ASSERT_THAT(Board("line peer " + line(l) + (l.kind == Link::ss7 ? " mtp2" : " lapd-network")), StartsWith("ok"));
    c.send(CreateTrunk(seq++, trunk_slot, unsigned(l.trunk), unsigned(l.timeslot)));
    c.send(l.kind == Link::pri   ? CreatePstnIsdn(seq++, link_slot, l.trunk + 1)
           : l.kind == Link::ss7 ? CreateSs7(seq++, link_slot, l.trunk + 1, true)
                                 : CreateIsdnSlot(seq++, link_slot, false, l.trunk + 1));
    c.send(ConnectTo(seq++, trunk_slot, link_slot));
    if (l.kind == Link::isdn) {
      c.send(ConnectTo(seq++, link_slot, trunk_slot));
      c.send(Activate(seq++, link_slot));
    }
  }
  // Every command answered with success; the ISDN links come up at once,
  // the SS7 links after emergency proving (0.5 s of the daemon's clock).
  int answered = 0;
  std::set<std::string> activated;
  auto collect = [&](size_t links_up) {
    for (int i = 0; i < 400 && (answered < seq - 1 || activated.size() < links_up); ++i) {
      const std::string next = Line(c.receive());
      if (next == "(nothing)") break;
      if (next.find("pdu response") != std::string::npos) {
        EXPECT_THAT(next, HasSubstr("success")) << daemon.err();
        ++answered;
      }
      if (next.find("pdu signal : activated") != std::string::npos) activated.insert(next);
    }
  };
  collect(4);
  EXPECT_EQ(answered, seq - 1);
  for (const Link& l : links) {
    if (l.kind != Link::ss7) continue;
    ASSERT_TRUE(Daemon::wait_until([&] { return Board("line peer " + line(l)).find("state=proving") != std::string::npos; }))
        << Board("line peer " + line(l));
  }
  ASSERT_THAT(Advance(500), StartsWith("ok"));
  collect(std::size(links));
  ASSERT_EQ(activated.size(), std::size(links)) << daemon.err();

  // A message of the controller's on every link; every far end acknowledges it.
  const Bytes msu{0x83, 0x01, 0x02, 0x03, 0x04};
  for (size_t i = 0; i < std::size(links); ++i) {
    const unsigned link_slot = 200 + unsigned(i);
    c.send(UserData(seq, link_slot, links[i].kind == Link::ss7 ? msu : kSetup));
    EXPECT_THAT(Until(Success(seq, link_slot)), ::testing::Contains(Success(seq, link_slot)));
    ++seq;
  }
  for (const Link& l : links) {
    const std::string seen = l.kind == Link::ss7 ? "msus=1" : "i=1";
    EXPECT_TRUE(Daemon::wait_until([&] { return Board("line peer " + line(l)).find(seen) != std::string::npos; }))
        << line(l) << ": " << Board("line peer " + line(l));
  }
  EXPECT_THAT(Board("mcc channels"), StartsWith("ok count=7 "));

  c.close();
  EXPECT_TRUE(Daemon::wait_until([&] { return Board("mcc channels") == "ok count=0"; })) << Board("mcc channels");
  // The slots gone, nothing they routed or wrote stays on the switch.
  EXPECT_EQ(Board("hal table"), "ok count=0");
  for (const Link& l : links) {
    if (l.kind == Link::ss7) continue;
    EXPECT_THAT(Board("line peer " + line(l)), HasSubstr(" up=0 ")) << line(l) << ": the far end saw DISC";
  }
  ASSERT_TRUE(Connect());
  EXPECT_TRUE(daemon.descriptors_back_to(fresh)) << daemon.open_descriptors() << " " << fresh;
}

}  // namespace isdn_test
}  // namespace e2e
