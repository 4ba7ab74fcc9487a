// The simulated header-extension engine: set-up and attach (resolved against
// the RTP engine's files), refusals, packet info in step with the records
// read, writes only once attached, board injection and its errors, and on
// the wire the ED-137 profile and keep-alive packets.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <tuple>
#include <vector>

#include "platform/byte_order.h"
#include "platform/device_io.h"
#include "platform/sim/board/board.h"
#include "platform/sim/media/rtp.h"
#include "platform/sim/media/rtp_ext.h"
#include "tests/loopback_udp.h"
#include "tests/platform/sandbox.h"

using ::testing::HasSubstr;
using platform::sim::RtpExtModel;
using platform::sim::RtpModel;
using platform::sim::SimBoard;
namespace be = platform::be;

namespace rtp_ext_board_test {

// Fixture for the header-extension tests. Attach looks up files of the RTP engine, so both models
// are reset. TearDown also turns media and the held clock off, because some tests turn them on and
// the board outlives each test.
class RtpExtBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.ready());
    platform::use_simulated_board();
    ext = SimBoard::instance().model_as<RtpExtModel>("rtpext");
    ASSERT_NE(ext, nullptr);
    ext->reset();
    SimBoard::instance().model_as<RtpModel>("rtp")->reset();
  }
  void TearDown() override {
    for (int fd : fds_) io().close(fd);
    cmd("media off");
    cmd("clock hold off");
  }
  platform::DeviceIo& io() { return platform::devices(); }
  std::string cmd(const std::string& line) { return SimBoard::instance().command(line); }
  // Records a successful descriptor for TearDown and returns the value it was given, including -1.
  int keep(int fd) {
    if (fd >= 0) fds_.push_back(fd);
    return fd;
  }
  // An RTP session to 127.0.0.1:remote from local, holding a channel.
  int rtp_session(uint16_t remote = 4000, uint16_t local = 0) {
    const int fd = keep(io().open("/dev/rtp", O_RDWR | O_NONBLOCK));
    uint8_t r[68] = {};
    be::put32(r, 0x7F000001);
    be::put16(r + 4, remote);
    be::put32(r + 8, 0x7F000001);
    be::put16(r + 12, local);
    be::put16(r + 14, 8);
    be::put16(r + 16, 8);
    be::put32(r + 24, 0x1234);
    be::put32(r + 40, uint32_t(-1));
    EXPECT_EQ(io().ioctl(fd, RtpModel::kBegin, r), 0);
    uint8_t c[16];
    be::put32(c, uint32_t(-1));
    EXPECT_EQ(io().ioctl(fd, RtpModel::kAddChannel, c), 0);
    return fd;
  }
  // Builds the 20-byte set-up record: the 16-bit profile at 0, then keep-alive, payload type,
  // packets and sigtime words at 4, 8, 12 and 16.
  int init(int fd, uint16_t profile, uint32_t ka = 0, uint32_t pt = 0, uint32_t packets = 0, uint32_t sigtime = 0) {
    uint8_t r[20] = {};
    be::put16(r, profile);
    be::put32(r + 4, ka);
    be::put32(r + 8, pt);
    be::put32(r + 12, packets);
    be::put32(r + 16, sigtime);
    return io().ioctl(fd, RtpExtModel::kInit, r);
  }
  // Word 0 is the RTP descriptor number and word 4 is the process that owns it. The ED-137 test
  // passes -1 as the process and the attach still succeeds.
  int attach(int fd, int32_t rtp, int32_t pid) {
    uint8_t r[8];
    be::put32(r, uint32_t(rtp));
    be::put32(r + 4, uint32_t(pid));
    return io().ioctl(fd, RtpExtModel::kAttach, r);
  }
  // Defaults to profile 0x1337, which sessions lists as profile=1337.
  int open_attached(int rtp, uint16_t profile = 0x1337) {
    const int fd = keep(io().open("/dev/rtp_ext", O_RDWR | O_NONBLOCK));
    EXPECT_EQ(init(fd, profile), 0);
    EXPECT_EQ(attach(fd, rtp, ::getpid()), 0);
    return fd;
  }

  test::Sandbox sandbox_{"var/log"};
  RtpExtModel* ext = nullptr;
  std::vector<int> fds_;
};

TEST_F(RtpExtBoard, AttachIsResolvedAgainstTheRtpEnginesFiles) {
  const int rtp = rtp_session();
  const int fd = keep(io().open("/dev/rtp_ext", O_RDWR));
  ASSERT_GE(fd, 0);
  // The checks run in a set order. Attach before set-up fails with EINVAL, a descriptor that is
  // not an RTP file fails with EBADF, and an unknown process fails with ESRCH.
  EXPECT_EQ(attach(fd, rtp, -1), -1) << "not set up yet";
  EXPECT_EQ(errno, EINVAL);
  ASSERT_EQ(init(fd, 0x1337), 0);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  EXPECT_EQ(attach(fd, pipe_fds[0], -1), -1) << "not an RTP engine file";
  EXPECT_EQ(errno, EBADF);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  EXPECT_EQ(attach(fd, rtp, ::getpid() + 100000), -1) << "another process's descriptor";
  EXPECT_EQ(errno, ESRCH);
  const uint8_t record[4] = {0x81, 0, 0, 0};
  // Writes are refused with ENOTCONN until the file is attached.
  EXPECT_EQ(io().write(fd, record, 4), -1);
  EXPECT_EQ(errno, ENOTCONN);

  ASSERT_EQ(attach(fd, rtp, ::getpid()), 0);
  EXPECT_EQ(attach(fd, rtp, ::getpid()), -1) << "attached already";
  EXPECT_EQ(io().write(fd, record, 4), 4);
  // The 4-byte record written is listed by show as WM_FLAG prio=0.
  EXPECT_THAT(cmd("rtpext show"), HasSubstr(": WM_FLAG prio=0 "));
  EXPECT_THAT(cmd("rtpext sessions"), HasSubstr(":profile=1337,rtp="));
  EXPECT_EQ(io().ioctl(fd, RtpExtModel::kDetach, uintptr_t(0)), 0);
  // A second detach fails because nothing is attached any more, and sessions then shows rtp=-.
  EXPECT_EQ(io().ioctl(fd, RtpExtModel::kDetach, uintptr_t(0)), -1);
  EXPECT_THAT(cmd("rtpext sessions"), HasSubstr(",rtp=-,"));
}

TEST_F(RtpExtBoard, PacketInfoNamesTheSenderOfTheNextRecord) {
  const int fd = open_attached(rtp_session());
  uint8_t info[12];
  // Packet info describes the record at the head of the queue, so an empty queue gives EAGAIN.
  EXPECT_EQ(io().ioctl(fd, RtpExtModel::kPacketInfo, info), -1);
  EXPECT_EQ(errno, EAGAIN);
  ASSERT_EQ(cmd("rtpext inject 7 10.0.0.1 0300000A"), "ok readers=1");
  ASSERT_EQ(cmd("rtpext inject 8 10.0.0.2 0400000B"), "ok readers=1");
  uint8_t buf[64];
  for (auto [ssrc, addr, last] : {std::tuple{7u, 0x0A000001u, 0x0Au}, std::tuple{8u, 0x0A000002u, 0x0Bu}}) {
    // Info is taken before each read, so it always names the record that the following read
    // returns, in the order the records were injected.
    ASSERT_EQ(io().ioctl(fd, RtpExtModel::kPacketInfo, info), 0);
    EXPECT_EQ(be::get32(info), ssrc);
    EXPECT_EQ(be::get32(info + 4), addr);
    ASSERT_EQ(io().read(fd, buf, sizeof buf), 4);
    EXPECT_EQ(buf[3], last);
  }
  // Both records have been read, so the queue is empty again.
  EXPECT_LT(io().read(fd, buf, sizeof buf), 0);
}

TEST_F(RtpExtBoard, CommandsNameWhatIsWrong) {
  struct Case {
    const char* line;
    const char* reply;
  };
  // HEX must hold whole bytes, 1 to 1024 of them, so a single digit is rejected. An address needs
  // four dotted parts of at most 255. A valid injection with no attached file is still accepted,
  // with readers=0.
  for (Case c : {Case{"rtpext inject x 1.2.3.4 00", "error bad SSRC"},
                 Case{"rtpext inject 1 1.2.3 00", "error bad ADDRESS"},
                 Case{"rtpext inject 1 1.2.3.400 00", "error bad ADDRESS"},
                 Case{"rtpext inject 1 1.2.3.4 0", "error bad HEX (1..1024 bytes)"},
                 Case{"rtpext inject 1 1.2.3.4 zz", "error bad HEX (1..1024 bytes)"},
                 Case{"rtpext inject 1 1.2.3.4 00", "ok readers=0"},
                 Case{"rtpext refuse nothing", "error no such request \"nothing\""},
                 Case{"rtpext", "error usage: rtpext"}}) {
    SCOPED_TRACE(c.line);
    EXPECT_THAT(cmd(c.line), testing::StartsWith(c.reply));
  }
}

TEST_F(RtpExtBoard, RefusalsAndAbsence) {
  ASSERT_EQ(cmd("rtpext absent on"), "ok");
  EXPECT_EQ(io().open("/dev/rtp_ext", O_RDWR), -1);
  EXPECT_EQ(errno, ENODEV);
  ASSERT_EQ(cmd("rtpext absent off"), "ok");
  const int fd = keep(io().open("/dev/rtp_ext", O_RDWR));
  // Each refusal makes the next request fail with EIO once. The filter below shows that the
  // following request goes through.
  ASSERT_EQ(cmd("rtpext refuse init"), "ok");
  EXPECT_EQ(init(fd, 0x1337), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(init(fd, 0x1337), 0);
  ASSERT_EQ(cmd("rtpext refuse filter"), "ok");
  // The first four bytes are the filter address, which sessions lists as filter=10.0.0.1.
  uint8_t filter[8] = {10, 0, 0, 1, 0, 0, 0, 0};
  EXPECT_EQ(io().ioctl(fd, RtpExtModel::kSetFilter, filter), -1);
  EXPECT_EQ(io().ioctl(fd, RtpExtModel::kSetFilter, filter), 0);
  EXPECT_THAT(cmd("rtpext sessions"), HasSubstr("filter=10.0.0.1,"));
}

// A UDP socket on the loopback with a port of its own.
struct UdpPeer {
  // Binding to port 0 lets the system choose a free port, which is kept in port.
  UdpPeer() {
    int bound = 0;
    fd = BindLoopbackUdp(0, &bound);
    port = uint16_t(bound);
  }
  ~UdpPeer() { ::close(fd); }
  std::vector<std::vector<uint8_t>> drain() {
    std::vector<std::vector<uint8_t>> out;
    std::vector<uint8_t> buf(2048);
    // Reads without blocking until the socket is empty. Each datagram becomes one entry of at most
    // 2048 bytes.
    for (ssize_t n; (n = ::recv(fd, buf.data(), buf.size(), MSG_DONTWAIT)) >= 0;)
      out.emplace_back(buf.begin(), buf.begin() + n);
    return out;
  }
  int fd;
  uint16_t port;
};

TEST_F(RtpExtBoard, Ed137SessionsCarryTheirProfileAndSendKeepAlives) {
  ASSERT_EQ(cmd("clock hold on"), "ok held=on");
  ASSERT_EQ(cmd("media on"), "ok running=on");
  UdpPeer peer;
  const int rtp = rtp_session(peer.port);
  const int fd = keep(io().open("/dev/rtp_ext", O_RDWR | O_NONBLOCK));
  // Keep-alive 1 with payload type 123, packets 3 and sigtime 1. The test expects three voice
  // packets and then a keep-alive as the fourth packet.
  ASSERT_EQ(init(fd, 0x0167, 1, 123, 3, 1), 0);
  ASSERT_EQ(attach(fd, rtp, -1), 0);
  const uint8_t r2s[4] = {0x31, 0x40, 0, 0};
  ASSERT_EQ(io().write(fd, r2s, 4), 4);
  std::vector<std::vector<uint8_t>> packets;
  // Delivery goes over a real UDP socket, so the loop ticks the media clock and polls up to 500
  // times, with a 1 ms pause, until four packets have arrived.
  for (int n = 0; n < 500 && packets.size() < 4; ++n) {
    cmd("media tick 2");  // one voice packet
    for (auto& p : peer.drain()) packets.push_back(std::move(p));
    if (packets.size() < 4) ::usleep(1000);
  }
  ASSERT_GE(packets.size(), 4u) << "three voice packets, then a keep-alive";
  // The record rides in the first packet, under the ED-137 profile, padded to a word.
  EXPECT_EQ(packets[0][0], 0x90);
  EXPECT_EQ(be::get16(packets[0].data() + 12), 0x0167);
  EXPECT_EQ(be::get16(packets[0].data() + 14), 1);
  EXPECT_EQ(be::get32(packets[0].data() + 16), 0x31400000u);
  EXPECT_EQ(packets[1][0], 0x80) << "each record goes out once";
  EXPECT_EQ(packets[1][1] & 0x7F, 8);
  EXPECT_EQ(packets[3][1] & 0x7F, 123) << "the keep-alive's payload type";
  // No audio; the last record again, so that the radio hears the state with every keep-alive.
  ASSERT_EQ(packets[3].size(), 20u) << "a keep-alive carries no audio";
  EXPECT_EQ(packets[3][0], 0x90);
  EXPECT_EQ(be::get16(packets[3].data() + 12), 0x0167);
  EXPECT_EQ(be::get32(packets[3].data() + 16), 0x31400000u);
  // The keep-alive takes the next sequence number after the last voice packet, so both share one
  // sequence space.
  EXPECT_EQ(be::get16(packets[3].data() + 2), uint16_t(be::get16(packets[2].data() + 2) + 1));
}

TEST_F(RtpExtBoard, FilterGatesAudioButNeverRecords) {
  ASSERT_EQ(cmd("clock hold on"), "ok held=on");
  ASSERT_EQ(cmd("media on"), "ok running=on");
  UdpPeer far;
  UdpPeer probe;
  // The probe socket exists only to find a free port. It is closed so the RTP session can receive
  // on that port.
  const uint16_t local = probe.port;
  ::close(probe.fd);
  probe.fd = -1;
  const int rtp = rtp_session(far.port, local);
  const int fd = open_attached(rtp);
  uint8_t filter[8] = {10, 9, 9, 9, 0, 0, 0, 0};
  ASSERT_EQ(io().ioctl(fd, RtpExtModel::kSetFilter, filter), 0);
  // From 127.0.0.1, not the filter's address: audio dropped, record read.
  std::vector<uint8_t> p = {0x90, 8, 0, 1, 0, 0, 0, 0, 0, 0, 0, 5, 0x13, 0x37, 0, 1, 0x81, 0, 0, 0};
  p.resize(p.size() + 160, 0xD5);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(local);
  ASSERT_EQ(::sendto(far.fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to), ssize_t(p.size()));
  uint8_t buf[64];
  ssize_t n = -1;
  // Each tick gives the media clock a chance to deliver the datagram, and polling stops as soon as
  // the record can be read.
  for (int i = 0; i < 500 && n < 0; ++i) {
    cmd("media tick 1");
    n = io().read(fd, buf, sizeof buf);
    if (n < 0) ::usleep(1000);
  }
  ASSERT_EQ(n, 4);
  EXPECT_EQ(buf[0], 0x81);
  const std::string streams = cmd("media streams");
  // The packet counts as received, but its audio is never queued, because the sender is not
  // 10.9.9.9.
  EXPECT_THAT(streams, HasSubstr(" received=1 "));
  EXPECT_THAT(streams, HasSubstr(" queued=0")) << streams;
}

}  // namespace rtp_ext_board_test
