// The running daemon selects the TDM bus clock as its controller asks, falls
// back to the free-running clock whenever a controller comes or goes, and
// leaves the clock alone when started with "--disable-clock".

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/hardware_fixture.h"

namespace e2e {
namespace bus_clock_test {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using Sel = LGCP::ClkSel0;
using Ext = LGCP::BExtEn;

class BusClock : public HardwareDaemon {};

TEST_F(BusClock, ClockCfgSelectsTheSourceItNames) {
  Start({}, "e1", "e1 absent on\n");
  ASSERT_TRUE(Connect());
  // A new controller alone makes one select of source 4, logged as free-run, before any command is
  // sent.
  ASSERT_TRUE(Daemon::wait_until([&] { return daemon.board("hal clock") == "ok source=4 selects=1 history=4"; }))
      << "a connection selects free-run: " << daemon.board("hal clock");
  EXPECT_TRUE(Logged("clkctl: clock source = freerun\n"));

  // Each row is one ClockCfg command with the history the HAL should hold afterwards. Rows run in
  // order on one connection, so each history extends the previous one. The recorded source need
  // not be the one asked: with Ext::disabled, 7 records 5, and Sel::internal records 4 whatever
  // source it names, while -1 and the unknown 9 record nothing.
  struct Case {
    Sel::Value sel;
    Ext::Value ext;
    int source;
    const char* history;  // after the command
    const char* logged;
  } cases[] = {
      {Sel::external, Ext::enabled, 2, "4,2", "clkctl: clock source = f2\n"},
      {Sel::external, Ext::enabled, -1, "4,2", nullptr},  // selects nothing
      {Sel::external, Ext::disabled, 7, "4,2,5", "clkctl: clock source = X3\n"},
      {Sel::internal, Ext::enabled, 0, "4,2,5,4", nullptr},
      {Sel::external, Ext::enabled, 7, "4,2,5,4,7", "clkctl: clock source = ?2\n"},
      {Sel::external, Ext::enabled, 9, "4,2,5,4,7", "clkctl: HW_CLOCK_SELECT fail.\n"},  // no such source
  };
  int seq = 1;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.source);
    // Every command, even the failing source 9, is answered with success for its own seq.
    EXPECT_EQ(Ask(ClockCfg(seq, k.sel, k.ext, k.source)), Ok(seq));
    ++seq;
    EXPECT_THAT(daemon.board("hal clock"), HasSubstr(std::string(" history=") + k.history));
    if (k.logged) EXPECT_TRUE(Logged(k.logged));
  }
  EXPECT_TRUE(Logged("clkctl: set clock source cmd: "));

  // Makes the next select fail. The answer is still success, the failure line now appears twice
  // (source 9 and this one), and the source stays 7 from the last row that selected.
  ASSERT_EQ(daemon.board("hal clock fail"), "ok");
  EXPECT_EQ(Ask(ClockCfg(seq, Sel::external, Ext::enabled, 1)), Ok(seq)) << "a refusal is only logged";
  EXPECT_EQ(Count(daemon.err(), "clkctl: HW_CLOCK_SELECT fail.\n"), 2u);
  EXPECT_THAT(daemon.board("hal clock"), StartsWith("ok source=7 "));
}

TEST_F(BusClock, LosingTheControllerRestoresFreeRun) {
  Start({}, "e1", "e1 absent on\n");
  ASSERT_TRUE(Connect());
  EXPECT_EQ(Ask(ClockCfg(1, Sel::external, Ext::enabled, 3)), Ok(1));
  EXPECT_THAT(daemon.board("hal clock"), StartsWith("ok source=3 "));
  c.close();
  // selects=3 counts the connection's free-run select, the 3, and the return to 4 after the close.
  EXPECT_TRUE(Daemon::wait_until([&] { return daemon.board("hal clock") == "ok source=4 selects=3 history=4,3,4"; }))
      << daemon.board("hal clock");
}

// With --disable-clock, ClockCfg is answered unsupported and the connection keeps serving. Neither
// the connection nor the reconnection selects anything, so selects stays 0 and the history stays
// empty.
TEST_F(BusClock, DisabledClockControlRefusesClockCfgAndNeverTouchesTheClock) {
  Start({"--disable-clock"}, "e1", "e1 absent on\n");
  EXPECT_TRUE(Logged("clkctl: clock control disabled.\n"));
  ASSERT_TRUE(Connect());
  EXPECT_EQ(Ask(ClockCfg(1, Sel::external, Ext::enabled, 2)), "{ seq 1, pdu response : error : unsupported }");
  EXPECT_EQ(Ask(Ping(2)), Ok(2));
  c.close();
  ASSERT_TRUE(Connect());
  EXPECT_EQ(Ask(Ping(3)), Ok(3));
  EXPECT_EQ(daemon.board("hal clock"), "ok source=4 selects=0 history=");
  EXPECT_THAT(daemon.err(), Not(HasSubstr("clkctl: set clock source")));
}

TEST_F(BusClock, AnUnopenableHalLeavesNoLineClockMasterAndIsRetried) {
  Start({}, "bri");
  ASSERT_TRUE(Logged("spi: enable channel 7\n"));
  // Arms the HAL open failure before the controller arrives. The connection's free-run select then
  // fails with code 1, the line clock master is turned off, and no select is counted.
  ASSERT_EQ(daemon.board("hal fail open"), "ok");
  ASSERT_TRUE(Connect());
  EXPECT_TRUE(Logged("clkctl: set clock source fail: code 1.\n"));
  EXPECT_TRUE(Logged("spi: clock master disabled\n"));
  EXPECT_EQ(daemon.board("hal clock"), "ok source=4 selects=0 history=");
  // This command opens the HAL again and records source 0 as its only select.
  EXPECT_EQ(Ask(ClockCfg(1, Sel::external, Ext::enabled, 0)), Ok(1));
  EXPECT_EQ(daemon.board("hal clock"), "ok source=0 selects=1 history=0") << "the next command opens the HAL again";
}

}  // namespace bus_clock_test
}  // namespace e2e
