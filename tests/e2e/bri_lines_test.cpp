// The BRI line chips over the HAL's SPI bus, through the running daemon: set
// up at start-up, each line's state reported once a second as trunkStatus
// of type bri; a board without an SPI bus is noticed once and left alone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/hardware_fixture.h"

namespace e2e {
namespace bri_lines_test {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class BriLines : public HardwareDaemon {
 protected:
  // Builds the expected trunkStatus text of one BRI line: its number, the state name, a slip count
  // and the type "bri".
  std::string Bri(int line, const char* state, int slips = 0) {
    Status s{line, state};
    s.slips = slips;
    s.type = "bri";
    return TrunkStatus(s);
  }
  // Moves the daemon's clock one second, which gives one report round, then expects exactly these
  // messages in line order. A failed ASSERT leaves only this helper, not the test.
  void ExpectRound(const std::vector<std::string>& expected) {
    ASSERT_THAT(Advance(1000), StartsWith("ok"));
    for (const std::string& e : expected) EXPECT_EQ(Next(), e);
  }
};

TEST_F(BriLines, AllEightLinesComeUpAndReportTheirState) {
  Start({}, "bri");
  EXPECT_TRUE(Logged("spi: enable channel 7\n"));
  const std::string show = daemon.board("bri show");
  EXPECT_THAT(show, StartsWith("ok lines=8 spi=yes "));
  for (int n = 0; n < 8; ++n)
    EXPECT_THAT(show, HasSubstr(" " + std::to_string(n) + ":activated,status=0xC5,mode=0x00,clock=0x30"));
  // Register numbers are read as decimal: "0x34" is refused, while 52, the same register, answers.
  EXPECT_EQ(daemon.board("bri reg 3 0x34").substr(0, 5), "error") << "registers are numbered in decimal";
  EXPECT_EQ(daemon.board("bri reg 3 52"), "ok line=3 reg=0x34 value=0x60");

  ASSERT_TRUE(Connect());
  EXPECT_TRUE(c.silent(300)) << "the first report waits a second, and no E1 framers exist";
  ASSERT_EQ(daemon.board("bri 1 state deactivated"), "ok");
  ASSERT_EQ(daemon.board("bri 2 state lossframe"), "ok");
  ASSERT_EQ(daemon.board("bri 3 state ais"), "ok");
  ASSERT_EQ(daemon.board("bri 4 state rai"), "ok");
  ASSERT_EQ(daemon.board("bri 5 slip"), "ok");
  ExpectRound({Bri(0, "normal"), Bri(1, "lossCarrier"), Bri(2, "lossBF"), Bri(3, "ais"), Bri(4, "rai"),
               Bri(5, "normal", 1), Bri(6, "normal"), Bri(7, "normal")});

  // A slip counts once; another one later counts again.
  ASSERT_EQ(daemon.board("bri 0 slip"), "ok");
  ExpectRound({Bri(0, "normal", 1), Bri(1, "lossCarrier"), Bri(2, "lossBF"), Bri(3, "ais"), Bri(4, "rai"),
               Bri(5, "normal"), Bri(6, "normal"), Bri(7, "normal")});
  ASSERT_EQ(daemon.board("bri 5 slip"), "ok");
  ASSERT_EQ(daemon.board("bri 1 state activated"), "ok");
  ExpectRound({Bri(0, "normal"), Bri(1, "normal"), Bri(2, "lossBF"), Bri(3, "ais"), Bri(4, "rai"),
               Bri(5, "normal", 1), Bri(6, "normal"), Bri(7, "normal")});

  // Between controllers nothing is reported.
  c.close();
  // Waits for a second clock-source command, the free-run set on disconnection, so the daemon has
  // handled the close before the clock moves.
  ASSERT_TRUE(Daemon::wait_until([&] {
    return Count(daemon.err(), "clkctl: set clock source cmd") >= 2;  // the disconnection's free-run
  }));
  ASSERT_THAT(Advance(5000), StartsWith("ok"));
  ASSERT_TRUE(Connect());
  EXPECT_TRUE(c.silent(300));
  ExpectRound({Bri(0, "normal"), Bri(1, "normal"), Bri(2, "lossBF"), Bri(3, "ais"), Bri(4, "rai"), Bri(5, "normal"),
               Bri(6, "normal"), Bri(7, "normal")});
}

TEST_F(BriLines, AFailedReadIsLoggedAndTheLineStillReported) {
  Start({}, "bri");
  ASSERT_TRUE(Connect());
  ASSERT_EQ(daemon.board("bri fail read"), "ok");
  ASSERT_THAT(Advance(1000), StartsWith("ok"));
  EXPECT_EQ(Next(), Bri(0, "lossCarrier")) << "an unreadable line reads as no line";
  for (int n = 1; n < 8; ++n) EXPECT_EQ(Next(), Bri(n, "normal"));
  EXPECT_TRUE(Logged("spi: read error: channel=0 addr=51\n"));
}

TEST_F(BriLines, ABoardWithoutSpiIsNoticedOnceAndLeftAlone) {
  Start({}, "e1", "e1 absent on\n");
  EXPECT_TRUE(Logged("spi: try init\n"));
  EXPECT_TRUE(Logged("spi: hal without spi\n"));
  ASSERT_TRUE(Connect());
  ASSERT_THAT(Advance(3000), StartsWith("ok"));
  EXPECT_TRUE(c.silent(300)) << "no line reports";
  EXPECT_EQ(Ask(Ping(1)), Ok(1));
  // Three seconds of rounds log the missing bus only once.
  EXPECT_EQ(Count(daemon.err(), "spi: hal without spi\n"), 1u);
  EXPECT_THAT(daemon.err(), Not(HasSubstr("spi: init channel")));
}

}  // namespace bri_lines_test
}  // namespace e2e
