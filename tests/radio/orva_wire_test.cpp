// ORVA signalling on the wire: the gateway control on the simulated board's
// RTP and header-extension engines, with peers on UDP sockets of the
// loopback that send and receive real RTP packets. Records travel in the
// packets' header extension (profile 0x1337); the bytes are checked at the
// peer, by hand and by tshark.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/loop/multiplexer.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/device_io.h"
#include "platform/sim/board/board.h"
#include "platform/sim/media/rtp.h"
#include "platform/sim/media/rtp_ext.h"
#include "radio/control/orva_radio_control.h"
#include "radio/formats/sig_proto.h"
#include "tests/core/loop_fixture.h"
#include "tests/loopback_udp.h"
#include "tests/pcap_file.h"
#include "tests/platform/sandbox.h"

using ::testing::HasSubstr;
using platform::sim::RtpExtModel;
using platform::sim::RtpModel;
using platform::sim::SimBoard;
using RTPSignalling::OrvaRadioGWControl;
namespace be = platform::be;

namespace orva_wire_test {

// Peers bind to distinct loopback addresses, so the engine can tell them apart by source address
// alone.
constexpr uint32_t kPeerA = 0x7F000002;  // 127.0.0.2
constexpr uint32_t kPeerB = 0x7F000003;
// Written into the session at kBegin; every packet the gateway sends must carry this SSRC.
constexpr uint32_t kGatewaySsrc = 0x5EED0001;

using Bytes = std::vector<uint8_t>;

struct Peer {
  // Port 0 lets the kernel choose a free port, and the chosen one is kept in port for the other
  // side to address.
  explicit Peer(uint32_t address) {
    int bound = 0;
    fd = BindLoopbackUdp(0, &bound, address);
    port = uint16_t(bound);
  }
  ~Peer() { ::close(fd); }
  // One RTP packet of A-law audio, with a header extension when a profile is given.
  void send(uint16_t to, uint32_t ssrc, std::optional<uint16_t> profile, const Bytes& record, size_t audio = 160,
            std::optional<uint16_t> claimed_words = std::nullopt) {
    // The first byte is 0x80 (RTP version 2) or 0x90 when the extension bit is also set. Payload
    // type is 8, the sequence is big-endian, and the timestamp stays zero.
    Bytes p{uint8_t(profile ? 0x90 : 0x80), 8, uint8_t(sequence >> 8), uint8_t(sequence), 0, 0, 0, 0};
    ++sequence;
    // SSRC in network order, most significant octet first; no CSRCs follow.
    for (int i = 3; i >= 0; --i) p.push_back(uint8_t(ssrc >> (8 * i)));
    if (profile) {
      // The record is rounded up to whole 32-bit words: a 5-byte record gives 2 words and 3 zero
      // bytes of padding.
      const size_t words = (record.size() + 3) / 4;
      // claimed_words replaces the true length so a test can declare an extension longer than the
      // packet.
      const uint16_t length = claimed_words ? *claimed_words : uint16_t(words);
      p.insert(p.end(), {uint8_t(*profile >> 8), uint8_t(*profile), uint8_t(length >> 8), uint8_t(length)});
      p.insert(p.end(), record.begin(), record.end());
      p.resize(p.size() + (4 * words - record.size()), 0);
    }
    // The audio payload always follows the extension, so its offset depends on the extension
    // length.
    p.resize(p.size() + audio, 0xD5);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(to);
    // ASSERT in a void member only ends this call, not the test, so callers keep running after a
    // failed send.
    ASSERT_EQ(::sendto(fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a), ssize_t(p.size()));
  }
  // Datagrams waiting, oldest first.
  std::vector<Bytes> drain() {
    std::vector<Bytes> out;
    Bytes buf(4096);
    for (;;) {
      // MSG_DONTWAIT makes recv fail once the queue is empty, which ends the loop; datagrams above
      // 4096 bytes would be cut.
      const ssize_t n = ::recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
      if (n < 0) return out;
      out.emplace_back(buf.begin(), buf.begin() + n);
    }
  }
  int fd = -1;
  uint16_t port = 0;
  uint16_t sequence = 1;
};

Bytes pack(const sig_proto& p) {
  Bytes out(1024);
  // The buffer is cut to the byte count sig_proto_pack returns.
  out.resize(size_t(sig_proto_pack(&p, out.data(), out.size())));
  return out;
}

sig_proto ptt(int priority) {
  sig_proto p;
  sig_proto_init(&p);
  // Of the base fields, priority is the only one the tests vary; the rest are passed as given.
  p.type = GW_FLAG_PTT;
  sig_proto_set_base(&p, priority, -1, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  return p;
}

// Builds the controller's WM_TRANS command with the same address and SSRC in both the session
// address and the transaction, so filtering and the sent record agree.
TERM::RadioModifier take(const std::string& ip, int prio, bool on, unsigned ssrc) {
  TERM::RadioModifier m;
  m.get_orva().get_addr().get_session_addr() = ip;
  m.get_orva().get_addr().get_session_ssrc() = ssrc;
  auto& t = m.get_orva().get_params().get_wm_trans();
  t.get_flags().set_prio(prio);
  t.get_flags().set_ptt(on);
  t.get_ip() = ip;
  t.get_ssrc() = ssrc;
  return m;
}

// The header extension of an RTP packet: profile and the words after the length.
struct Extension {
  uint16_t profile;
  Bytes data;
};
std::optional<Extension> ExtensionOf(const Bytes& packet) {
  // Sixteen bytes cover the 12-byte fixed header plus the 4-byte extension header; packets without
  // the extension bit have nothing to return.
  if (packet.size() < 16 || !(packet[0] & 0x10)) return std::nullopt;
  // Offsets 12 and 14 assume no CSRCs; the length field counts 32-bit words, so 3 means the 12
  // bytes at offsets 16 to 27.
  const size_t length = 4 * be::get16(packet.data() + 14);
  // A declared length past the end of the packet yields nothing rather than a short read.
  if (16 + length > packet.size()) return std::nullopt;
  return Extension{be::get16(packet.data() + 12), Bytes(packet.begin() + 16, packet.begin() + 16 + ptrdiff_t(length))};
}

class Reports : public RTPSignalling::IRadioControlNotify {
 public:
  // Requests are only collected, so tests can count them and inspect their order after the loop
  // runs.
  void RadioControlNotify(const TERM::RtpRadioRequest& request) override { requests.push_back(request); }
  void RadioControlNotify(int) override {}
  std::vector<TERM::RtpRadioRequest> requests;
};

class OrvaWire : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.ready());
    platform::use_simulated_board();
    SimBoard::instance().model_as<RtpExtModel>("rtpext")->reset();
    SimBoard::instance().model_as<RtpModel>("rtp")->reset();
    // The clock is held so that only advance_clock and media ticks move time, which keeps timers
    // from firing on their own.
    ASSERT_EQ(cmd("clock hold on"), "ok held=on");
    ASSERT_EQ(cmd("media on"), "ok running=on");
    {
      // The probe socket only finds a free loopback port; it is closed again at the end of the
      // block so the RTP session can use local_.
      Peer probe(INADDR_LOOPBACK);
      local_ = probe.port;
    }
    rtp_ = io().open("/dev/rtp", O_RDWR | O_NONBLOCK);
    ASSERT_GE(rtp_, 0);
    // The kBegin argument is filled big-endian: peer A and its port, the loopback address and
    // local_ as the local end, the gateway SSRC, and all-ones at offset 40.
    uint8_t begin[68] = {};
    be::put32(begin, kPeerA);
    be::put16(begin + 4, a.port);
    be::put32(begin + 8, INADDR_LOOPBACK);
    be::put16(begin + 12, local_);
    be::put16(begin + 14, 8);
    be::put16(begin + 16, 8);
    be::put32(begin + 24, kGatewaySsrc);
    be::put32(begin + 40, uint32_t(-1));
    ASSERT_EQ(io().ioctl(rtp_, RtpModel::kBegin, begin), 0);
    uint8_t add[16];
    be::put32(add, uint32_t(-1));
    ASSERT_EQ(io().ioctl(rtp_, RtpModel::kAddChannel, add), 0);

    rtp_ext_attach_session_params attach;
    attach.fd_rtp = rtp_;
    attach.pid_rtp = ::getpid();
    rtp_ext_init_params init;
    init.etype = RtpExt::kProfileOrva;
    // The control attaches to the already open RTP descriptor and this process, so rtp_ must be
    // open and begun before this line.
    control = std::make_unique<OrvaRadioGWControl>(9, attach, init);
    ASSERT_TRUE(control->started());
    control->SetNotify(&reports);
    keep_alive_.Watch();
    keep_alive_.MakeReadable();
  }
  void TearDown() override {
    // The control goes first, while the descriptor it was attached to is still open.
    control.reset();
    io().close(rtp_);
    cmd("media off");
    cmd("clock hold off");
  }
  platform::DeviceIo& io() { return platform::devices(); }
  std::string cmd(const std::string& line) { return SimBoard::instance().command(line); }
  std::string field(const std::string& reply, const std::string& name) {
    const size_t at = reply.find(" " + name + "=");
    if (at == std::string::npos) return "";
    // For the reply "ok received=12 queued=3" and the name "received", at points to the space,
    // from = at + 10, and the result is "12"; a missing name gives "", on which std::stoull
    // throws.
    const size_t from = at + name.size() + 2;
    return reply.substr(from, reply.find(' ', from) - from);
  }
  // Media ticks and loop passes until done() holds (loopback delivery is
  // not promised before sendto returns); false when it never did.
  bool until(const std::function<bool()>& done) {
    // At most 500 rounds of one media tick, one loop pass and a 1 ms sleep, so a condition that
    // never holds fails after roughly half a second.
    for (int n = 0; n < 500; ++n) {
      cmd("media tick 1");
      multiplexer.pass();
      if (done()) return true;
      ::usleep(1000);
    }
    return false;
  }
  // The next packet at the peer that carries a header extension.
  std::optional<Bytes> extended_packet(Peer& peer) {
    std::optional<Bytes> found;
    until([&] {
      // Every drained datagram is consumed, so packets without the extension, and those after the
      // first extended one, are gone for later calls.
      for (Bytes& p : peer.drain()) {
        if (!found && (p[0] & 0x10)) found = std::move(p);
      }
      return found.has_value();
    });
    return found;
  }
  // received counts the packets the engine read as RTP; queued counts the audio waiting for the
  // channel. Both come from the same status line.
  uint64_t received() { return std::stoull(field(cmd("media streams"), "received")); }
  uint64_t queued() { return std::stoull(field(cmd("media streams"), "queued")); }

  test::Sandbox sandbox_{"var/log"};
  TestPipe keep_alive_{"keep-alive"};
  Peer a{kPeerA};
  Peer b{kPeerB};
  uint16_t local_ = 0;
  int rtp_ = -1;
  Reports reports;
  std::unique_ptr<OrvaRadioGWControl> control;
};

TEST_F(OrvaWire, PeersPttRecordReachesTheControllerAsTheTranslatedRequest) {
  a.send(local_, 0xA0A0A0A0, RtpExt::kProfileOrva, pack(ptt(4)));
  ASSERT_TRUE(until([&] { return !reports.requests.empty(); }));
  ASSERT_EQ(reports.requests.size(), 1u);
  const TERM::OrvaRadioModifier& m = reports.requests[0].get_request().get_orva();
  EXPECT_EQ(std::string(m.get_addr().get_session_addr()), "127.0.0.2");
  EXPECT_EQ(m.get_addr().get_session_ssrc().getValue(), 0xA0A0A0A0u);
  ASSERT_TRUE(m.get_params().is_gw_set_ptt());
  EXPECT_EQ(m.get_params().get_gw_set_ptt().get_flags().get_prio().getValue(), 4);
  EXPECT_TRUE(m.get_params().get_gw_set_ptt().get_flags().get_ptt());
}

TEST_F(OrvaWire, ExtensionsThatAreNotOrvaRecordsReachNoOne) {
  const uint64_t before = received();
  // Each of the first four is malformed or foreign in one way, and none may produce a request.
  a.send(local_, 1, RtpExt::kProfileED137, pack(ptt(4)));                     // the other profile
  // No audio, and a claimed length of 300 words, far past the datagram.
  a.send(local_, 1, RtpExt::kProfileOrva, pack(ptt(4)), 0, uint16_t(300));  // length past the packet
  a.send(local_, 1, RtpExt::kProfileOrva, {0x55, 0, 0, 0});                  // unknown type
  a.send(local_, 1, RtpExt::kProfileOrva, {0x09, 0x04, 0, 0, 200, 'x', 0, 0});  // caller-id past the record
  // Waiting for this last, valid packet makes sure the earlier four were already handled, assuming
  // they are handled in order.
  b.send(local_, 2, RtpExt::kProfileOrva, pack(ptt(6)));                      // a good one, last
  ASSERT_TRUE(until([&] { return !reports.requests.empty(); }));
  EXPECT_EQ(received(), before + 4) << "the overrunning packet is not RTP the engine reads";
  ASSERT_EQ(reports.requests.size(), 1u);
  EXPECT_EQ(std::string(reports.requests[0].get_request().get_orva().get_addr().get_session_addr()), "127.0.0.3");
}

TEST_F(OrvaWire, RadioStateGoesOutAsAnOrvaRecordInTheHeaderExtension) {
  ASSERT_TRUE(control->SendASNToChan(take("127.0.0.2", 5, true, 0x77)));
  const std::optional<Bytes> packet = extended_packet(a);
  ASSERT_TRUE(packet);
  const Bytes& p = *packet;
  EXPECT_EQ(p[0], 0x90) << "version 2 with the extension bit";
  EXPECT_EQ(be::get32(p.data() + 8), kGatewaySsrc);
  const auto ext = ExtensionOf(p);
  ASSERT_TRUE(ext);
  EXPECT_EQ(ext->profile, 0x1337);
  // WM_TRANS, priority 5 with PTT, 127.0.0.2 least significant octet first, SSRC 0x77.
  EXPECT_EQ(ext->data, (Bytes{0x82, 0x54, 0x00, 0x00, 0x02, 0x00, 0x00, 0x7F, 0x00, 0x00, 0x00, 0x77}));
  // 12-byte RTP header, 4-byte extension header, 3 words of record, then the 160 bytes of audio
  // from the gateway's session.
  EXPECT_EQ(p.size(), 12u + 4 + 12 + 160) << "the audio follows the extension";

  const std::string path = ::testing::TempDir() + "/orva-" + std::to_string(::getpid()) + ".pcap";
  const size_t total = 20 + 8 + p.size();
  Bytes record = {0x45, 0, uint8_t(total >> 8), uint8_t(total), 0, 0, 0, 0, 64, 17, 0, 0, 127, 0, 0, 1, 127, 0, 0, 2,
                  uint8_t(local_ >> 8), uint8_t(local_), uint8_t(a.port >> 8), uint8_t(a.port),
                  uint8_t((8 + p.size()) >> 8), uint8_t(8 + p.size()), 0, 0};
  record.insert(record.end(), p.begin(), p.end());
  test_pcap::Write(path, 101 /* raw IPv4 */, {record});
  // The port of peer A is decoded as RTP; the fields are joined by ';' and the extension words by
  // ','.
  std::string text = test_pcap::CommandOutput("tshark -r " + path + " -d udp.port==" + std::to_string(a.port) +
                                              ",rtp -T fields -E separator=';' -E aggregator=, -e rtp.ext "
                                              "-e rtp.ext.profile -e rtp.ext.len -e rtp.hdr_ext -e rtp.p_type 2>/dev/null");
  std::filesystem::remove(path);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // A missing or failing tshark prints nothing, which skips the test instead of failing it.
  if (text.empty()) GTEST_SKIP() << "tshark gave nothing";
  EXPECT_EQ(text, "1;0x1337;3;0x82540000,0x0200007f,0x00000077;8");
}

TEST_F(OrvaWire, PttArbitrationBetweenTwoPeersAndTheFilterFollowsTheWinner) {
  // The controller gives the radio to peer A at priority 5.
  ASSERT_TRUE(control->SendASNToChan(take("127.0.0.2", 5, true, 0xA)));
  EXPECT_THAT(cmd("rtpext sessions"), HasSubstr("filter=127.0.0.2,"));

  // B's audio does not reach the channel; A's does.
  uint64_t base = received();
  const uint64_t held = queued();
  b.send(local_, 0xB, std::nullopt, {});
  ASSERT_TRUE(until([&] { return received() == base + 1; }));
  EXPECT_EQ(queued(), held) << "audio of the peer without the radio is dropped";
  a.send(local_, 0xA, std::nullopt, {});
  ASSERT_TRUE(until([&] { return received() == base + 2; }));
  EXPECT_GT(queued(), held);

  // B presses at a lower priority: not reported; at a higher one: reported.
  b.send(local_, 0xB, RtpExt::kProfileOrva, pack(ptt(7)));
  ASSERT_TRUE(until([&] { return received() == base + 3; }));
  EXPECT_TRUE(reports.requests.empty());
  b.send(local_, 0xB, RtpExt::kProfileOrva, pack(ptt(3)));
  ASSERT_TRUE(until([&] { return !reports.requests.empty(); }));
  ASSERT_EQ(reports.requests.size(), 1u);
  EXPECT_EQ(std::string(reports.requests[0].get_request().get_orva().get_addr().get_session_addr()), "127.0.0.3");

  // The controller gives B the radio: the filter follows.
  ASSERT_TRUE(control->SendASNToChan(take("127.0.0.3", 3, true, 0xB)));
  EXPECT_THAT(cmd("rtpext sessions"), HasSubstr("filter=127.0.0.3,"));
  base = received();
  // Fifty ticks let the queue settle, so the later comparison is against a steady count.
  cmd("media tick 50");  // let the queue empty into the switch or stay as it is
  const uint64_t before = queued();
  a.send(local_, 0xA, std::nullopt, {});
  ASSERT_TRUE(until([&] { return received() == base + 1; }));
  // LE rather than EQ, because the queue may still drain into the switch while waiting.
  EXPECT_LE(queued(), before) << "A's audio is dropped now";
  // A's push-to-talk at its old priority is no longer reported.
  reports.requests.clear();
  a.send(local_, 0xA, RtpExt::kProfileOrva, pack(ptt(5)));
  ASSERT_TRUE(until([&] { return received() == base + 2; }));
  EXPECT_TRUE(reports.requests.empty());

  // Releasing push-to-talk opens the channel to everyone again.
  ASSERT_TRUE(control->SendASNToChan(take("127.0.0.3", 3, false, 0xB)));
  EXPECT_THAT(cmd("rtpext sessions"), HasSubstr("filter=off,"));
}

TEST_F(OrvaWire, StatusTimerRecordsGoOutOnePerPacket) {
  // The clock is held, so the timer only fires after the explicit advance and a loop pass.
  control->SetTimerEnable(true);
  platform::advance_clock(1000);
  multiplexer.pass();
  std::vector<uint8_t> types;
  ASSERT_TRUE(until([&] {
    for (const Bytes& p : a.drain())
      if (const auto ext = ExtensionOf(p)) types.push_back(ext->data.at(0));
    return types.size() >= 3;
  }));
  // Three status records, each in its own packet, in this order.
  EXPECT_EQ(types, (std::vector<uint8_t>{WM_FLAG, WM_CHAN, WM_SELECT_RC_CHAN}));
}

}  // namespace orva_wire_test
