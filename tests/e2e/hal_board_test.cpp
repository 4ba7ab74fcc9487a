// The simulated TDM switch as a running daemon's board exposes it: set up
// from the board's start-up file and inspected over the control socket.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

#include "tests/e2e/harness.h"

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

TEST(HalBoard, SwitchCommandsReachTheRunningBoard) {
  e2e::Daemon d;
  d.write_file("/etc/kelvad-board.conf", "hal fail read 2\nhal fail sideways\n");
  d.start({"--port", "0"});
  ASSERT_TRUE(d.wait_ready()) << d.err();
  EXPECT_THAT(d.err(), HasSubstr("/etc/kelvad-board.conf:2: error no such request \"sideways\""));
  EXPECT_THAT(d.err(), Not(HasSubstr("kelvad-board.conf:1:")));

  EXPECT_EQ(d.board("hal table"), "ok count=0") << "nothing carries a source or constant yet";
  EXPECT_EQ(d.board("hal channel 5"), "ok channel=5 route=nothing reads=0xFF disables=0");
  EXPECT_THAT(d.board("hal counts"), StartsWith("ok open="));
  EXPECT_THAT(d.board("hal channel 10240"), StartsWith("error no such channel"));
  EXPECT_EQ(d.board("hal reset-counts"), "ok");
  EXPECT_THAT(d.board("hal counts"), HasSubstr(" read=0 other=0 failed=0"));
  EXPECT_THAT(d.board("help"), HasSubstr("; hal channel N"));

  d.signal(SIGTERM);
  EXPECT_EQ(d.wait_exit(), 0);
}

// However busy the loop, the switch refresh costs at most one slice of 128
// disables per 10 ms of the daemon's clock; a quiet loop still gets one.
TEST(HalBoard, TheSwitchRefreshIssuesOneSliceForEachTenMillisecondsOfTheClock) {
  e2e::Daemon d;
  d.write_file("/etc/kelvad-board.conf", "clock hold on\n");
  d.start({"--port", "0"});
  ASSERT_TRUE(d.wait_ready()) << d.err();
  auto disables = [&] {
    const std::string counts = d.board("hal counts");
    const size_t at = counts.find(" disable=");
    return at == std::string::npos ? -1L : std::atol(counts.c_str() + at + 9);
  };
  ASSERT_EQ(d.board("hal reset-counts"), "ok");
  // Every board command is a pass of the loop.
  for (int pass = 0; pass < 50; ++pass) ASSERT_EQ(disables(), 0) << "pass " << pass;
  for (int gap = 1; gap <= 3; ++gap) {
    d.board("clock advance 10");
    for (int pass = 0; pass < 20; ++pass) ASSERT_EQ(disables(), 128L * gap) << "gap " << gap << " pass " << pass;
  }
  d.board("clock advance 9");
  EXPECT_EQ(disables(), 3 * 128L) << "not yet a whole gap";
  d.board("clock advance 1");
  EXPECT_EQ(disables(), 4 * 128L);
  d.signal(SIGTERM);
  EXPECT_EQ(d.wait_exit(), 0);
}
