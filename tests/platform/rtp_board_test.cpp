// The simulated RTP engine and voice capacity drivers: sessions per open file,
// the shared channel allocator, restarts keeping their channel, injected
// packet-detection events, refusals, capacities from the profile.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/byte_order.h"
#include "platform/device_io.h"
#include "platform/paths.h"
#include "platform/sim/board/board.h"
#include "platform/sim/media/resource_channels.h"
#include "platform/sim/media/rtp.h"
#include "platform/sim/media/voice.h"
#include "tests/platform/sandbox.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;
using platform::sim::ResourceChannels;
using platform::sim::RtpModel;
using platform::sim::SimBoard;
namespace be = platform::be;

namespace rtp_board_test {

// Fixture for the RTP tests: each test gets a fresh sandbox root and the simulated board with its
// RTP model reset. Every descriptor opened through open_rtp is remembered, so TearDown closes
// whatever a test leaves open.
class RtpBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.ready());
    platform::use_simulated_board();
    rtp = SimBoard::instance().model_as<RtpModel>("rtp");
    ASSERT_NE(rtp, nullptr);
    // The model is reached again through the board in every test, so reset runs first to clear
    // sessions and pending refusals that an earlier test may have left.
    rtp->reset();
  }
  void TearDown() override {
    // Only descriptors still on the list are closed here, because close_fd takes each one off the
    // list before closing it.
    for (int fd : fds_) io().close(fd);
  }
  platform::DeviceIo& io() { return platform::devices(); }
  int open_rtp() {
    // O_NONBLOCK makes a read of an empty event queue fail with EAGAIN instead of waiting, which
    // the packet-detection test depends on.
    int fd = io().open("/dev/rtp", O_RDONLY | O_NONBLOCK);
    if (fd >= 0) fds_.push_back(fd);
    return fd;
  }
  void close_fd(int fd) {
    // The number leaves the list before it is closed, so TearDown never closes it again after the
    // number has been reused.
    std::erase(fds_, fd);
    io().close(fd);
  }
  int begin(int fd, uint16_t local_port, uint16_t pt) {
    uint8_t r[68] = {};
    be::put32(r, 0x7F000001);
    be::put16(r + 4, 4000);
    be::put16(r + 12, local_port);
    be::put16(r + 14, pt);
    be::put16(r + 16, pt);
    be::put32(r + 24, 0xCAFEF00D);
    be::put32(r + 40, uint32_t(-1));
    return io().ioctl(fd, RtpModel::kBegin, r);
  }
  // The channel the driver hands out, or -1 with errno.
  int add(int fd, int32_t wanted = -1) {
    // Word 0 is the wanted channel, where -1 lets the driver choose. It is followed by two -1
    // words and a zero. On success the driver writes the channel it granted back into word 0, and
    // that word is read as signed.
    uint8_t r[16];
    be::put32(r, uint32_t(wanted));
    be::put32(r + 4, uint32_t(-1));
    be::put32(r + 8, uint32_t(-1));
    be::put32(r + 12, 0);
    if (io().ioctl(fd, RtpModel::kAddChannel, r) < 0) return -1;
    return be::get32s(r);
  }
  // Passes one line to the board's command language and returns its one-line reply.
  std::string cmd(const std::string& line) { return SimBoard::instance().command(line); }

  test::Sandbox sandbox_{"var/log"};
  RtpModel* rtp = nullptr;
  std::vector<int> fds_;
};

TEST_F(RtpBoard, SessionRecordIsDecodedAndTeardownSeen) {
  int fd = open_rtp();
  ASSERT_GE(fd, 0);
  // Adding a channel needs a session, so it fails with EINVAL until begin has succeeded on this
  // file.
  EXPECT_EQ(add(fd), -1) << "no channel before the session begins";
  EXPECT_EQ(errno, EINVAL);
  ASSERT_EQ(begin(fd, 5000, 8), 0);
  EXPECT_EQ(begin(fd, 5000, 8), -1) << "one session per open file";
  const int ch = add(fd);
  ASSERT_GE(ch, 1024);
  // file= is the serial of the newest open file of the RTP model, which here is fd. Every field
  // that begin left at zero shows as 0.
  EXPECT_EQ(cmd("rtp show " + std::to_string(ch)),
            "ok ch=" + std::to_string(ch) + " file=" + std::to_string(SimBoard::instance().open_files(*rtp).back()->serial) +
                " remote=127.0.0.1:4000 local=0.0.0.0:5000 rx_pt=8 tx_pt=8 factor=0 vad=0 crate=0 ssrc=3405705229 "
                "ttl=0 tos=-1 rx_static=0 rx_rate=0 rx_dynamic=0 tx_static=0 tx_rate=0 tx_dynamic=0 receiving=no pd=off "
                "teardown=-");
  EXPECT_EQ(io().ioctl(fd, RtpModel::kReceiveStart, uintptr_t(0)), 0);
  uint8_t event[36] = {};
  // A 36-byte event record with kind 1 in word 0 and 300 at offset 8, which show then reports as
  // pd=300.
  be::put32(event, 1);
  be::put32(event + 8, 300);
  EXPECT_EQ(io().ioctl(fd, RtpModel::kEventSet, event), 0);
  // The three teardown requests are recorded in the order they are sent, and show lists them as
  // 1,2,3.
  for (uint32_t request : {RtpModel::kTeardown1, RtpModel::kTeardown2, RtpModel::kTeardown3})
    EXPECT_EQ(io().ioctl(fd, request, uintptr_t(0)), 0);
  EXPECT_THAT(cmd("rtp show " + std::to_string(ch)), HasSubstr("receiving=yes pd=300 teardown=1,2,3"));
  // channels=1/120 reads as channels in use over the profile's limit. The same 120 is the voice
  // capacity for mask 1 in a later test.
  EXPECT_THAT(cmd("rtp sessions"), StartsWith("ok count=1 channels=1/120 " + std::to_string(ch) + ":127.0.0.1:4000,5000,pt=8/8"));
  close_fd(fd);
  EXPECT_THAT(cmd("rtp sessions"), StartsWith("ok count=0 channels=0/120"));
  // The channel is released with the session's last close, not with a separate request.
  EXPECT_FALSE(ResourceChannels::board().held(ch)) << "the channel returns with the last close";
}

TEST_F(RtpBoard, ChannelsComeFromTheSharedAllocatorAndSurviveARestart) {
  int a = open_rtp(), b = open_rtp();
  ASSERT_EQ(begin(a, 5000, 8), 0);
  ASSERT_EQ(begin(b, 5002, 0), 0);
  // Both files draw from the one board-wide allocator, so their channels differ.
  const int ca = add(a), cb = add(b);
  ASSERT_GE(ca, 1024);
  ASSERT_GE(cb, 1024);
  EXPECT_NE(ca, cb);
  EXPECT_TRUE(ResourceChannels::board().held(ca));

  // A restart: a new session on the channel the first still holds.
  int again = open_rtp();
  ASSERT_EQ(begin(again, 5000, 0), 0);
  // A wanted channel is granted only if some session already holds it. A free one such as 4000 is
  // refused.
  EXPECT_EQ(add(again, 4000), -1) << "a channel nobody holds";
  EXPECT_EQ(add(again, ca), ca);
  EXPECT_THAT(cmd("rtp show " + std::to_string(ca)), HasSubstr("rx_pt=0")) << "show names the newest session";
  close_fd(a);
  // The channel is shared between sessions, and it stays held until the last session on it closes.
  EXPECT_TRUE(ResourceChannels::board().held(ca)) << "still held by the new session";
  close_fd(again);
  EXPECT_FALSE(ResourceChannels::board().held(ca));
  close_fd(b);
}

TEST_F(RtpBoard, PacketDetectionEventsReachEverySessionOnTheChannel) {
  int fd = open_rtp();
  ASSERT_EQ(begin(fd, 5000, 8), 0);
  const int ch = add(fd);
  // A dup shares the open file, so both descriptors read the same queue. Once copy has taken the
  // record, fd finds the queue empty.
  int copy = ::dup(fd);
  EXPECT_EQ(cmd("rtp pd " + std::to_string(ch) + " 1 250"), "ok readers=1");
  uint8_t record[64];
  ASSERT_EQ(io().read(copy, record, sizeof record), 36) << "a duplicate reads the same queue";
  // Command arguments VALUE 1 and TIMEOUT 250 arrive as words 1, 1 and 250. The remaining 24 bytes
  // are zero.
  EXPECT_EQ(be::get32(record), 1u);
  EXPECT_EQ(be::get32(record + 4), 1u);
  EXPECT_EQ(be::get32(record + 8), 250u);
  for (int i = 12; i < 36; ++i) EXPECT_EQ(record[i], 0) << i;
  EXPECT_EQ(io().read(fd, record, sizeof record), -1);
  EXPECT_EQ(errno, EAGAIN);
  // No session holds channel 4095, so the event reaches no readers.
  EXPECT_EQ(cmd("rtp pd 4095 1 250"), "ok readers=0");
  ::close(copy);
}

TEST_F(RtpBoard, RefusalsAndTheChannelLimit) {
  int fd = open_rtp();
  EXPECT_EQ(cmd("rtp refuse begin"), "ok");
  EXPECT_EQ(begin(fd, 5000, 8), -1);
  EXPECT_EQ(errno, EIO);
  // A refusal arms a single failure with EIO, and the next request succeeds.
  ASSERT_EQ(begin(fd, 5000, 8), 0) << "one refusal only";
  EXPECT_EQ(cmd("rtp refuse add"), "ok");
  EXPECT_EQ(add(fd), -1);
  EXPECT_EQ(errno, EIO);
  const int ch = add(fd);
  ASSERT_GE(ch, 1024);
  for (const char* kind : {"teardown", "receive", "event"}) {
    EXPECT_EQ(cmd(std::string("rtp refuse ") + kind), "ok");
  }
  EXPECT_EQ(io().ioctl(fd, RtpModel::kTeardown1, uintptr_t(0)), -1);
  EXPECT_EQ(io().ioctl(fd, RtpModel::kReceiveStart, uintptr_t(0)), -1);
  uint8_t word[4];
  be::put32(word, 1);
  // The event refusal is used up by this first reset, so the identical second call succeeds.
  EXPECT_EQ(io().ioctl(fd, RtpModel::kEventReset, word), -1);
  EXPECT_EQ(io().ioctl(fd, RtpModel::kEventReset, word), 0);
  be::put32(word, 2);
  EXPECT_EQ(io().ioctl(fd, RtpModel::kEventReset, word), -1) << "only packet detection is an event kind";
  EXPECT_EQ(errno, EINVAL);

  // The profile's channel limit holds however many files are open.
  std::vector<int> more;
  // fd already holds one channel, so limit minus one more sessions fill the profile's limit. Ports
  // 6002, 6004 and so on keep each local port distinct.
  for (long i = 1; i < rtp->channel_limit(); ++i) {
    int f = open_rtp();
    ASSERT_EQ(begin(f, uint16_t(6000 + 2 * i), 8), 0);
    ASSERT_GE(add(f), 1024) << i;
  }
  int over = open_rtp();
  ASSERT_EQ(begin(over, 7000, 8), 0);
  // The limit counts channels across all files, so the next add fails with ENOSPC.
  EXPECT_EQ(add(over), -1);
  EXPECT_EQ(errno, ENOSPC);

  EXPECT_EQ(cmd("rtp absent on"), "ok");
  EXPECT_EQ(io().open("/dev/rtp", O_RDONLY), -1);
  EXPECT_EQ(errno, ENODEV);
  // Absence is switched off again so that later tests can still open the device.
  EXPECT_EQ(cmd("rtp absent off"), "ok");
}

TEST_F(RtpBoard, VoiceCapacityFollowsTheProfileAndTheChannelsInUse) {
  int voice = io().open("/dev/voice", O_RDONLY);
  ASSERT_GE(voice, 0);
  auto query = [&](uint32_t mask) {
    uint8_t word[4];
    be::put32(word, mask);
    return io().ioctl(voice, platform::sim::VoiceModel::kCapacity, word);
  };
  // Capacity depends on the mask. Mask 4 gives 60, mask 1 gives 120, and mask 8 and the combined
  // mask 3 both give 0.
  EXPECT_EQ(query(4), 60);
  EXPECT_EQ(query(1), 120);
  EXPECT_EQ(query(8), 0);
  EXPECT_EQ(query(3), 0) << "a mask the profile does not name";
  int fd = open_rtp();
  ASSERT_EQ(begin(fd, 5000, 8), 0);
  ASSERT_GE(add(fd), 1024);
  // Mask 1 capacity drops by one for the RTP channel now in use, while mask 4 stays at 60.
  EXPECT_EQ(query(1), 119);
  EXPECT_EQ(query(4), 60);
  EXPECT_EQ(cmd("voice refuse"), "ok");
  EXPECT_EQ(query(1), -1);
  EXPECT_EQ(errno, EIO);
  // The refusal does not change the counts, which still read 119 of 120.
  EXPECT_THAT(cmd("voice show"), HasSubstr(" 1:119/120"));
  io().close(voice);
}

TEST_F(RtpBoard, CommandsAnswerOneLine) {
  struct Case {
    const char* line;
    const char* reply_prefix;
  } cases[] = {
      {"rtp", "error usage: rtp"},
      {"rtp show x", "error bad CH"},
      {"rtp show 1024", "error no session on channel 1024"},
      {"rtp pd x 1 1", "error bad CH"},
      {"rtp pd 1024 -1 1", "error bad VALUE"},
      {"rtp pd 1024 1 t", "error bad TIMEOUT"},
      {"rtp refuse nothing", "error no such request \"nothing\""},
      {"rtp junk 0", "error bad N"},
      {"voice", "error usage: voice"},
      {"voice refuse x", "error bad COUNT"},
  };
  // Every reply, including each error, must be exactly one line that starts with the expected
  // text.
  for (const Case& c : cases) {
    std::string reply = cmd(c.line);
    EXPECT_THAT(reply, StartsWith(c.reply_prefix)) << c.line;
    EXPECT_EQ(reply.find('\n'), std::string::npos) << c.line;
  }
  const std::string help = cmd("help");
  // Help separates its entries with "; ", so each command is searched for together with that
  // separator.
  for (const char* command : {"; rtp sessions", "; rtp show CH", "; rtp pd CH VALUE TIMEOUT",
                              "; rtp refuse begin|add|teardown|receive|event|attach [COUNT]", "; rtp absent on|off",
                              "; rtp junk N", "; voice show", "; voice refuse [COUNT]", "; voice absent on|off"})
    EXPECT_THAT(help, HasSubstr(command));
}

}  // namespace rtp_board_test
