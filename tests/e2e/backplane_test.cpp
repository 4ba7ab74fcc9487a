// The backplane test of the shared bus through the running daemon, against
// the board's switch: the pattern written, read back, refused on a wrong
// seed or a broken channel, switched off, and ranges past the bus refused.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>

#include "tests/e2e/hardware_fixture.h"

namespace e2e {
namespace backplane_test {

using ::testing::HasSubstr;

enum class Mode { read, write, disconnect };

LGCP::Message TestBpc(int seq, int bus, int seed, Mode mode, int start, int length) {
  return Command(
      [&](LGCP::Command& c) {
        LGCP::BpcTestParams& p = c.get_testBpc();
        p.get_bus() = bus;
        p.get_seed() = seed;
        switch (mode) {
          case Mode::read: p.get_mode().get_read(); break;
          case Mode::write: p.get_mode().get_write(); break;
          case Mode::disconnect: p.get_mode().get_disconnect(); break;
        }
        p.get_timeslot_start() = start;
        p.get_timeslot_length() = length;
      },
      seq);
}

std::string BusError(int seq) { return "{ seq " + std::to_string(seq) + ", pdu response : error : busError }"; }

// The bytes a test with this seed puts on `count` channels: the low byte of
// each draw of the C library's generator.
std::vector<unsigned> Pattern(int seed, int count) {
  ::srandom(unsigned(seed));
  std::vector<unsigned> bytes;
  for (int i = 0; i < count; ++i) bytes.push_back(unsigned(::random() & 0xFF));
  return bytes;
}

std::string Hex(unsigned byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

class Backplane : public HardwareDaemon {
 protected:
  void SetUp() override {
    Start({}, "e1", "e1 absent on\n");
    ASSERT_TRUE(Connect());
  }
  std::string Board(const std::string& line) { return daemon.board(line); }
  std::string Route(int channel) {
    const std::string r = Board("hal channel " + std::to_string(channel));
    const size_t at = r.find("route=");
    return r.substr(at + 6, r.find(' ', at) - at - 6);
  }
  // Requests the switch received of one kind since the last reset of counts.
  int Count(const std::string& kind) {
    const std::string r = Board("hal counts");
    const size_t at = r.find(kind + "=");
    return std::atoi(r.c_str() + at + kind.size() + 1);
  }
};

// Bus 2, timeslots 5..7 are switch channels 8453..8455.
TEST_F(Backplane, WriteLeavesThePatternOnTheBusChannelsAndReadFindsIt) {
  const auto pattern = Pattern(1234, 3);
  EXPECT_EQ(Ask(TestBpc(1, 2, 1234, Mode::write, 5, 3)), Ok(1));
  EXPECT_EQ(Route(8452), "nothing");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Route(8453 + i), "constant:" + Hex(pattern[size_t(i)])) << i;
  EXPECT_EQ(Route(8456), "nothing");
  EXPECT_EQ(Ask(TestBpc(2, 2, 1234, Mode::read, 5, 3)), Ok(2));

  // The slot manager's refresh leaves written channels alone.
  Advance(1000);
  EXPECT_EQ(Ask(TestBpc(3, 2, 1234, Mode::read, 5, 3)), Ok(3));
}

TEST_F(Backplane, AnotherSeedFailsAtTheFirstChannelWhoseByteDiffers) {
  ASSERT_EQ(Ask(TestBpc(1, 2, 1234, Mode::write, 5, 3)), Ok(1));
  const auto written = Pattern(1234, 3);
  // A seed whose first byte matches and whose second does not.
  int seed = 1;
  for (; seed < 100000; ++seed) {
    const auto other = Pattern(seed, 2);
    if (other[0] == written[0] && other[1] != written[1]) break;
  }
  ASSERT_LT(seed, 100000);
  const auto expected = Pattern(seed, 2);
  EXPECT_EQ(Ask(TestBpc(2, 2, seed, Mode::read, 5, 3)), BusError(2));
  char line[96];
  std::snprintf(line, sizeof line, "bus 2: test failed on channel 6 expected %02X  read %02X \n", expected[1],
                written[1]);
  EXPECT_TRUE(Logged(line)) << daemon.err();
}

TEST_F(Backplane, ABrokenChannelFailsTheWriteAtItsTimeslot) {
  ASSERT_THAT(Board("hal corrupt 8454 0x10"), HasSubstr("ok channel=8454 flips=0x10"));
  const auto pattern = Pattern(77, 3);
  EXPECT_EQ(Ask(TestBpc(1, 2, 77, Mode::write, 5, 3)), BusError(1));
  char line[96];
  std::snprintf(line, sizeof line, "bus 2: write failed on channel 6 write %02X  written %02X \n", pattern[1],
                pattern[1] ^ 0x10);
  EXPECT_TRUE(Logged(line)) << daemon.err();
  ASSERT_EQ(Board("hal reset-counts"), "ok");
  EXPECT_EQ(Ask(TestBpc(2, 2, 77, Mode::read, 5, 3)), BusError(2));
  EXPECT_EQ(Count("read"), 2) << "the channels after the first wrong byte are not read";
}

TEST_F(Backplane, DisconnectSwitchesTheChannelsOffAndTheReadThenFails) {
  ASSERT_EQ(Ask(TestBpc(1, 9, 5, Mode::write, 120, 8)), Ok(1));
  EXPECT_EQ(Ask(TestBpc(2, 9, 5, Mode::disconnect, 120, 8)), Ok(2));
  for (int ch = 8192 + 9 * 128 + 120; ch < 8192 + 10 * 128; ++ch) EXPECT_EQ(Route(ch), "nothing") << ch;
  // A switched-off channel reads 0xFF: the test fails unless the pattern has it.
  const auto pattern = Pattern(5, 8);
  const bool all_ones = std::all_of(pattern.begin(), pattern.end(), [](unsigned b) { return b == 0xFF; });
  EXPECT_EQ(Ask(TestBpc(3, 9, 5, Mode::read, 120, 8)), all_ones ? Ok(3) : BusError(3));
}

TEST_F(Backplane, AnEmptyRunTouchesNoChannel) {
  ASSERT_EQ(Board("hal reset-counts"), "ok");
  EXPECT_EQ(Ask(TestBpc(1, 0, 1, Mode::write, 0, 0)), Ok(1));
  EXPECT_EQ(Ask(TestBpc(2, 15, 1, Mode::read, 127, 0)), Ok(2));
  EXPECT_EQ(Ask(TestBpc(3, 3, 1, Mode::disconnect, 64, 0)), Ok(3));
  EXPECT_EQ(Count("write"), 0);
  EXPECT_EQ(Count("read"), 0);
}

// Runs that end past their bus are refused before the switch is touched;
// the last channel of the last bus is still tested.
TEST_F(Backplane, RunsPastTheEndOfTheirBusAreRefused) {
  ASSERT_EQ(Board("hal reset-counts"), "ok");
  const std::string refused = "{ seq 1, pdu response : error : invalidParams }";
  EXPECT_EQ(Ask(TestBpc(1, 15, 1, Mode::write, 127, 2)), refused);
  EXPECT_EQ(Ask(TestBpc(1, 15, 1, Mode::read, 100, 127)), refused);
  EXPECT_EQ(Ask(TestBpc(1, 0, 1, Mode::disconnect, 127, 127)), refused);
  EXPECT_TRUE(Logged("bus 15: test refused: timeslots 127 + 2 beyond the bus's 128"));
  EXPECT_EQ(Count("write") + Count("read"), 0);
  EXPECT_EQ(Ask(TestBpc(2, 15, 1, Mode::write, 127, 1)), Ok(2));
  EXPECT_EQ(Route(10239), "constant:" + Hex(Pattern(1, 1)[0]));
  EXPECT_EQ(Ask(TestBpc(3, 15, 1, Mode::write, 0, 127)), Ok(3));
}

}  // namespace backplane_test
}  // namespace e2e
