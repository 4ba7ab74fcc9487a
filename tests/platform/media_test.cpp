// Audio on the simulated board: G.711 against known code points, tones and
// their estimate, audio following the switch's routes from far end to far
// end, and RTP sessions sending and hearing real RTP over UDP.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <optional>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/byte_order.h"
#include "platform/device_io.h"
#include "platform/sim/board/board.h"
#include "platform/sim/media/g711.h"
#include "platform/sim/system/hal.h"
#include "platform/sim/media/media.h"
#include "platform/sim/media/rtp.h"
#include "platform/sim/media/rtp_packet.h"
#include "platform/sim/media/tone.h"
#include "tests/platform/sandbox.h"
#include "tests/loopback_udp.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace platform::sim;
namespace be = platform::be;

namespace media_test {

TEST(G711, KnownCodePointsBothWays) {
  // Each case pairs a code with its linear value and is checked in both directions.
  struct Case {
    uint8_t code;
    int16_t linear;
  };
  // A-law: 0xD5/0x55 are the smallest magnitudes, 0xAA/0x2A the largest.
  for (const Case& c : std::vector<Case>{{0xD5, 8}, {0x55, -8}, {0xAA, 32256}, {0x2A, -32256}, {0xD4, 24},
                                         {0xC5, 264}, {0xF5, 528}, {0xE5, 1056}, {0x85, 4224}}) {
    EXPECT_EQ(g711::linear_from_alaw(c.code), c.linear) << std::hex << int(c.code);
    EXPECT_EQ(g711::alaw_from_linear(c.linear), c.code) << c.linear;
  }
  // µ-law: 0xFF/0x7F are zero, 0x80/0x00 the largest magnitudes.
  for (const Case& c : std::vector<Case>{{0xFF, 0}, {0x80, 32124}, {0x00, -32124}, {0xFE, 8}, {0x7E, -8},
                                         {0xEF, 132}, {0xDF, 396}, {0xCF, 924}}) {
    EXPECT_EQ(g711::linear_from_ulaw(c.code), c.linear) << std::hex << int(c.code);
    EXPECT_EQ(g711::ulaw_from_linear(c.linear), c.code) << c.linear;
  }
  // 0x7F also decodes to zero, but encoding zero gives 0xFF, so 0x7F cannot round-trip. That is
  // why the next test skips it.
  EXPECT_EQ(g711::linear_from_ulaw(0x7F), 0);
  EXPECT_EQ(g711::alaw_from_linear(0), g711::kAlawSilence);
  EXPECT_EQ(g711::ulaw_from_linear(0), g711::kUlawSilence);
  // Inputs past the last segment clip to the largest code of the matching sign.
  EXPECT_EQ(g711::alaw_from_linear(32767), 0xAA) << "beyond the last segment: the largest code";
  EXPECT_EQ(g711::alaw_from_linear(-32768), 0x2A);
  EXPECT_EQ(g711::ulaw_from_linear(32767), 0x80);
  EXPECT_EQ(g711::ulaw_from_linear(-32768), 0x00);
}

TEST(G711, EveryCodeSurvivesARoundTripAndTheScaleIsMonotonic) {
  for (int c = 0; c < 256; ++c) {
    // Every one of the 256 A-law codes, and every µ-law code except 0x7F, decodes and re-encodes
    // to itself.
    EXPECT_EQ(g711::alaw_from_linear(g711::linear_from_alaw(uint8_t(c))), c) << c;
    if (c != 0x7F) EXPECT_EQ(g711::ulaw_from_linear(g711::linear_from_ulaw(uint8_t(c))), c) << c;
  }
  // The starting values are the outputs for the most negative input, so the first comparison in
  // the loop already holds.
  int previous_a = g711::linear_from_alaw(g711::alaw_from_linear(-32768));
  int previous_u = g711::linear_from_ulaw(g711::ulaw_from_linear(-32768));
  // A step of 7 covers the whole 16-bit range in about 9,360 samples.
  for (int v = -32768; v <= 32767; v += 7) {
    const int a = g711::linear_from_alaw(g711::alaw_from_linear(int16_t(v)));
    const int u = g711::linear_from_ulaw(g711::ulaw_from_linear(int16_t(v)));
    ASSERT_GE(a, previous_a) << v;
    ASSERT_GE(u, previous_u) << v;
    // The quantising error stays within half a step of the segment (1/32 of the value, or 16 near zero).
    ASSERT_LE(std::abs(a - v), std::max(16, std::abs(v) / 32 + 8)) << v;
    previous_a = a;
    previous_u = u;
  }
}

TEST(Tone, TheEstimateFindsTheFrequencyAndLevelThroughALaw) {
  struct Case {
    double hz, dbm0;
  };
  for (const Case& c : std::vector<Case>{{1000, -10}, {300, 0}, {3400, -30}, {697, -6}, {2000, 3}}) {
    ToneGenerator g(c.hz, c.dbm0);
    std::vector<int16_t> samples(800);
    // Samples go through A-law and back, so the estimate sees quantised input, as it would off a
    // line.
    for (auto& s : samples) s = g711::linear_from_alaw(g711::alaw_from_linear(g.next()));
    const auto t = estimate_tone(samples);
    ASSERT_TRUE(t) << c.hz;
    EXPECT_NEAR(t->hz, c.hz, 1.0) << c.hz;
    EXPECT_NEAR(t->dbm0, c.dbm0, 0.3) << c.hz;
  }
  // A constant 8 is what A-law silence (0xD5) decodes to.
  std::vector<int16_t> quiet(800, 8);
  EXPECT_FALSE(estimate_tone(quiet)) << "A-law silence holds no tone";
  ToneGenerator faint(1000, -55);
  for (auto& s : quiet) s = faint.next();
  EXPECT_FALSE(estimate_tone(quiet)) << "below -50 dBm0";
  // A single sample yields no estimate.
  EXPECT_FALSE(estimate_tone(std::vector<int16_t>(1, 0)));
}

TEST(RtpPacket, BuiltHeadersParseBackAndMalformedOnesAreRefused) {
  const uint8_t payload[3] = {1, 2, 3};
  const auto packet = build_rtp({.payload_type = 8, .marker = true, .sequence = 0xABCD, .timestamp = 0x01020304,
                                 .ssrc = 0xCAFEF00D},
                                payload);
  // 0x80 is RTP version 2 with no padding, extension or CSRCs; 0x88 is the marker bit plus payload
  // type 8. After that come the big-endian sequence, timestamp and SSRC, then the payload.
  EXPECT_EQ(packet, (std::vector<uint8_t>{0x80, 0x88, 0xAB, 0xCD, 1, 2, 3, 4, 0xCA, 0xFE, 0xF0, 0x0D, 1, 2, 3}));
  auto v = parse_rtp(packet);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->header.payload_type, 8);
  EXPECT_TRUE(v->header.marker);
  EXPECT_EQ(v->header.ssrc, 0xCAFEF00Du);
  EXPECT_EQ(std::vector<uint8_t>(v->payload.begin(), v->payload.end()), (std::vector<uint8_t>{1, 2, 3}));

  // One CSRC, a one-word extension and two bytes of padding around a two-byte payload.
  std::vector<uint8_t> full = {0xB1, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 7,
                               0xBE, 0xDE, 0, 1, 9, 9, 9, 9, 0x42, 0x43, 0, 2};
  // 0xB1 sets version 2, padding, extension and a CSRC count of 1. That gives 12 + 4 + 4 + 4 = 24
  // bytes before the payload; the final byte 2 counts the padding, leaving 0x42 0x43.
  v = parse_rtp(full);
  ASSERT_TRUE(v);
  EXPECT_EQ(std::vector<uint8_t>(v->payload.begin(), v->payload.end()), (std::vector<uint8_t>{0x42, 0x43}));
  struct Bad {
    const char* why;
    std::vector<uint8_t> bytes;
  };
  // Refused in order: 11 bytes is under the 12-byte header; version 1; two CSRCs but only 4 bytes
  // for them; an extension of 2 words with only one present; a padding count of 0; and a padding
  // count of 3 over a 2-byte payload.
  for (const Bad& b : std::vector<Bad>{
           {"short", {0x80, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
           {"version 1", {0x40, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9}},
           {"CSRCs beyond the end", {0x82, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 1}},
           {"extension beyond the end", {0x90, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9, 0xBE, 0xDE, 0, 2, 0, 0, 0, 0}},
           {"padding of zero", {0xA0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9, 1, 0}},
           {"padding beyond the payload", {0xA0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9, 1, 3}},
       })
    EXPECT_FALSE(parse_rtp(b.bytes)) << b.why;
}

// The board in this process, its clock held so that only the test ticks media.
class Media : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.ready());
    platform::use_simulated_board();
    auto& board = SimBoard::instance();
    hal = board.model_as<HalModel>("hal");
    media = board.model_as<MediaModel>("media");
    ASSERT_NE(hal, nullptr);
    ASSERT_NE(media, nullptr);
    hal->reset();
    ASSERT_EQ(cmd("clock hold on"), "ok held=on");
    ASSERT_EQ(cmd("media on"), "ok running=on");
    // This descriptor serves connect, write and disable for the whole test.
    hal_fd = io().open("/dev/hal", O_RDWR);
    ASSERT_GE(hal_fd, 0);
  }
  void TearDown() override {
    for (int fd : fds_) io().close(fd);
    io().close(hal_fd);
    cmd("media off");
    cmd("clock hold off");
    // Every far end on channels 0 to 127 is cleared so line send settings do not carry over.
    for (int ch = 0; ch < 128; ++ch) media->set_far_end(ch, {});
  }
  platform::DeviceIo& io() { return platform::devices(); }
  std::string cmd(const std::string& line) { return SimBoard::instance().command(line); }
  void connect(int destination, int source) {
    uint8_t arg[8];
    be::put32(arg, uint32_t(destination));
    be::put32(arg + 4, uint32_t(source));
    ASSERT_EQ(io().ioctl(hal_fd, HalModel::kMuxConnect, arg), 0);
  }
  void write(int destination, uint8_t byte) {
    uint8_t arg[8];
    be::put32(arg, uint32_t(destination));
    // kMuxWrite makes the destination hear a constant byte rather than a routed source.
    be::put32(arg + 4, byte);
    ASSERT_EQ(io().ioctl(hal_fd, HalModel::kMuxWrite, arg), 0);
  }
  void disable(int destination) {
    uint8_t arg[4];
    be::put32(arg, uint32_t(destination));
    ASSERT_EQ(io().ioctl(hal_fd, HalModel::kMuxDisable, arg), 0);
  }
  // Finds " name=" so a match must follow a space. In "ok tone=1000 level=-10.0", "tone" starts at
  // from = at + 6 and runs to the next space, or to the end when none follows. A missing field
  // gives "".
  std::string field(const std::string& reply, const std::string& name) {
    const size_t at = reply.find(" " + name + "=");
    if (at == std::string::npos) return "";
    const size_t from = at + name.size() + 2;
    return reply.substr(from, reply.find(' ', from) - from);
  }
  // A session on the engine to 127.0.0.1:remote from local; its channel.
  int session(uint16_t remote, uint16_t local, uint16_t pt, uint32_t ssrc, uint16_t dynamic = 0,
              uint16_t factor = 0) {
    // Opened non-blocking and recorded for TearDown; -1 means the open or one of the ioctls
    // failed.
    int fd = io().open("/dev/rtp", O_RDONLY | O_NONBLOCK);
    if (fd < 0) return -1;
    fds_.push_back(fd);
    uint8_t r[68] = {};
    be::put32(r, 0x7F000001);
    be::put16(r + 4, remote);
    be::put16(r + 12, local);
    // With a dynamic type, both type fields carry it, and pt appears again at 44 and 56, each
    // followed by 8000 and 1.
    be::put16(r + 14, dynamic ? dynamic : pt);
    be::put16(r + 16, dynamic ? dynamic : pt);
    be::put16(r + 18, factor);
    be::put32(r + 24, ssrc);
    be::put32(r + 40, uint32_t(-1));
    if (dynamic) {
      be::put16(r + 44, pt);
      be::put32(r + 48, 8000);
      be::put32(r + 52, 1);
      be::put16(r + 56, pt);
      be::put32(r + 60, 8000);
      be::put32(r + 64, 1);
    }
    if (io().ioctl(fd, RtpModel::kBegin, r) < 0) return -1;
    uint8_t c[16];
    // Unlike the re-begin test, which puts an existing channel number here, this passes -1 in the
    // first three words. The engine writes the new channel back into the first word.
    be::put32(c, uint32_t(-1));
    be::put32(c + 4, uint32_t(-1));
    be::put32(c + 8, uint32_t(-1));
    be::put32(c + 12, 0);
    if (io().ioctl(fd, RtpModel::kAddChannel, c) < 0) return -1;
    return be::get32s(c);
  }

  test::Sandbox sandbox_{"var/log"};
  HalModel* hal = nullptr;
  MediaModel* media = nullptr;
  int hal_fd = -1;
  std::vector<int> fds_;
};

// A UDP socket on 127.0.0.1 with a port of its own.
struct Udp {
  Udp() {
    int bound = 0;
    // Binding port 0 lets the system pick a free port, which is read back into port.
    fd = BindLoopbackUdp(0, &bound);
    port = uint16_t(bound);
  }
  ~Udp() { ::close(fd); }
  std::vector<uint8_t> receive(int ms = 2000) {
    pollfd p{fd, POLLIN, 0};
    // Returns empty on timeout or error; ms = 0 only checks what has already arrived.
    if (::poll(&p, 1, ms) != 1) return {};
    std::vector<uint8_t> buf(4096);
    const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    buf.resize(n < 0 ? 0 : size_t(n));
    return buf;
  }
  void send_to(uint16_t to, const std::vector<uint8_t>& bytes) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(to);
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  int fd = -1;
  uint16_t port = 0;
};

// A port free on the loopback right now.
uint16_t FreePort() {
  // The probe closes on return, so the port is free only until something else binds it.
  Udp probe;
  return probe.port;
}

double ToneOf(const std::vector<uint8_t>& payload, bool ulaw) {
  std::vector<int16_t> samples;
  for (uint8_t b : payload) samples.push_back(ulaw ? g711::linear_from_ulaw(b) : g711::linear_from_alaw(b));
  const auto t = estimate_tone(samples);
  // With no tone found this returns 0 Hz, which fails every EXPECT_NEAR around 1000.
  return t ? t->hz : 0;
}

TEST_F(Media, AudioFollowsTheSwitchFromFarEndToFarEnd) {
  EXPECT_EQ(cmd("line send e1 0 5 tone 1000 -10"), "ok channel=5 sends=tone:1000Hz@-10dBm0");
  EXPECT_EQ(cmd("line send e1 0 6 constant 0x3c"), "ok channel=6 sends=constant:0x3c");
  connect(7, 5);          // e1 0/7 hears e1 0/5
  write(9, 0x2A);         // e1 0/9 hears a constant byte
  // E1 timeslots are switch channels T × 32 + S: e1 1/8 is 40 and e1 1/9 is 41. Channel 8200 sits
  // between 6 and 40.
  connect(8200, 6);       // a shared bus channel carries e1 0/6 ...
  connect(40, 8200);      // ... on to e1 1/8
  // 8201 hears only itself, so 41, fed from it, stays at the 0xFF idle fill.
  connect(8201, 8201);    // a loop of its own hears nothing
  connect(41, 8201);
  ASSERT_THAT(cmd("media tick 10"), StartsWith("ok ticks="));

  std::string heard = cmd("line receive e1 0 7");
  EXPECT_EQ(field(heard, "tone"), "1000") << heard;
  EXPECT_EQ(field(heard, "level"), "-10.0") << heard;
  EXPECT_EQ(field(cmd("line receive e1 0 9 4"), "last"), "2a2a2a2a");
  EXPECT_EQ(field(cmd("line receive e1 1 8 4"), "last"), "3c3c3c3c");
  EXPECT_EQ(field(cmd("line receive e1 1 9 2"), "last"), "ffff");
  heard = cmd("line receive e1 0 5 2");
  // Channel 5 is only a source; nothing routes to it, so it hears 0xFF and no tone.
  EXPECT_EQ(field(heard, "last"), "ffff") << "nothing is switched to the sender";
  EXPECT_EQ(field(heard, "tone"), "none");

  // The far end goes silent, the route goes away: the next 100 ms say so.
  EXPECT_EQ(cmd("line send e1 0 6 silence"), "ok channel=6 sends=silence");
  disable(7);
  cmd("media tick 10");
  EXPECT_EQ(field(cmd("line receive e1 0 7 2"), "last"), "ffff");
  EXPECT_EQ(field(cmd("line receive e1 0 7"), "tone"), "none");
  // A route that feeds silence yields A-law silence 0xD5; a removed route yields 0xFF.
  EXPECT_EQ(field(cmd("line receive e1 1 8 2"), "last"), "d5d5");

  // BRI timeslots are the switch channels line × 4 + timeslot.
  EXPECT_EQ(cmd("line send bri 1 2 constant 0x11"), "ok channel=6 sends=constant:0x11");
  cmd("media tick 1");
  EXPECT_EQ(field(cmd("line receive e1 1 8 1"), "last"), "11") << "channel 6 on through the bus";
}

TEST_F(Media, LineCommandsNameWhatIsWrong) {
  struct Case {
    const char* command;
    const char* complaint;
  };
  // Each bad command must begin with "error " and name its fault.
  for (const Case& c : std::vector<Case>{
           {"line send e1 0 32 silence", "bad timeslot"},
           {"line send e1 0 5", "usage: line send"},
           {"line send e1 0 5 tone 0", "bad HZ"},
           {"line send e1 0 5 tone 4000", "bad HZ"},
           {"line send e1 0 5 tone 1000 4", "bad DBM0"},
           {"line send e1 0 5 tone 1000 -61", "bad DBM0"},
           {"line send e1 0 5 constant 0x1", "bad byte"},
           {"line send e1 0 5 constant 12", "bad byte"},
           {"line send e1 0 5 constant 0xZZ", "bad byte"},
           {"line send e1 0 5 noise", "usage: line send"},
           {"line send bri 0 4 silence", "bri needs a timeslot 0..3"},
           {"line receive e1 0 5 801", "usage: line receive"},
           {"line receive e1 0 5 1 2", "usage: line receive"},
           {"media sideways", "usage: media"},
       }) {
    const std::string reply = cmd(c.command);
    EXPECT_THAT(reply, StartsWith("error ")) << c.command;
    EXPECT_THAT(reply, HasSubstr(c.complaint)) << c.command;
  }
  // The help text must list the line and media commands these tests use.
  EXPECT_THAT(cmd("help"), HasSubstr("; line send e1 T S|bri L TS tone HZ [DBM0]"));
  EXPECT_THAT(cmd("help"), HasSubstr("; line receive e1 T S|bri L TS [N]"));
  EXPECT_THAT(cmd("help"), HasSubstr("; media streams"));
}

TEST_F(Media, ASessionSendsItsChannelsAudioAsRtpEveryPacketTime) {
  Udp far;
  const uint16_t local = FreePort();
  // Payload type 8 with the default packet time.
  const int ch = session(far.port, local, 8, 0x11223344);
  ASSERT_GE(ch, 1024);
  cmd("line send e1 0 5 tone 1000 -10");
  connect(ch, 5);
  EXPECT_THAT(cmd("media streams"), HasSubstr(std::to_string(ch) + ": local=" + std::to_string(local) + " bind=ok"));

  // One 10 ms tick is half the default 20 ms packet, so nothing is sent yet.
  cmd("media tick 1");
  EXPECT_TRUE(far.receive(0).empty()) << "the default packet is 20 ms";
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  for (int packet = 0; packet < 5; ++packet) {
    // The first packet is due after one more tick, and each later one after two.
    cmd(packet == 0 ? "media tick 1" : "media tick 2");
    const auto bytes = far.receive();
    const auto v = parse_rtp(bytes);
    ASSERT_TRUE(v) << packet;
    EXPECT_EQ(v->header.payload_type, 8);
    EXPECT_EQ(v->header.ssrc, 0x11223344u);
    // Only the first packet carries the marker.
    EXPECT_EQ(v->header.marker, packet == 0);
    EXPECT_EQ(v->payload.size(), 160u);
    if (packet > 0) {
      EXPECT_EQ(v->header.sequence, uint16_t(sequence + 1));
      // Each 20 ms packet advances the timestamp by 160 samples and the sequence by one.
      EXPECT_EQ(v->header.timestamp, timestamp + 160);
    }
    sequence = v->header.sequence;
    timestamp = v->header.timestamp;
    EXPECT_NEAR(ToneOf(std::vector<uint8_t>(v->payload.begin(), v->payload.end()), false), 1000, 2);
  }
  EXPECT_THAT(cmd("media streams"), HasSubstr(" sent=5 "));
}

TEST_F(Media, EachCodecHasItsPayloadOnTheWire) {
  struct Case {
    const char* name;
    uint16_t pt, dynamic, factor;
    uint8_t wire_pt;
    size_t bytes;
    int ticks;
    bool ulaw;
  };
  // factor 3 gives 240 bytes after 3 ticks and factor 1 gives 80 bytes after 1 tick; with factor 0
  // the G.711 cases send 160 bytes after 2 ticks. Type 136 goes on the wire as 8, and a dynamic
  // type is sent as itself.
  for (const Case& c : std::vector<Case>{
           {"µ-law", 0, 0, 0, 0, 160, 2, true},
           {"A-law 30 ms", 8, 0, 3, 8, 240, 3, false},
           {"A-law of the MCC", 136, 0, 0, 8, 160, 2, false},
           {"µ-law as dynamic 101", 0, 101, 0, 101, 160, 2, true},
           {"G.729", 18, 0, 0, 18, 20, 2, false},
           {"G.723", 4, 0, 0, 4, 24, 3, false},
           {"G.722", 9, 0, 1, 9, 80, 1, false},
       }) {
    SCOPED_TRACE(c.name);
    Udp far;
    const int ch = session(far.port, FreePort(), c.pt, 7, c.dynamic, c.factor);
    ASSERT_GE(ch, 1024);
    cmd("line send e1 0 5 tone 1000 -10");
    connect(ch, 5);
    cmd("media tick " + std::to_string(c.ticks));
    const auto bytes = far.receive();
    const auto v = parse_rtp(bytes);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->header.payload_type, c.wire_pt);
    ASSERT_EQ(v->payload.size(), c.bytes);
    const std::vector<uint8_t> payload(v->payload.begin(), v->payload.end());
    // Only the G.711 types carry the tone; the other codecs send zero-filled frames of their size.
    if (c.pt == 0 || c.pt == 8 || c.pt == 136)
      EXPECT_NEAR(ToneOf(payload, c.ulaw), 1000, 2);
    else
      EXPECT_EQ(payload, std::vector<uint8_t>(c.bytes, 0)) << "zero-filled frames";
    // Closing the session's descriptor must remove its stream before the next case opens a new
    // one.
    io().close(fds_.back());
    fds_.pop_back();
    EXPECT_THAT(cmd("media streams"), StartsWith("ok count=0")) << "the stream goes with its session";
  }
}

TEST_F(Media, RtpArrivingOnTheLocalPortIsWhatTheChannelSendsIntoTheSwitch) {
  Udp far;
  const uint16_t local = FreePort();
  const int ch = session(far.port, local, 0, 99);  // µ-law
  ASSERT_GE(ch, 1024);
  connect(5, ch);
  // 20 ms of a µ-law tone, then a packet of another type and a runt.
  ToneGenerator g(800, -10);
  // 160 µ-law bytes make one 20 ms packet; five of them hold 100 ms, or 10 ticks of 80 bytes.
  std::vector<uint8_t> ulaw(160);
  for (auto& b : ulaw) b = g711::ulaw_from_linear(g.next());
  for (int n = 0; n < 5; ++n)
    far.send_to(local, build_rtp({.payload_type = 0, .sequence = uint16_t(n), .timestamp = uint32_t(160 * n),
                                  .ssrc = 5},
                                 ulaw));
  // A type-8 packet counts under other-pt and a 2-byte runt under bad, so all_read waits for
  // received=6 and bad=1.
  far.send_to(local, build_rtp({.payload_type = 8, .ssrc = 5}, ulaw));
  far.send_to(local, {0x80, 0});
  // Tick by tick until all seven have been read (loopback delivery is not
  // promised before sendto returns), then until the 100 ms are used up.
  auto all_read = [&] {
    const std::string streams = cmd("media streams");
    return field(streams, "received") == "6" && field(streams, "bad") == "1";
  };
  // The loop ends after 500 ticks at most. The short sleep gives loopback delivery time between
  // ticks.
  for (int ticks = 0; ticks < 500 && !all_read(); ++ticks) {
    cmd("media tick 1");
    if (!all_read()) ::usleep(1000);
  }
  const std::string streams = cmd("media streams");
  ASSERT_TRUE(all_read()) << streams;
  EXPECT_EQ(field(streams, "bad"), "1");
  EXPECT_EQ(field(streams, "other-pt"), "1");
  // The ticks spent waiting plus these 9 should use up the 10 ticks of received audio before the
  // receive check.
  cmd("media tick 9");
  const std::string heard = cmd("line receive e1 0 5 4");
  EXPECT_EQ(field(heard, "tone"), "800") << heard;
  std::string last;
  char two[3];
  for (size_t i = ulaw.size() - 4; i < ulaw.size(); ++i) {
    // The expected last bytes are the final four µ-law bytes converted to the A-law the bus
    // carries.
    std::snprintf(two, sizeof two, "%02x", g711::alaw_from_ulaw(ulaw[i]));
    last += two;
  }
  EXPECT_EQ(field(heard, "last"), last) << "µ-law on the wire, A-law on the bus";
  cmd("media tick 1");
  EXPECT_EQ(field(cmd("line receive e1 0 5 2"), "last"), "d5d5") << "nothing more arrived: silence";
}

TEST_F(Media, ASessionBegunAgainOnItsChannelKeepsTheStreamAndItsPort) {
  Udp far;
  const uint16_t local = FreePort();
  const int ch = session(far.port, local, 8, 1);
  ASSERT_GE(ch, 1024);
  // A codec change: a second session on the same channel while the first file stays open.
  int again = io().open("/dev/rtp", O_RDONLY);
  ASSERT_GE(again, 0);
  fds_.push_back(again);
  uint8_t r[68] = {};
  be::put32(r, 0x7F000001);
  be::put16(r + 4, far.port);
  be::put16(r + 12, local);
  // A second begin with type 0 on the same local port, standing in for a codec change.
  be::put16(r + 14, 0);
  be::put16(r + 16, 0);
  be::put32(r + 24, 1);
  ASSERT_EQ(io().ioctl(again, RtpModel::kBegin, r), 0);
  uint8_t c[16];
  // Passing the existing channel number, rather than -1, puts this session on the same channel.
  be::put32(c, uint32_t(ch));
  ASSERT_EQ(io().ioctl(again, RtpModel::kAddChannel, c), 0);
  // count=1 shows both sessions share one stream and its bound port.
  EXPECT_THAT(cmd("media streams"), StartsWith("ok count=1; " + std::to_string(ch) + ": local=" +
                                               std::to_string(local) + " bind=ok"));
  cmd("media tick 2");
  auto v = parse_rtp(far.receive());
  ASSERT_TRUE(v);
  EXPECT_EQ(v->header.payload_type, 0) << "the newer session speaks";
  // The newer one goes first: the older carries on with its own record.
  io().close(again);
  fds_.pop_back();
  cmd("media tick 2");
  v = parse_rtp(far.receive());
  ASSERT_TRUE(v);
  EXPECT_EQ(v->header.payload_type, 8);
  EXPECT_THAT(cmd("media streams"), HasSubstr(" bind=ok"));
}

TEST_F(Media, APortInUseLeavesTheSessionMuteAndSaysWhy) {
  Udp taken;
  // The local port equals a port already bound, so the bind fails but the session still gets a
  // channel.
  const int ch = session(taken.port, taken.port, 8, 1);
  ASSERT_GE(ch, 1024) << "the engine still gives the channel";
  EXPECT_THAT(cmd("media streams"), HasSubstr(" bind=Address-already-in-use "));
  cmd("media tick 4");
  EXPECT_THAT(cmd("media streams"), HasSubstr(" sent=0 "));
}

TEST_F(Media, HeldClockTicksOnlyWhenAdvancedAndMediaOffClosesTheStreams) {
  Udp far;
  const int ch = session(far.port, FreePort(), 8, 1);
  ASSERT_GE(ch, 1024);
  const uint64_t before = media->ticks();
  ::usleep(30000);
  EXPECT_EQ(media->ticks(), before) << "the thread stays still while the clock is held";
  // 25 ms is two 10 ms ticks with 5 ms left over; 5 ms more makes 30 ms, the third tick.
  cmd("clock advance 25");
  EXPECT_EQ(media->ticks(), before + 2);
  cmd("clock advance 5");
  EXPECT_EQ(media->ticks(), before + 3) << "the remainder is kept";
  // By the third tick the 20 ms packet has been sent.
  EXPECT_FALSE(far.receive(0).empty());
  EXPECT_EQ(cmd("media off"), "ok running=off");
  EXPECT_THAT(cmd("media"), StartsWith("ok running=off "));
  EXPECT_THAT(cmd("media streams"), StartsWith("ok count=0"));
  cmd("clock advance 100");
  // Clock time that passes while media is off produces no ticks.
  EXPECT_EQ(media->ticks(), before + 3) << "no media while off";
  EXPECT_EQ(cmd("media on"), "ok running=on");
  EXPECT_THAT(cmd("media streams"), StartsWith("ok count=1; " + std::to_string(ch) + ":")) << "the session is back";
}

TEST_F(Media, RealTimeMediaTicksOnItsOwnWhenTheClockRuns) {
  Udp far;
  const int ch = session(far.port, FreePort(), 8, 1);
  ASSERT_GE(ch, 1024);
  // With the clock released, the media thread ticks on its own.
  cmd("clock hold off");
  // Bounded wait for the thread's packets, not a timing assumption.
  EXPECT_FALSE(far.receive(5000).empty());
  EXPECT_FALSE(far.receive(5000).empty());
  // The clock is held again so TearDown's "clock hold off" runs against the same state as in the
  // other tests.
  cmd("clock hold on");
}

// A thread kept from the board for a while (here: the test holds the
// board's lock) sends every tick that fell due meanwhile, in bursts, so RTP
// timestamps keep counting wall-clock time; `media status` counts it.
TEST_F(Media, RealTimeMediaCatchesUpWhatFellDueWhileTheThreadWasKeptWaiting) {
  Udp far;
  const int ch = session(far.port, FreePort(), 8, 7);
  ASSERT_GE(ch, 1024);
  cmd("clock hold off");
  ASSERT_FALSE(far.receive(5000).empty()) << "the thread runs";
  const std::string before = cmd("media status");
  EXPECT_EQ(field(before, "skipped"), "0");
  const uint64_t late_before = std::stoull(field(before, "late"));

  uint64_t ticks_before = 0;
  std::chrono::milliseconds stalled{};
  {
    // Holding the board's lock keeps the media thread from ticking for the 300 ms sleep.
    auto held = SimBoard::instance().lock();
    ticks_before = media->ticks();
    const auto from = std::chrono::steady_clock::now();
    ::usleep(300000);
    stalled = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from);
    EXPECT_EQ(media->ticks(), ticks_before) << "nothing ticks while the lock is held";
  }
  // At 10 ms per tick, a stall of 300 ms or more makes at least 30 ticks due.
  const uint64_t due = uint64_t(stalled.count()) / 10;  // at least this many fell due
  ASSERT_GE(due, 30u);
  // Bounded wait for the thread to have caught up.
  std::string status;
  // Polls for up to about 10 s until the tick count has caught up.
  for (int i = 0; i < 1000; ++i) {
    status = cmd("media status");
    if (std::stoull(field(status, "ticks")) >= ticks_before + due) break;
    ::usleep(10000);
  }
  EXPECT_GE(std::stoull(field(status, "ticks")), ticks_before + due) << status;
  // Allows one tick less than due in the late count.
  EXPECT_GE(std::stoull(field(status, "late")), late_before + due - 1) << "sent late, not dropped: " << status;
  EXPECT_GE(std::stoull(field(status, "catch-ups")), 1u) << status;
  EXPECT_EQ(field(status, "skipped"), "0") << status;
  cmd("clock hold on");

  // Every packet time is on the wire: timestamps move 160 per packet, no gap.
  std::optional<uint32_t> last_ts;
  std::optional<uint16_t> last_seq;
  size_t packets = 0;
  // receive(0) drains the packets already queued without waiting; the uint16_t cast lets the
  // sequence wrap.
  for (std::vector<uint8_t> d = far.receive(0); !d.empty(); d = far.receive(0)) {
    const auto rtp = parse_rtp(d);
    ASSERT_TRUE(rtp);
    if (last_seq) {
      EXPECT_EQ(uint16_t(rtp->header.sequence - *last_seq), 1u);
      EXPECT_EQ(rtp->header.timestamp - *last_ts, 160u) << "20 ms of 8 kHz per packet";
    }
    last_seq = rtp->header.sequence;
    last_ts = rtp->header.timestamp;
    ++packets;
  }
  // Two ticks per packet means at least due / 2 packets cover the stall.
  EXPECT_GE(packets, due / 2) << "a packet per 20 ms of the stall";
}

}  // namespace media_test
