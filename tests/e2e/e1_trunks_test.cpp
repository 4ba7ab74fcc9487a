// The running daemon reports each E1 framer to its controller once a second
// of its own clock, keeps the trunks' clock mask as the controller sets it,
// and copes with a maintenance driver that is missing or refuses.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/hardware_fixture.h"
#include "tests/e2e/slot_commands.h"

namespace e2e {
namespace e1_trunks_test {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The fixture is used unchanged; each test calls Start with its own profile and board lines.
class E1Trunks : public HardwareDaemon {};

TEST_F(E1Trunks, FramerLossAndRecoveryReachTheControllerOncePerSecond) {
  Start();
  ASSERT_TRUE(Connect());
  // The first round of four reports arrives on connect, without any advance of the clock.
  ExpectQuietTrunks();
  EXPECT_TRUE(c.silent(300)) << "the next round waits for the daemon's clock";

  ASSERT_EQ(daemon.board("e1 1 state lossCarrier"), "ok");
  ASSERT_EQ(daemon.board("e1 1 counter slips 3"), "ok");
  // 999 ms yields no round; one more ms completes the second and gives a round of all four trunks.
  ASSERT_THAT(Advance(999), StartsWith("ok"));
  EXPECT_TRUE(c.silent(300)) << "999 ms is not yet a second";
  ASSERT_THAT(Advance(1), StartsWith("ok"));
  EXPECT_EQ(Next(), TrunkStatus({0, "normal"}));
  // The lossCarrier state plus the 3 injected slips give slips 3, lossBF 0 and lossCarrier 1.
  EXPECT_EQ(Next(), TrunkStatus({1, "lossCarrier", 3, 0, 1}));
  EXPECT_EQ(Next(), TrunkStatus({2, "normal"}));
  EXPECT_EQ(Next(), TrunkStatus({3, "normal"}));

  ASSERT_EQ(daemon.board("e1 1 state normal"), "ok");
  ASSERT_EQ(daemon.board("e1 3 state ais"), "ok");
  ASSERT_EQ(daemon.board("e1 2 state disabled"), "ok");
  ASSERT_THAT(Advance(1000), StartsWith("ok"));
  EXPECT_EQ(Next(), TrunkStatus({0, "normal"}));
  EXPECT_EQ(Next(), TrunkStatus({1, "normal", 3, 0, 1})) << "the counters stay with the framer";
  EXPECT_EQ(Next(), TrunkStatus({2, "disabled"}));
  // The ais state shows as lossAIS 1, and trunk 1's lossCarrier stays at 1 after it returns to
  // normal.
  EXPECT_EQ(Next(), TrunkStatus({3, "ais", 0, 0, 0, 1}));
  EXPECT_TRUE(c.silent(200));
}

TEST_F(E1Trunks, TrunkSlotsKeepWorkingWhileStatusFlows) {
  Start();
  ASSERT_TRUE(Connect());
  ExpectQuietTrunks();
  ASSERT_EQ(daemon.board("e1 0 state lossBF"), "ok");
  ASSERT_THAT(Advance(1000), StartsWith("ok"));
  EXPECT_EQ(Next(), TrunkStatus({0, "lossBF", 0, 1}));
  for (int t = 1; t < 4; ++t) EXPECT_EQ(Next(), TrunkStatus({t, "normal"}));

  // The slot factories heard the report; trunk 0's timeslots still serve.
  EXPECT_EQ(Ask(CreateTrunk(1, 10, 0, 5)), "{ seq 1, slot 10, pdu response : success : NULL }");
  EXPECT_EQ(Next(), "{ slot 10, pdu signal : transmitter : active : 5 }");
  EXPECT_EQ(Next(), "{ slot 10, pdu signal : receiver : active : 5 }");
  EXPECT_EQ(Ask(DestroySlot(2, 10)), "{ seq 2, slot 10, pdu response : success : NULL }");
}

TEST_F(E1Trunks, TrunkCfgSetsTheClockMaskOfTheFramers) {
  Start();
  ASSERT_TRUE(Connect());
  ExpectQuietTrunks();
  EXPECT_THAT(daemon.board("e1 show"), StartsWith("ok trunks=4 tclk=0x0 "));
  EXPECT_TRUE(Logged("E1: TCLT = 0x0\n")) << "each connection starts with every trunk master";

  // One mask bit per trunk. Trunk 2 slave gives 0x4, then trunk 0 slave gives 0x5 and trunk 2
  // master gives 0x1. Trunks -1 and 32 still reply Ok but leave the mask unchanged, trunk 31 sets
  // the top bit and gives 0x80000001, and trunk 0 master leaves 0x80000000.
  struct Case {
    int trunk;
    LGCP::TrunkMode::Value mode;
    const char* mask;
  } cases[] = {
      {2, LGCP::TrunkMode::slave, "0x4"},   {0, LGCP::TrunkMode::slave, "0x5"},
      {2, LGCP::TrunkMode::master, "0x1"},  {-1, LGCP::TrunkMode::slave, "0x1"},
      {32, LGCP::TrunkMode::slave, "0x1"},  {31, LGCP::TrunkMode::slave, "0x80000001"},
      {0, LGCP::TrunkMode::master, "0x80000000"},
  };
  int seq = 1;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.trunk);
    // Every case replies Ok, out-of-range trunks included.
    EXPECT_EQ(Ask(TrunkCfg(seq, k.trunk, k.mode)), Ok(seq));
    EXPECT_THAT(daemon.board("e1 show"), StartsWith(std::string("ok trunks=4 tclk=") + k.mask + " "));
    ++seq;
  }
  EXPECT_TRUE(Logged("E1: TCLT = 0x80000000\n"));

  ASSERT_EQ(daemon.board("e1 fail tclk"), "ok");
  // When the board refuses the clock setting the reply is still Ok, and only the log shows the
  // failure.
  EXPECT_EQ(Ask(TrunkCfg(seq, 1, LGCP::TrunkMode::slave)), Ok(seq));
  EXPECT_TRUE(Logged("E1: fail to set TCLK [cause=Input/output error]\n"));

  // A new controller starts from all masters again.
  c.close();
  ASSERT_TRUE(Connect());
  ExpectQuietTrunks();
  EXPECT_THAT(daemon.board("e1 show"), StartsWith("ok trunks=4 tclk=0x0 "));
}

TEST_F(E1Trunks, AFailedReadSkipsOnlyThatTrunkAndAMissingDriverIsRetried) {
  // The driver is absent from the start, so a connect brings no reports.
  Start({}, "e1", "e1 absent on\n");
  ASSERT_TRUE(Connect());
  EXPECT_TRUE(c.silent(300)) << "no driver, no report";
  // Once the driver is back, the next whole second brings the full round of four.
  ASSERT_EQ(daemon.board("e1 absent off"), "ok");
  ASSERT_THAT(Advance(1000), StartsWith("ok"));
  ExpectQuietTrunks();

  // Only trunk 0's read fails: it is logged and skipped, and trunks 1 to 3 are still reported.
  ASSERT_EQ(daemon.board("e1 fail status"), "ok");
  ASSERT_THAT(Advance(1000), StartsWith("ok"));
  for (int t = 1; t < 4; ++t) EXPECT_EQ(Next(), TrunkStatus({t, "normal"}));
  EXPECT_TRUE(Logged("E1: synchronization status read fail, trunk = 0 cause = Input/output error\n"));
  EXPECT_TRUE(c.silent(200));
}

TEST_F(E1Trunks, AShorterBoardFailsTheMissingTrunksOnly) {
  const std::string profile = daemon.path("/two-trunks.profile");
  // With two trunks, trunks 0 and 1 are reported, reading trunk 3 fails with "No such device or
  // address", and the board knows no trunk 2.
  daemon.write_file("/two-trunks.profile", "e1-trunks 2\nbri-lines 0\nspi no\n");
  Start({}, profile);
  ASSERT_TRUE(Connect());
  EXPECT_EQ(Next(), TrunkStatus({0, "normal"}));
  EXPECT_EQ(Next(), TrunkStatus({1, "normal"}));
  EXPECT_TRUE(c.silent(300));
  EXPECT_TRUE(Logged("E1: synchronization status read fail, trunk = 3 cause = No such device or address\n"));
  EXPECT_THAT(daemon.board("e1 2 state ais"), StartsWith("error no trunk 2"));
}

TEST_F(E1Trunks, AStatusPollIsNotStoppedByTheControllersLoss) {
  Start();
  ASSERT_TRUE(Connect());
  ExpectQuietTrunks();
  c.close();
  // The board still answers "e1 show" after the controller is gone, so the daemon goes on running.
  ASSERT_TRUE(Daemon::wait_until([&] { return daemon.board("e1 show").find("tclk") != std::string::npos; }));
  // The framers keep being read for the other services; nothing breaks.
  ASSERT_THAT(Advance(1000), StartsWith("ok"));
  // A new controller again gets the connect round of four, and Ping is answered.
  ASSERT_TRUE(Connect());
  ExpectQuietTrunks();
  EXPECT_EQ(Ask(Ping(5)), Ok(5));
}

}  // namespace e1_trunks_test
}  // namespace e2e
