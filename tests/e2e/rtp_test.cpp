// RTP slots through the running daemon: a session on the simulated RTP engine
// per slot, connected to a trunk slot through the switch; the RTCP SDES at
// start and BYE at destroy reach the test's socket (checked by bytes and by
// tshark); engine events, detector events and codec changes; every refused
// request gives a clear answer and leaves no descriptor open.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <netinet/in.h>
#include <poll.h>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/sim/media/g711.h"
#include "platform/sim/media/rtp_packet.h"
#include "platform/sim/media/tone.h"
#include "tests/e2e/hardware_fixture.h"
#include "tests/pcap_file.h"
#include "tests/e2e/rtp_slot_commands.h"
#include "tests/e2e/slot_commands.h"
#include "tests/loopback_udp.h"

namespace e2e {
namespace rtp_test {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Slot numbers every test uses for its RTP slot and its trunk slot.
constexpr unsigned kRtpSlot = 60, kTrunkSlot = 10;

// Expected answer texts as the controller connection prints them; tests compare whole strings, so
// spacing must match exactly.
std::string Success(int seq, unsigned slot) {
  return "{ seq " + std::to_string(seq) + ", slot " + std::to_string(slot) + ", pdu response : success : NULL }";
}
std::string Failure(int seq, unsigned slot, const std::string& cause) {
  return "{ seq " + std::to_string(seq) + ", slot " + std::to_string(slot) + ", pdu response : error : " + cause + " }";
}
// The signal a slot sends when a stream becomes active on a switch channel, e.g. Stream(10,
// "receiver", 5) gives "{ slot 10, pdu signal : receiver : active : 5 }".
std::string Stream(unsigned slot, const std::string& direction, int channel) {
  return "{ slot " + std::to_string(slot) + ", pdu signal : " + direction + " : active : " + std::to_string(channel) +
         " }";
}

// A UDP socket of the test on 127.0.0.1.
class Udp {
 public:
  Udp() {
    // Port 0 asks for any free port; the port actually bound is written to port_.
    fd_ = BindLoopbackUdp(0, &port_);
  }
  // Bound to a given port (0 when taken).
  explicit Udp(int port) {
    fd_ = BindLoopbackUdp(port, &port_);
  }
  ~Udp() { ::close(fd_); }
  int port() const { return port_; }
  int fd() const { return fd_; }
  // One datagram, or empty after the bound.
  std::vector<uint8_t> receive(int ms = 5000) {
    // A timeout of 0 makes this a check that does not wait, which the tests use to drain queued
    // datagrams; a timeout or a poll error gives an empty vector.
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1) return {};
    std::vector<uint8_t> buf(2048);
    const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
    // A failed recv also returns an empty vector; a datagram over 2048 bytes comes back cut to the
    // buffer size.
    buf.resize(n < 0 ? 0 : size_t(n));
    return buf;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// An even port P with P and P + 1 free on the loopback, the RTCP socket bound to P + 1.
std::unique_ptr<Udp> RtcpPeer(int* rtp_port) {
  // After 50 failed attempts nullptr comes back, and SetUp's assertion then fails.
  for (int tries = 0; tries < 50; ++tries) {
    Udp probe;
    // Clearing the low bit gives the even port at or below the probe's: 40003 and 40002 both give
    // 40002.
    const int p = probe.port() & ~1;
    // Below 1024 are privileged ports; the upper bound keeps remote_port + 4, which the tests use,
    // inside the port range.
    if (p < 1024 || p > 65000) continue;
    // The probe stays open until the iteration ends, so its port is released after a return; P
    // itself is never bound here.
    auto peer = std::make_unique<Udp>(p + 1);
    if (peer->port() == 0) continue;
    *rtp_port = p;
    return peer;
  }
  return nullptr;
}

// Reads a big-endian 32-bit word at offset at; the caller must make sure at + 3 lies inside b. For
// example, bytes 80 C9 00 01 give 0x80C90001.
uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// tshark's reading of datagrams sent from `from` to udp port `port`, decoded as `protocol`: the fields, one
// line per packet.
std::string TsharkAll(const std::vector<std::vector<uint8_t>>& datagrams, int from, int port,
                      const std::string& protocol, const std::string& fields) {
  // The process id keeps separate test processes from writing the same capture file.
  const std::string path = ::testing::TempDir() + "/datagrams-" + std::to_string(::getpid()) + ".pcap";
  std::vector<std::vector<uint8_t>> records;
  for (const auto& payload : datagrams) {
    // Each record is a bare IPv4 header (20 bytes) and a UDP header (8 bytes) ahead of the
    // payload; the length fields count both.
    const size_t total = 20 + 8 + payload.size();
    const size_t udp_len = 8 + payload.size();
    std::vector<uint8_t> r = {0x45, 0, uint8_t(total >> 8), uint8_t(total), 0, 0, 0, 0, 64, 17, 0, 0,
                              127, 0, 0, 1, 127, 0, 0, 1,
                              uint8_t(from >> 8), uint8_t(from), uint8_t(port >> 8), uint8_t(port),
                              uint8_t(udp_len >> 8), uint8_t(udp_len), 0, 0};
    r.insert(r.end(), payload.begin(), payload.end());
    records.push_back(std::move(r));
  }
  test_pcap::Write(path, 101 /* raw IPv4 */, records, 20000);
  std::string text = test_pcap::CommandOutput(
      "tshark -r " + path + " -o udp.try_heuristic_first:FALSE -d udp.port==" + std::to_string(port) + "," +
      protocol + " -T fields -E separator=';' -E aggregator=, " + fields + " 2>/dev/null");
  std::filesystem::remove(path);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// tshark's reading of one RTCP datagram sent to udp port `port`: its fields, one line per packet.
std::string Tshark(const std::vector<uint8_t>& payload, int port, const std::string& fields) {
  // Decodes the single datagram as RTCP sent to port.
  return TsharkAll({payload}, 40001, port, "rtcp", fields);
}

class RtpSlots : public HardwareDaemon {
 protected:
  void SetUp() override {
    // The even remote_port is where the sessions send RTP; peer holds remote_port + 1, where the
    // daemon's RTCP arrives.
    peer = RtcpPeer(&remote_port);
    ASSERT_NE(peer, nullptr);
    Start({}, "e1", "e1 absent on\n");
    ASSERT_TRUE(Connect());
  }
  std::string Board(const std::string& line) { return daemon.board(line); }
  // Creates the RTP slot; its switch channel.
  int CreateRtpSlot(int seq, RtpCreate r) {
    // A remote_port of 0 stands for the fixture's port, so tests reach the peer without naming it.
    if (r.remote_port == 0) r.remote_port = remote_port;
    const std::string answer = Ask(CreateRtp(seq, kRtpSlot, r));
    EXPECT_EQ(answer, Success(seq, kRtpSlot)) << daemon.err();
    // Returns -1 after a refused create, which the callers' ASSERT_GE(..., 1024) catches.
    if (answer != Success(seq, kRtpSlot)) return -1;
    // A successful create is followed by two signals: first the transmitter's, which carries the
    // switch channel, then the receiver's on the same channel.
    const std::string transmitter = Next();
    const std::string prefix = "{ slot " + std::to_string(kRtpSlot) + ", pdu signal : transmitter : active : ";
    EXPECT_THAT(transmitter, StartsWith(prefix));
    // atoi stops at the space before " }": "... active : 1030 }" gives 1030.
    const int channel = std::atoi(transmitter.c_str() + prefix.size());
    EXPECT_EQ(Next(), Stream(kRtpSlot, "receiver", channel));
    return channel;
  }
  std::string Route(int channel) {
    // Returns the value after "route=" up to the next space, e.g. "source:5". Without a route
    // field the whole reply comes back, so a failed comparison shows it.
    const std::string reply = Board("hal channel " + std::to_string(channel));
    const size_t at = reply.find("route=");
    if (at == std::string::npos) return reply;
    return reply.substr(at + 6, reply.find(' ', at) - at - 6);
  }

  std::unique_ptr<Udp> peer;
  int remote_port = 0;
};

TEST_F(RtpSlots, ASessionConnectedToATrunkSendsSdesAtStartAndByeAtDestroy) {
  // The session's RTP port; its RTCP uses local + 1, and its CNAME carries local.
  const int local = remote_port + 2;
  const int ch = CreateRtpSlot(1, {.local_port = local, .ssrc = 0x12345678});
  ASSERT_GE(ch, 1024);
  EXPECT_EQ(Board("rtp show " + std::to_string(ch)).substr(0, 3), "ok ");
  EXPECT_THAT(Board("rtp show " + std::to_string(ch)),
              HasSubstr("remote=127.0.0.1:" + std::to_string(remote_port) + " local=0.0.0.0:" + std::to_string(local) +
                        " rx_pt=8 tx_pt=8 factor=0 vad=0 crate=0 ssrc=305419896 ttl=0 tos=-1 rx_static=0"));

  const auto sdes = peer->receive();
  ASSERT_GE(sdes.size(), 16u);
  EXPECT_EQ(sdes.size() % 4, 0u);
  // 0x80C90001 is version 2, no report blocks, packet type 201 (receiver report) and a length of 1
  // word, so the SDES starts at byte 8.
  EXPECT_EQ(Word(sdes, 0), 0x80C90001u) << "an empty receiver report leads";
  EXPECT_EQ(Word(sdes, 4), 0x12345678u);
  // Byte 8 is version 2 with one chunk; byte 9 is packet type 202, SDES.
  EXPECT_EQ(sdes[8], 0x81);
  EXPECT_EQ(sdes[9], 202);
  // An RTCP length counts 32-bit words minus one: a length of 7 means (7 + 1) × 4 = 32 bytes.
  EXPECT_EQ((Word(sdes, 8) & 0xFFFF) * 4 + 4, sdes.size() - 8) << "the SDES length fills the datagram";
  EXPECT_EQ(Word(sdes, 12), 0x12345678u);
  // Byte 16 is the first item's type, byte 17 its length, and the text starts at byte 18.
  EXPECT_EQ(sdes[16], 1) << "CNAME first";
  // The CNAME names this session: the address it sends from toward the peer and its RTP port.
  const std::string cname = "kelvad-" + std::to_string(local) + "@127.0.0.1";
  EXPECT_EQ(size_t(sdes[17]), cname.size());
  EXPECT_EQ(std::string(sdes.begin() + 18, sdes.begin() + 18 + sdes[17]), cname);
  // Values of the compound's two packets are joined by ','. SDES item types 1, 3, 4 and 0 are
  // CNAME, EMAIL, PHONE and the end of the list.
  EXPECT_EQ(Tshark(sdes, remote_port + 1, "-e rtcp.pt -e rtcp.sdes.type -e rtcp.sdes.text"),
            "201,202;1,3,4,0;" + cname + ",support@kelvad.invalid,+0 000 000 0000");

  // Connected both ways with a trunk slot on E1 0/5.
  ASSERT_EQ(Ask(CreateTrunk(2, kTrunkSlot, 0, 5)), Success(2, kTrunkSlot));
  // The trunk's streams are announced on channel 5, its timeslot.
  EXPECT_EQ(Next(), Stream(kTrunkSlot, "transmitter", 5));
  EXPECT_EQ(Next(), Stream(kTrunkSlot, "receiver", 5));
  // Each direction is a separate connect, sent from each slot toward the other.
  ASSERT_EQ(Ask(ConnectTo(3, kTrunkSlot, kRtpSlot)), Success(3, kTrunkSlot));
  ASSERT_EQ(Ask(ConnectTo(4, kRtpSlot, kTrunkSlot)), Success(4, kRtpSlot));
  // Each channel's route names the other's channel as its source.
  EXPECT_EQ(Route(ch), "source:5");
  EXPECT_EQ(Route(5), "source:" + std::to_string(ch));
  EXPECT_THAT(Board("rtp show " + std::to_string(ch)), HasSubstr(" receiving=yes pd=off teardown=-"));

  EXPECT_EQ(Ask(DestroySlot(5, kRtpSlot)), Success(5, kRtpSlot));
  const auto bye = peer->receive();
  // 8 bytes of empty receiver report, 8 of BYE header and SSRC, then a 12-byte reason: 1 length
  // byte and 11 characters.
  ASSERT_EQ(bye.size(), 8u + 8u + 12u);
  EXPECT_EQ(Word(bye, 0), 0x80C90001u);
  // Version 2, one SSRC, packet type 203 (BYE), length 4, i.e. 20 bytes.
  EXPECT_EQ(Word(bye, 8), 0x81CB0004u);
  EXPECT_EQ(Word(bye, 12), 0x12345678u);
  EXPECT_EQ(bye[16], 11);
  EXPECT_EQ(std::string(bye.begin() + 17, bye.begin() + 28), "session end");
  EXPECT_EQ(Tshark(bye, remote_port + 1, "-e rtcp.pt -e rtcp.ssrc.identifier -e rtcp.sdes.text"),
            "201,203;0x12345678;session end")
      << "tshark gives the BYE reason as an SDES text field";
  EXPECT_THAT(Board("rtp sessions"), StartsWith("ok count=0 channels=0/"));
  EXPECT_EQ(Route(ch), "nothing") << "the slot's channel is disabled";
}

TEST_F(RtpSlots, PortsDynamicPayloadAndRandomSsrc) {
  // Without shost both ports derive from the remote port; the engine keeps the codec's own type.
  auto dynamic = RtpCreate{.payload = TERM::Payload::ptG729, .tx = TERM::Payload::ptG729, .rx = TERM::Payload::ptG729,
                           .dynamic_payload = 101};
  dynamic.remote = "127.0.0.2";
  // Our RTCP socket holds remote port + 1 here, so this peer is elsewhere.
  dynamic.remote_port = remote_port + 4;
  const int ch = CreateRtpSlot(1, dynamic);
  ASSERT_GE(ch, 1024);
  const std::string show = Board("rtp show " + std::to_string(ch));
  // Without shost the local port equals the remote port, remote_port + 4 here.
  EXPECT_THAT(show, HasSubstr("remote=127.0.0.2:" + std::to_string(remote_port + 4) + " local=0.0.0.0:" +
                              std::to_string(remote_port + 4) + " rx_pt=101 tx_pt=101 "));
  // 18 is RTP's static type for G.729; both directions run at 8000 Hz and are marked dynamic
  // because of type 101.
  EXPECT_THAT(show, HasSubstr(" rx_static=18 rx_rate=8000 rx_dynamic=1 tx_static=18 tx_rate=8000 tx_dynamic=1 "));
  EXPECT_TRUE(Logged("do create rtp: "));
  // No SSRC was requested, so the daemon chose this one; it is kept for comparison with the next
  // session's.
  const size_t at = show.find(" ssrc=") + 6;
  const std::string ssrc = show.substr(at, show.find(' ', at) - at);
  EXPECT_EQ(Ask(DestroySlot(2, kRtpSlot)), Success(2, kRtpSlot));
  // The SDES went to 127.0.0.2, not to our socket; a second slot on the same ports works once the first is gone.
  const int again = CreateRtpSlot(3, dynamic);
  EXPECT_GE(again, 1024);
  EXPECT_NE(Board("rtp show " + std::to_string(again)).find(" ssrc=" + ssrc + " "), 0u);
}

TEST_F(RtpSlots, CodecChangesRestartTheSessionAndLbrcRestoresTheCreationPayload) {
  const int ch = CreateRtpSlot(1, {.payload = TERM::Payload::ptG729, .tx = TERM::Payload::ptG729,
                                    .rx = TERM::Payload::ptG729, .local_port = remote_port + 2});
  ASSERT_GE(ch, 1024);
  // Sends an encoder-mode or decoder-mode ioctl to the RTP slot. The rx_pt and tx_pt checks below
  // show that the encoder mode sets the transmit side and the decoder mode the receive side.
  auto mode = [&](int seq, bool encoder, LGCP::CodecMode::Value m) {
    return Ask(Command(
        [&](LGCP::Command& c) {
          if (encoder)
            c.get_ioctl().get_encoder_mode() = m;
          else
            c.get_ioctl().get_decoder_mode() = m;
        },
        seq, kRtpSlot));
  };
  // The text before " remote" is compared to tell whether the session was replaced.
  const std::string first = Board("rtp show " + std::to_string(ch));
  EXPECT_EQ(mode(2, true, LGCP::CodecMode::alaw), Success(2, kRtpSlot));
  std::string show = Board("rtp show " + std::to_string(ch));
  // Only the transmit payload moved: A-law is type 8, while receive keeps G.729's 18.
  EXPECT_THAT(show, HasSubstr(" rx_pt=18 tx_pt=8 "));
  EXPECT_NE(show.substr(0, show.find(" remote")), first.substr(0, first.find(" remote"))) << "a new session";
  EXPECT_THAT(Board("rtp sessions"), StartsWith("ok count=1 ")) << "the old session is closed";
  // Asking for the mode already in force is logged as nothing to do and leaves the record
  // unchanged.
  EXPECT_EQ(mode(3, true, LGCP::CodecMode::alaw), Success(3, kRtpSlot));
  EXPECT_TRUE(Logged(" - Nothing to do"));
  EXPECT_EQ(Board("rtp show " + std::to_string(ch)), show) << "nothing restarted";
  EXPECT_EQ(mode(4, false, LGCP::CodecMode::ulaw), Success(4, kRtpSlot));
  EXPECT_EQ(mode(5, true, LGCP::CodecMode::lbrc), Success(5, kRtpSlot));
  // The decoder change made receive µ-law (type 0); lbrc put transmit back to 18, the G.729 type
  // the slot was created with.
  EXPECT_THAT(Board("rtp show " + std::to_string(ch)), HasSubstr(" rx_pt=0 tx_pt=18 "));

  // A refused restart answers unsupported and keeps the payload in force.
  EXPECT_EQ(Board("rtp refuse begin"), "ok");
  // The engine now refuses to begin sessions, so the restart fails.
  EXPECT_EQ(mode(6, true, LGCP::CodecMode::alaw), Failure(6, kRtpSlot, "unsupported"));
  EXPECT_TRUE(Logged("fail to restart RTP session!"));
  // The slot still goes away cleanly.
  EXPECT_EQ(Ask(DestroySlot(7, kRtpSlot)), Success(7, kRtpSlot));
  EXPECT_THAT(Board("rtp sessions"), StartsWith("ok count=0 "));
}

TEST_F(RtpSlots, EngineAndDetectorEventsReachTheControllerWithTheSlotsNumber) {
  const int ch = CreateRtpSlot(1, {.local_port = remote_port + 2});
  ASSERT_GE(ch, 1024);
  const std::string chs = std::to_string(ch);
  // Sends one ioctl to the RTP slot, filled in by fill.
  auto ioctl = [&](int seq, const std::function<void(LGCP::IoctlParams&)>& fill) {
    return Ask(Command([&](LGCP::Command& c) { fill(c.get_ioctl()); }, seq, kRtpSlot));
  };
  // Prefix shared by every signal the RTP slot sends.
  const std::string signal = "{ slot " + std::to_string(kRtpSlot) + ", pdu signal : ";

  EXPECT_EQ(ioctl(2, [](LGCP::IoctlParams& p) { p.get_pd_enable().get_timeout() = 300; }), Success(2, kRtpSlot));
  EXPECT_THAT(Board("rtp show " + chs), HasSubstr(" pd=300 "));
  // Injects a detector event on the channel. readers=1 shows one slot listens on it, and the
  // controller receives it under the slot's number, not the channel's.
  EXPECT_EQ(Board("rtp pd " + chs + " 1 300"), "ok readers=1");
  EXPECT_EQ(Next(), signal + "rtp : pd : { value 1, timeout 300 } }");
  EXPECT_EQ(ioctl(3, [](LGCP::IoctlParams& p) { p.get_pd_disable(); }), Success(3, kRtpSlot));
  EXPECT_THAT(Board("rtp show " + chs), HasSubstr(" pd=off "));
  // An engine event of the wrong size is logged and dropped rather than forwarded.
  Board("rtp junk 7");
  EXPECT_TRUE(Logged("rtp[" + chs + "]: rtp event of 7 bytes, not 36: skipped"));

  EXPECT_EQ(ioctl(4, [](LGCP::IoctlParams& p) { p.get_dtmf_enable() = true; }), Success(4, kRtpSlot));
  EXPECT_THAT(Board("dtmf show " + chs), HasSubstr(" detector=on "));
  // One digit on the channel's detector reaches the controller as a tonec signal.
  Board("dtmf event " + chs + " 5");
  EXPECT_EQ(Next(), signal + "tonec : { timestamp 0, event dtmf : 5 } }");
  EXPECT_TRUE(c.silent(300)) << "exactly one signal per digit";

  EXPECT_EQ(ioctl(5, [](LGCP::IoctlParams& p) { p.get_vad_enable() = true; }), Success(5, kRtpSlot));
  // A voice activity event on the channel reaches the controller as a vad signal with the slot's
  // number.
  Board("dsp event " + chs + " vad 3 1 0");
  EXPECT_EQ(Next(), signal + "vad : { vad-rx TRUE, vad-tx FALSE } }");

  // Refused detector and event requests answer unsupported.
  EXPECT_EQ(Board("rtp refuse event"), "ok");
  // Event requests are refused from here on, and they answer unsupported.
  EXPECT_EQ(ioctl(6, [](LGCP::IoctlParams& p) { p.get_pd_enable().get_timeout() = 10; }),
            Failure(6, kRtpSlot, "unsupported"));
  EXPECT_TRUE(Logged("rtp[" + chs + "]: RTP SET EVENT PD fail: errno=\"Input/output error\""));
  EXPECT_EQ(ioctl(7, [](LGCP::IoctlParams& p) { p.get_deactivateRecord(); }), Failure(7, kRtpSlot, "unsupported"));

  EXPECT_EQ(Ask(DestroySlot(8, kRtpSlot)), Success(8, kRtpSlot));
  // Destroying the slot switches its channel's DTMF detector off.
  EXPECT_THAT(Board("dtmf show " + chs), HasSubstr(" detector=off "));
}

TEST_F(RtpSlots, DialledDigitsReachTheGeneratorOfTheSlotsChannelOnTheBoardClock) {
  const int ch = CreateRtpSlot(1, {.local_port = remote_port + 2});
  ASSERT_GE(ch, 1024);
  ASSERT_EQ(Board("dtmf journal clear"), "ok");
  EXPECT_EQ(Ask(Command(
                [](LGCP::Command& c) {
                  // One digit of 770 Hz and 1477 Hz, played for 80 ms and followed by 40 ms of
                  // pause.
                  LGCP::TranslateDtmfParams& dial = c.get_ioctl().get_translateDTMF();
                  LGCP::DualTone tone;
                  tone.get_freq1() = 770;
                  tone.get_freq2() = 1477;
                  dial.get_digits().push_back(tone);
                  dial.set_toneDuration(80);
                  dial.set_pauseDuration(40);
                },
                2, kRtpSlot)),
            Success(2, kRtpSlot));
  // The generator state of the slot's channel: the value after "output=" up to the next space.
  auto output = [&] {
    const std::string show = Board("dtmf show " + std::to_string(ch));
    const size_t at = show.find("output=");
    return show.substr(at + 7, show.find(' ', at) - at - 7);
  };
  EXPECT_EQ(output(), "770,1477,16384,16384");
  // After 79 ms the 80 ms tone is still on and no signal has been sent.
  Advance(79);
  EXPECT_TRUE(c.silent(200));
  EXPECT_EQ(output(), "770,1477,16384,16384") << "the tone lasts on the daemon's clock";
  Advance(1);
  // The 80th millisecond ends the tone. wait_until polls because the generator's change may follow
  // the clock step only after a delay.
  EXPECT_TRUE(Daemon::wait_until([&] { return output() == "1000,1000,0,0"; }));
  // Once the 40 ms pause has passed, the dial is done: a dtmfDone signal goes out and the
  // generator reports a different state.
  Advance(40);
  EXPECT_EQ(Next(), "{ slot " + std::to_string(kRtpSlot) + ", pdu signal : tonec : { timestamp 0, event dtmfDone : NULL } }");
  EXPECT_EQ(output(), "0,0,0,0");
}

TEST_F(RtpSlots, RefusedCreationsAnswerClearlyAndLeaveNothingOpen) {
  // A first slot made and destroyed opens what stays open for good (the
  // detector devices, the log); from then on the count must not move.
  int seq = 100;
  // seq counts up through every request so that each answer can be matched to its request.
  ASSERT_GE(CreateRtpSlot(seq++, {.local_port = remote_port + 2}), 1024);
  ASSERT_EQ(Ask(DestroySlot(seq, kRtpSlot)), Success(seq, kRtpSlot));
  ++seq;
  // One create runs with the engine absent and its answer is ignored, so the failure path has
  // already run once when the baseline count is taken.
  ASSERT_EQ(Board("rtp absent on"), "ok");
  Ask(CreateRtp(seq++, kRtpSlot, {.remote_port = remote_port, .local_port = 40000}));
  ASSERT_EQ(Board("rtp absent off"), "ok");
  // Descriptor count after the warm-up; every refused create below must return to it.
  const size_t before = daemon.settled_descriptors();
  auto back_to_before = [&] { return daemon.descriptors_back_to(before); };
  struct Case {
    const char* name;
    const char* board;  // board command before the create
    RtpCreate create;
    // Text expected in the daemon's log for the case.
    const char* log;
  };
  Case cases[] = {
      {"uncreatable payload", nullptr, {.payload = TERM::Payload::ptT38_UDP_TL}, "rtp do not created: payload "},
      {"bad address", nullptr, {.remote = "300.1.2.3"}, "rtp do not created: bad remote address \"300.1.2.3\""},
      {"no RTCP port", nullptr, {.local_port = 65535}, "rtp do not created: no RTCP port above 65535"},
      {"engine absent", "rtp absent on", {.local_port = 40000}, "device \"/dev/rtp\" open fail: "},
      {"begin refused", "rtp refuse begin", {.local_port = 40000}, "begin session fail !!! "},
      {"add refused", "rtp refuse add", {.local_port = 40000}, "add channel fail !!! "},
  };
  // For each case the board is set first; the create must then fail with insufficientResources,
  // log its cause and leave the descriptor count where it was.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.board) {
      EXPECT_EQ(Board(k.board), "ok");
    }
    RtpCreate r = k.create;
    r.remote_port = remote_port;
    EXPECT_EQ(Ask(CreateRtp(seq, kRtpSlot, r)), Failure(seq, kRtpSlot, "insufficientResources"));
    EXPECT_TRUE(Logged(k.log));
    EXPECT_TRUE(back_to_before()) << daemon.open_descriptors() << " open, " << before << " before";
    ++seq;
    // Clears the engine's absent state before the next case.
    EXPECT_EQ(Board("rtp absent off"), "ok");
  }
  // The RTCP port in use by someone else.
  {
    // Holds the session's RTCP port, local + 1 = remote_port + 3, so the daemon cannot bind it.
    Udp taken(remote_port + 3);
    ASSERT_NE(taken.port(), 0);
    RtpCreate r{.local_port = remote_port + 2};
    r.remote_port = remote_port;
    EXPECT_EQ(Ask(CreateRtp(seq, kRtpSlot, r)), Failure(seq, kRtpSlot, "insufficientResources"));
    EXPECT_TRUE(Logged("rtp do not created: can not bind socket [errno=Address already in use, port=" +
                       std::to_string(remote_port + 3) + "]"));
    ++seq;
  }
  EXPECT_THAT(Board("rtp sessions"), StartsWith("ok count=0 channels=0/"));
  EXPECT_TRUE(back_to_before()) << daemon.open_descriptors() << " open, " << before << " before";

  // A slot made and destroyed, its teardown refused: still nothing left open.
  const int ch = CreateRtpSlot(seq++, {.local_port = remote_port + 2});
  ASSERT_GE(ch, 1024);
  // The engine refuses the teardown; the destroy still answers success, logs the failure and
  // leaves no session.
  EXPECT_EQ(Board("rtp refuse teardown 3"), "ok");
  EXPECT_EQ(Ask(DestroySlot(seq, kRtpSlot)), Success(seq, kRtpSlot));
  EXPECT_TRUE(Logged("teardown fail: Input/output error"));
  EXPECT_THAT(Board("rtp sessions"), StartsWith("ok count=0 channels=0/"));
  EXPECT_TRUE(back_to_before()) << daemon.open_descriptors() << " open, " << before << " before";
  // Events for a channel no slot owns reach no one.
  EXPECT_EQ(Board("rtp pd " + std::to_string(ch) + " 1 1"), "ok readers=0");
}

// TTL and DSCP of the create reach the session record and the packets on
// the wire; the echo option switches the canceller of the slot's channel.
TEST_F(RtpSlots, TtlDscpAndEchoOptionsReachTheEngineTheWireAndTheCanceller) {
  // The RTP socket sits on the port the session sends to; remote_port is free because the peer
  // holds remote_port + 1.
  Udp rtp(remote_port);
  ASSERT_NE(rtp.port(), 0);
  const int on = 1;
  // Asks the kernel to deliver each datagram's TTL and TOS as ancillary data.
  ASSERT_EQ(::setsockopt(rtp.fd(), IPPROTO_IP, IP_RECVTTL, &on, sizeof on), 0);
  ASSERT_EQ(::setsockopt(rtp.fd(), IPPROTO_IP, IP_RECVTOS, &on, sizeof on), 0);
  const int ch = CreateRtpSlot(1, {.local_port = remote_port + 2, .ttl = 7, .dscp = TERM::IpQoSDSCP::ef, .echo = 1});
  ASSERT_GE(ch, 1024);
  // DSCP ef is 46; shifted into the TOS byte it becomes 46 × 4 = 184.
  EXPECT_THAT(Board("rtp show " + std::to_string(ch)), HasSubstr(" ttl=7 tos=184 "));
  // An echo of 1 turns the channel's canceller on, shown as lms=on.
  EXPECT_THAT(Board("dtmf show " + std::to_string(ch)), HasSubstr(" lms=on "));
  // 20 ms is one packet's worth of audio.
  Advance(20);
  pollfd p{rtp.fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  uint8_t data[2048];
  alignas(cmsghdr) char control[256];
  iovec io{data, sizeof data};
  msghdr m{};
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  m.msg_control = control;
  m.msg_controllen = sizeof control;
  ASSERT_GT(::recvmsg(rtp.fd(), &m, 0), 0);
  int ttl = -1, tos = -1;
  // IP_TTL arrives as an int and IP_TOS as a single byte.
  for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TOS) tos = *CMSG_DATA(c);
  }
  EXPECT_EQ(ttl, 7);
  EXPECT_EQ(tos, 184) << "DSCP ef";
  EXPECT_EQ(Ask(DestroySlot(2, kRtpSlot)), Success(2, kRtpSlot));

  // Without the options: the engine's defaults; a canceller flag of false switches the canceller off.
  const int plain = CreateRtpSlot(3, {.local_port = remote_port + 2, .echo = 0});
  EXPECT_THAT(Board("rtp show " + std::to_string(plain)), HasSubstr(" ttl=0 tos=-1 "));
  EXPECT_THAT(Board("dtmf show " + std::to_string(plain)), HasSubstr(" lms=off "));
}

// Gain, tone filter and speech detection of the slot's channel, set by ioctl.
TEST_F(RtpSlots, GainToneFilterAndSpeechDetectionReachTheChannelsProcessor) {
  const int ch = CreateRtpSlot(1, {.local_port = remote_port + 2});
  ASSERT_GE(ch, 1024);
  const std::string chs = std::to_string(ch);
  auto ioctl = [&](int seq, const std::function<void(LGCP::IoctlParams&)>& fill) {
    return Ask(Command([&](LGCP::Command& c) { fill(c.get_ioctl()); }, seq, kRtpSlot));
  };
  // A receive gain of -6 dB must show in the channel processor's record.
  EXPECT_EQ(ioctl(2, [](LGCP::IoctlParams& p) { p.get_rx_gain().get_gainDB() = -6; }), Success(2, kRtpSlot));
  EXPECT_THAT(Board("dsp show " + chs), HasSubstr(" gain=-6 "));
  EXPECT_EQ(ioctl(3,
                  [](LGCP::IoctlParams& p) {
                    LGCP::ToneFilter& f = p.get_tone_filter();
                    f.get_freq() = 2100;
                    f.get_enable() = true;
                    f.get_duration_th_msec() = 500;
                    f.get_det_level_dB() = -30;
                  }),
            Success(3, kRtpSlot));
  EXPECT_THAT(Board("dsp show " + chs), HasSubstr(" tone=2100,1,500,-30"));
  // Only sd_params is selected, with nothing set in it; the record then shows sd=yes.
  EXPECT_EQ(ioctl(4, [](LGCP::IoctlParams& p) { p.get_sd_params(); }), Success(4, kRtpSlot));
  EXPECT_THAT(Board("dsp show " + chs), HasSubstr(" sd=yes "));
  EXPECT_EQ(ioctl(5, [](LGCP::IoctlParams& p) { p.get_sd_enable() = true; }), Success(5, kRtpSlot));
  Board("dsp sd " + chs + " on");
  EXPECT_EQ(Next(), "{ slot " + std::to_string(kRtpSlot) + ", pdu signal : sd : { sd-rx TRUE } }");
  EXPECT_EQ(ioctl(6, [](LGCP::IoctlParams& p) { p.get_sd_disable(); }), Success(6, kRtpSlot));
  // With speech detection disabled, an injected speech event sends nothing.
  Board("dsp sd " + chs + " off");
  EXPECT_TRUE(c.silent(300)) << "speech detection is off";
}

// The call: a trunk slot on E1 0/5 and an RTP slot to the test's sockets,
// connected both ways. A tone from the line reaches the test as RTP; RTP
// from the test reaches the line; RTCP SDES and BYE frame the session.
TEST_F(RtpSlots, TheCallCarriesAToneFromTheLineToRtpAndRtpBackToTheLine) {
  ASSERT_THAT(Board("media"), StartsWith("ok running=on ")) << "the daemon's board carries audio";
  Udp rtp(remote_port);
  ASSERT_NE(rtp.port(), 0) << "the RTP port below our RTCP port is taken";
  const int local = remote_port + 2;
  const uint32_t ssrc = 0x0A0B0C0D;
  // µ-law is RTP payload type 0.
  const int ch = CreateRtpSlot(1, {.payload = TERM::Payload::ptG711_Ulaw, .tx = TERM::Payload::ptG711_Ulaw,
                                   .rx = TERM::Payload::ptG711_Ulaw, .local_port = local, .ssrc = ssrc});
  ASSERT_GE(ch, 1024);
  const auto sdes = peer->receive();
  ASSERT_GE(sdes.size(), 16u);
  // Byte 12 is the SSRC of the SDES chunk.
  EXPECT_EQ(Word(sdes, 12), ssrc);
  // rtcp.senderssrc is the receiver report's own SSRC and rtcp.ssrc.identifier the SDES chunk's;
  // both must equal the requested value.
  EXPECT_EQ(Tshark(sdes, remote_port + 1, "-e rtcp.pt -e rtcp.senderssrc -e rtcp.ssrc.identifier -e rtcp.sdes.type"),
            "201,202;0x0a0b0c0d;0x0a0b0c0d;1,3,4,0");

  ASSERT_EQ(Ask(CreateTrunk(2, kTrunkSlot, 0, 5)), Success(2, kTrunkSlot));
  EXPECT_EQ(Next(), Stream(kTrunkSlot, "transmitter", 5));
  EXPECT_EQ(Next(), Stream(kTrunkSlot, "receiver", 5));
  ASSERT_EQ(Ask(ConnectTo(3, kTrunkSlot, kRtpSlot)), Success(3, kTrunkSlot));
  ASSERT_EQ(Ask(ConnectTo(4, kRtpSlot, kTrunkSlot)), Success(4, kRtpSlot));

  // Line to IP: 200 ms of a 1 kHz tone are ten packets of 20 ms.
  ASSERT_EQ(Board("line send e1 0 5 tone 1000 -10"), "ok channel=5 sends=tone:1000Hz@-10dBm0");
  // Drains anything already queued so that the ten packets counted are the tone's.
  while (!rtp.receive(0).empty()) {
  }
  // 200 ms at 20 ms per packet gives ten packets of 160 µ-law bytes, i.e. 160 samples at 8000 Hz.
  Advance(200);
  std::vector<std::vector<uint8_t>> packets;
  for (int n = 0; n < 10; ++n) packets.push_back(rtp.receive());
  EXPECT_TRUE(rtp.receive(100).empty()) << "no more than one packet per 20 ms";
  for (size_t n = 0; n < packets.size(); ++n) {
    SCOPED_TRACE("packet " + std::to_string(n));
    const auto v = platform::sim::parse_rtp(packets[n]);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->header.payload_type, 0) << "µ-law as asked";
    EXPECT_EQ(v->header.ssrc, ssrc);
    ASSERT_EQ(v->payload.size(), 160u);
    std::vector<int16_t> samples;
    // Each byte is decoded to linear so the estimator can measure frequency and level.
    for (uint8_t b : v->payload) samples.push_back(platform::sim::g711::linear_from_ulaw(b));
    const auto tone = platform::sim::estimate_tone(samples);
    ASSERT_TRUE(tone);
    EXPECT_NEAR(tone->hz, 1000, 2);
    EXPECT_NEAR(tone->dbm0, -10, 0.5);
  }
  // tshark reads the same packets: type, source, and numbers that count up by one packet each.
  const std::string fields = TsharkAll(packets, local, remote_port, "rtp",
                                       "-e rtp.version -e rtp.p_type -e rtp.ssrc -e rtp.seq -e rtp.timestamp");
  std::istringstream lines(fields);
  std::string line;
  // 64-bit: an RTP time stamp does not fit the board's 32-bit long.
  long long first_seq = -1, first_ts = -1;
  int count = 0;
  while (std::getline(lines, line)) {
    SCOPED_TRACE(line);
    std::vector<std::string> f;
    std::istringstream parts(line);
    for (std::string part; std::getline(parts, part, ';');) f.push_back(part);
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[0], "2");
    EXPECT_EQ(f[1], "0");
    EXPECT_EQ(f[2], "0x0a0b0c0d");
    if (count == 0) {
      first_seq = std::stoll(f[3]);
      first_ts = std::stoll(f[4]);
    } else {
      // Sequence numbers wrap at 65536: a first value of 65535 makes the next one 0.
      EXPECT_EQ(std::stoll(f[3]), (first_seq + count) % 65536);
      // Timestamps step by 160 per packet and wrap at 2^32: a first value of 4294967200 makes the
      // next one 64.
      EXPECT_EQ(std::stoull(f[4]), uint32_t(first_ts + 160 * count));
    }
    ++count;
  }
  EXPECT_EQ(count, 10) << fields;

  // IP to line: ten packets of an 800 Hz µ-law tone to the session's local port.
  platform::sim::ToneGenerator g(800, -10);
  std::vector<uint8_t> last_sent;
  for (int n = 0; n < 10; ++n) {
    // Each packet carries 160 µ-law bytes with sequence n and timestamp 160 × n; SSRC 77 is the
    // test's own.
    std::vector<uint8_t> payload(160);
    for (auto& b : payload) b = platform::sim::g711::ulaw_from_linear(g.next());
    const auto packet = platform::sim::build_rtp(
        {.payload_type = 0, .sequence = uint16_t(n), .timestamp = uint32_t(160 * n), .ssrc = 77}, payload);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Sent to the session's local RTP port from the socket on remote_port.
    to.sin_port = htons(uint16_t(local));
    ASSERT_EQ(::sendto(rtp.fd(), packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              ssize_t(packet.size()));
    last_sent = payload;
  }
  // The number after " received=" in the board's media streams, or -1 when the field is absent.
  auto received = [&] {
    const std::string streams = Board("media streams");
    const size_t at = streams.find(" received=");
    return at == std::string::npos ? -1 : std::atoi(streams.c_str() + at + 10);
  };
  // One tick at a time until the session has read all ten, then the rest of the 200 ms.
  int ticks = 0;
  // Advances 10 ms per poll until the session has read all ten packets, counting the ticks.
  ASSERT_TRUE(Daemon::wait_until([&] {
    if (received() == 10) return true;
    Advance(10);
    ++ticks;
    return received() == 10;
  }));
  // Brings the total to 200 ms: after 3 ticks, 30 + 10 × 16 + 10 = 200 ms. With more than 19 ticks
  // only 10 ms is added.
  Advance(10 * (19 - std::min(ticks, 19)) + 10);
  const std::string heard = Board("line receive e1 0 5 4");
  EXPECT_THAT(heard, HasSubstr(" tone=800 ")) << heard;
  std::string tail;
  char two[3];
  // The E1 line carries A-law, so the last four µ-law bytes sent are converted and printed as hex
  // pairs; two digits plus the terminator fill the three-byte buffer.
  for (size_t i = last_sent.size() - 4; i < last_sent.size(); ++i) {
    std::snprintf(two, sizeof two, "%02x", platform::sim::g711::alaw_from_ulaw(last_sent[i]));
    tail += two;
  }
  EXPECT_THAT(heard, HasSubstr(" last=" + tail + " ")) << "the last bytes sent, A-law on the line";

  // The end: BYE at remote port + 1, and the RTP stops.
  EXPECT_EQ(Ask(DestroySlot(5, kRtpSlot)), Success(5, kRtpSlot));
  const auto bye = peer->receive();
  // 8 + 8 + 12 bytes, as in the first test.
  ASSERT_EQ(bye.size(), 28u);
  EXPECT_EQ(Word(bye, 12), ssrc);
  EXPECT_EQ(Tshark(bye, remote_port + 1, "-e rtcp.pt -e rtcp.ssrc.identifier"), "201,203;0x0a0b0c0d");
  // Drains RTP sent before the destroy so that only packets after it count.
  while (!rtp.receive(0).empty()) {
  }
  Advance(100);
  EXPECT_TRUE(rtp.receive(100).empty()) << "no RTP after the session ended";
  EXPECT_THAT(Board("media streams"), StartsWith("ok count=0"));
}

}  // namespace rtp_test
}  // namespace e2e
