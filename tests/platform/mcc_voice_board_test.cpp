// Transparent MCC channels on the simulated board: bytes a player writes go
// into the switch 80 a media tick and are heard where the switch routes
// them, the descriptor stays unwritable until they are out, and a recorder
// reads what the switch brings it, one tick at a time.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/byte_order.h"
#include "platform/device_io.h"
#include "platform/sim/board/board.h"
#include "platform/sim/lines/mcc.h"
#include "platform/sim/media/media.h"
#include "platform/sim/system/hal.h"
#include "tests/platform/sandbox.h"

namespace platform::sim {
namespace mcc_voice_board_test {

using ::testing::HasSubstr;
using ::testing::Not;
using Bytes = std::vector<uint8_t>;

constexpr int kLine = 5;  // E1 0/5

// Fixture for one transparent MCC channel; every test gets a fresh board state from
// HalModel::reset() and a held clock.
class TransparentMcc : public ::testing::Test {
 protected:
  // Holding the clock before media starts means only "media tick" commands move audio, so every
  // byte count below is an exact multiple of 80 per tick.
  void SetUp() override {
    ASSERT_TRUE(sandbox_.ready());
    use_simulated_board();
    auto& board = SimBoard::instance();
    hal = board.model_as<HalModel>("hal");
    media = board.model_as<MediaModel>("media");
    ASSERT_NE(hal, nullptr);
    ASSERT_NE(media, nullptr);
    hal->reset();
    ASSERT_EQ(cmd("clock hold on"), "ok held=on");
    ASSERT_EQ(cmd("media on"), "ok running=on");
  }
  // TearDown closes every descriptor Open recorded, then stops media and releases the clock, and
  // clears kLine's far end so the recorder test's constant source does not reach the next test.
  void TearDown() override {
    for (int fd : fds_) devices().close(fd);
    cmd("media off");
    cmd("clock hold off");
    media->set_far_end(kLine, {});
  }
  std::string cmd(const std::string& line) { return SimBoard::instance().command(line); }
  // A transparent channel allocated with the given fourth and fifth words; its TDM channel.
  int Open(int flags, int32_t receive, int32_t transmit, int& fd) {
    // The descriptor is recorded for TearDown before either ioctl runs, so it is closed even when
    // allocation fails.
    fd = devices().open("/dev/mcc/ctl", flags | O_NONBLOCK);
    fds_.push_back(fd);
    uint8_t words[20];
    const int32_t w[5] = {2, 1024, 0, receive, transmit};
    // Each of the five words goes big-endian into four bytes of the 20-byte argument. The caller's
    // two values are the last two words.
    for (int i = 0; i < 5; ++i) be::put32(words + 4 * i, uint32_t(w[i]));
    if (devices().ioctl(fd, MccModel::kAllocate, words) != 0) return -1;
    // Returns -1 when allocation is refused; otherwise it returns whatever kTimeslot reports for
    // the allocated channel.
    return devices().ioctl(fd, MccModel::kTimeslot, uintptr_t(0));
  }
  void Route(int destination, int source) {
    // Each call opens and closes its own /dev/hal descriptor; the argument is two big-endian
    // words, destination first, so the destination hears the source.
    const int h = devices().open("/dev/hal", O_RDWR);
    uint8_t arg[8];
    be::put32(arg, uint32_t(destination));
    be::put32(arg + 4, uint32_t(source));
    EXPECT_EQ(devices().ioctl(h, HalModel::kMuxConnect, arg), 0);
    devices().close(h);
  }
  static bool Writable(int fd) {
    pollfd p{fd, POLLOUT | POLLWRNORM, 0};
    // A zero timeout reports the current state without waiting, and POLLWRNORM must be set in
    // revents, not just POLLOUT.
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLWRNORM);
  }

  HalModel* hal = nullptr;
  MediaModel* media = nullptr;

 private:
  test::Sandbox sandbox_;
  std::vector<int> fds_;
};

TEST_F(TransparentMcc, APlayersBytesAreHeardOnTheRoutedLineAtLineRateAndHoldItsDescriptorUntilSent) {
  int fd = -1;
  // A player passes 0 and 5 as the last two words; the recorder test below passes them the other
  // way round.
  const int ch = Open(O_WRONLY, 0, 5, fd);
  // Allocated channels are numbered from 1024, which keeps them apart from line channels such as
  // kLine.
  ASSERT_GE(ch, 1024);
  Route(kLine, ch);
  ASSERT_TRUE(Writable(fd));
  cmd("media tick 1");
  // With nothing queued, each tick fills the routed line with 0xFF.
  EXPECT_EQ(media->heard(kLine, 80), Bytes(80, 0xFF)) << "idle with nothing written";

  Bytes block(8192);
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7);
  // The descriptor is non-blocking, yet the whole 8192-byte block is taken in one write.
  ASSERT_EQ(::write(fd, block.data(), block.size()), ssize_t(block.size())) << "a player's block fits";
  EXPECT_FALSE(Writable(fd)) << "drained only once sent";

  cmd("media tick 10");
  EXPECT_EQ(media->heard(kLine, 800), Bytes(block.begin(), block.begin() + 800)) << "80 bytes a tick, in order";
  // 10 + 92 = 102 ticks, or 8160 bytes; the last of these ticks carried bytes 8080 to 8159.
  cmd("media tick 92");  // 8160 bytes sent
  EXPECT_EQ(media->heard(kLine, 80), Bytes(block.begin() + 8080, block.begin() + 8160));
  EXPECT_FALSE(Writable(fd)) << "32 bytes still to send";
  cmd("media tick 1");
  Bytes last(block.end() - 32, block.end());
  // 8192 − 8160 = 32 real bytes, then 48 bytes of 0xFF fill: the underrun=48 in the show line.
  last.resize(80, 0xFF);
  EXPECT_EQ(media->heard(kLine, 80), last) << "the rest, then idle";
  EXPECT_TRUE(Writable(fd)) << "all sent";
  EXPECT_THAT(cmd("mcc show " + std::to_string(ch)), HasSubstr(" played=8192 underrun=48 recorded=0 "));

  // Small writes follow one another without gaps.
  const Bytes a(50, 0x11), b(70, 0x22);
  // 50 + 70 = 120 bytes over two ticks: the first tick carries all of a and 30 bytes of b, the
  // second carries 40 of b and 40 bytes of fill.
  ASSERT_EQ(::write(fd, a.data(), a.size()), 50);
  ASSERT_EQ(::write(fd, b.data(), b.size()), 70);
  cmd("media tick 2");
  Bytes both = a;
  both.insert(both.end(), b.begin(), b.end());
  both.resize(160, 0xFF);
  EXPECT_EQ(media->heard(kLine, 160), both);
}

TEST_F(TransparentMcc, ARecorderReadsWhatTheSwitchBringsOneTickAtATimeAndLosesWhatItLeaves) {
  int fd = -1;
  // A recorder channel with the two words swapped, routed to hear kLine, whose far end sends a
  // constant 0x2a.
  const int ch = Open(O_RDONLY, 5, 0, fd);
  ASSERT_GE(ch, 1024);
  Route(ch, kLine);
  MediaModel::FarEnd far;
  far.kind = MediaModel::FarEnd::Kind::constant;
  far.byte = 0x2a;
  media->set_far_end(kLine, far);
  uint8_t buf[1024];
  EXPECT_EQ(::read(fd, buf, sizeof buf), -1) << "nothing before a tick";
  cmd("media tick 3");
  for (int i = 0; i < 3; ++i) {
    // Each read returns one 80-byte record even though the buffer holds 1024.
    ASSERT_EQ(::read(fd, buf, sizeof buf), 80) << "one record a tick";
    EXPECT_EQ(Bytes(buf, buf + 80), Bytes(80, 0x2a));
  }
  EXPECT_EQ(::read(fd, buf, sizeof buf), -1);
  EXPECT_EQ(errno, EAGAIN);

  // A recorder that does not read: records beyond what its descriptor holds are dropped, counted.
  cmd("media tick 2000");
  const std::string shown = cmd("mcc show " + std::to_string(ch));
  EXPECT_THAT(shown, HasSubstr(" played=0 "));
  EXPECT_THAT(shown, Not(HasSubstr(" dropped=0"))) << shown;
  size_t records = 0;
  while (::read(fd, buf, sizeof buf) == 80) ++records;
  EXPECT_GT(records, 0u);
  EXPECT_LT(records, 2000u);
}

}  // namespace mcc_voice_board_test
}  // namespace platform::sim
