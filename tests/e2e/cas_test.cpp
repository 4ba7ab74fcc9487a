// Channel-associated signalling through the running daemon: what the
// controller asks and hears in cas signals agrees with what the simulated
// CAS driver holds, both ways; refusals travel inside the signals; losing
// the controller closes CAS wherever it was open.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/hardware_fixture.h"

namespace e2e {
namespace cas_test {

using ::testing::StartsWith;

// Framer reports are off, so the controller hears only the CAS signals.
class CasSignalling : public HardwareDaemon {
 protected:
  // Runs after the derived constructor, so any extra_conf set there is already appended to the
  // board configuration.
  void SetUp() override {
    Start({}, "e1", "e1 absent on\n" + extra_conf);
    ASSERT_TRUE(Connect());
  }
  // The signals the command produces, then its success.
  std::vector<std::string> Run(const LGCP::Message& command) {
    c.send(command);
    std::vector<std::string> out;
    // The loop ends at the success answer carrying this command's seq; anything read before it is
    // a signal the command produced.
    const std::string ok = Ok(command.get_seq().getValue());
    // At most ten messages are read, so a daemon that never answers success fails the test instead
    // of hanging it.
    for (int i = 0; i < 10; ++i) {
      std::string next = Next();
      if (next == ok) return out;
      out.push_back(next);
      // The no-message text is kept in out before stopping, so a failed expectation shows where
      // the stream ran dry.
      if (next == "(nothing)") break;
    }
    ADD_FAILURE() << "no success answer";
    return out;
  }
  std::string Show(int trunk) { return daemon.board("cas show " + std::to_string(trunk)); }

  // Appended to the board configuration in SetUp, so it must be set in a derived constructor.
  std::string extra_conf;
  // Shared by all Run calls in one test and advanced with seq++ at each call site.
  int seq = 1;
};

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// In the expected signals the third field is the received bits (1010 gives 10) and the fourth is
// the sent bits. Opening timeslot 5 first yields the trunk's signal on timeslot 0, then the
// channel's.
TEST_F(CasSignalling, BitsAgreeBetweenControllerAndDriverBothWays) {
  EXPECT_EQ(Show(0), "ok trunk=0 open=no");
  EXPECT_THAT(Run(CasCmd(seq++, 0, 5, Cas::open, 0b1001)), ElementsAre(CasSignal(0, 0, 0, 0), CasSignal(0, 5, 0, 9)));
  EXPECT_TRUE(Logged("E1: open cas signalling on trunk(0) - ok\n"));
  EXPECT_EQ(Show(0), "ok trunk=0 open=yes 5:tx=1001,rx=0000");

  // 0x16 is 10110; only the low four bits 0110 are kept, giving 6.
  EXPECT_THAT(Run(CasCmd(seq++, 0, 5, Cas::set, 0x16)), ElementsAre(CasSignal(0, 5, 0, 6))) << "four bits only";
  EXPECT_EQ(Show(0), "ok trunk=0 open=yes 5:tx=0110,rx=0000");

  EXPECT_EQ(daemon.board("cas 0 5 rx 1010"), "ok sent=1");
  EXPECT_EQ(Next(), CasSignal(0, 5, 10, 6)) << "the far end's change, unasked";
  // The same received bits a second time are not forwarded: sent=0, and the controller hears
  // nothing for 200 ms.
  EXPECT_EQ(daemon.board("cas 0 5 rx 1010"), "ok sent=0");
  EXPECT_TRUE(c.silent(200)) << "no change, no record";
  EXPECT_THAT(Run(CasCmd(seq++, 0, 5, Cas::get)), ElementsAre(CasSignal(0, 5, 10, 6)));

  // A second channel on the open trunk: no second trunk open reaches the driver.
  ASSERT_EQ(daemon.board("cas refuse open"), "ok");
  // A trunk-open refusal is armed, yet opening timeslot 7 on the already open trunk succeeds, so
  // the trunk is not opened again. The refusal is then cleared.
  EXPECT_THAT(Run(CasCmd(seq++, 0, 7, Cas::open, 0b0001)), ElementsAre(CasSignal(0, 0, 0, 0), CasSignal(0, 7, 0, 1)));
  ASSERT_EQ(daemon.board("cas refuse open 0"), "ok");
  EXPECT_EQ(Show(0), "ok trunk=0 open=yes 5:tx=0110,rx=1010 7:tx=0001,rx=0000");

  // Closing one channel keeps the trunk and channel 7 open; received bits for the closed channel 5
  // are dropped.
  EXPECT_THAT(Run(CasCmd(seq++, 0, 5, Cas::close)), ElementsAre(CasSignal(0, 5, -1, 1)));
  EXPECT_EQ(Show(0), "ok trunk=0 open=yes 7:tx=0001,rx=0000");
  EXPECT_EQ(daemon.board("cas 0 5 rx 0101"), "ok sent=0 (channel closed)");
  EXPECT_TRUE(c.silent(200));

  // Closing timeslot 0 closes the whole trunk; later get, set and close on it bring only the
  // success answer.
  EXPECT_THAT(Run(CasCmd(seq++, 0, 0, Cas::close)), ElementsAre(CasSignal(0, 0, 1, 0)));
  EXPECT_EQ(Show(0), "ok trunk=0 open=no");
  EXPECT_THAT(Run(CasCmd(seq++, 0, 7, Cas::get)), IsEmpty()) << "a closed trunk answers nothing";
  EXPECT_THAT(Run(CasCmd(seq++, 0, 7, Cas::set, 3)), IsEmpty());
  EXPECT_THAT(Run(CasCmd(seq++, 0, 7, Cas::close)), IsEmpty());
}

// Timeslot 16, like timeslot 0, opens only the trunk. No channel entry appears, and closing 16
// neither signals nor closes the trunk.
TEST_F(CasSignalling, TheSignallingTimeslotOpensOnlyTheTrunk) {
  EXPECT_THAT(Run(CasCmd(seq++, 1, 16, Cas::open, 5)), ElementsAre(CasSignal(1, 0, 0, 0)));
  EXPECT_THAT(Run(CasCmd(seq++, 1, 0, Cas::open, 5)), ElementsAre(CasSignal(1, 0, 0, 0)));
  EXPECT_EQ(Show(1), "ok trunk=1 open=yes");
  EXPECT_THAT(Run(CasCmd(seq++, 1, 16, Cas::close)), IsEmpty());
  EXPECT_EQ(Show(1), "ok trunk=1 open=yes");
}

TEST_F(CasSignalling, RefusalsTravelInsideTheSignals) {
  ASSERT_EQ(daemon.board("cas refuse open"), "ok");
  // A refused trunk open is reported as a timeslot 0 signal with -1 in the third field and logged
  // as fail(-1).
  EXPECT_THAT(Run(CasCmd(seq++, 2, 3, Cas::open, 1)), ElementsAre(CasSignal(2, 0, -1, 0)));
  EXPECT_TRUE(Logged("E1: open cas signalling on trunk(2) - fail(-1)\n"));
  EXPECT_THAT(Run(CasCmd(seq++, 2, 3, Cas::get)), IsEmpty()) << "the trunk did not open";

  // Rows run in order on trunk 2, each arming at most one refusal first. The second row succeeds
  // without re-arming and opens timeslot 3, which later rows set, get and close. A refusal shows
  // as -1 in the third field of the channel's signal, while a channel open still brings the
  // trunk's signal first.
  struct Case {
    const char* refuse;
    Cas what;
    int timeslot;
    std::vector<std::string> signals;
  } cases[] = {
      {"channel", Cas::open, 3, {CasSignal(2, 0, 0, 0), CasSignal(2, 3, -1, 0)}},
      {nullptr, Cas::open, 3, {CasSignal(2, 0, 0, 0), CasSignal(2, 3, 0, 1)}},
      {"get", Cas::open, 4, {CasSignal(2, 0, 0, 0), CasSignal(2, 4, -1, 0)}},
      {"set", Cas::set, 3, {CasSignal(2, 3, -1, 0)}},
      {"get", Cas::get, 3, {CasSignal(2, 3, -1, 0)}},
      {"channel", Cas::close, 3, {CasSignal(2, 3, -1, 0)}},
      {nullptr, Cas::set, 9, {CasSignal(2, 9, -1, 0)}},   // a channel never opened
      {nullptr, Cas::open, 40, {CasSignal(2, 0, 0, 0), CasSignal(2, 40, -1, 0)}},  // no such timeslot
      {"close", Cas::close, 0, {CasSignal(2, 0, -1, 0)}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.refuse ? k.refuse : "-") + " " + std::to_string(k.timeslot));
    if (k.refuse) ASSERT_EQ(daemon.board(std::string("cas refuse ") + k.refuse), "ok");
    EXPECT_EQ(Run(CasCmd(seq++, 2, k.timeslot, k.what, 1)), k.signals);
  }
  // Timeslot 3's refused close also kept the channel, which still holds the sent bits 0001 from
  // the second row.
  EXPECT_THAT(Show(2), StartsWith("ok trunk=2 open=yes 3:tx=0001")) << "a refused close leaves the trunk open";
}

TEST_F(CasSignalling, TrunksOutOfRangeAreAnsweredWithoutSignals) {
  // Trunks 0 to 3 are used elsewhere; 4, -1 and 1000 get only the success answer for each of the
  // four kinds.
  for (int trunk : {4, -1, 1000}) {
    SCOPED_TRACE(trunk);
    for (Cas what : {Cas::open, Cas::close, Cas::set, Cas::get}) EXPECT_THAT(Run(CasCmd(seq++, trunk, 5, what, 1)), IsEmpty());
  }
  // Other ioctl kinds without a slot are the E1 service's too, and do nothing.
  EXPECT_EQ(Ask(Command([](LGCP::Command& cmd) { cmd.get_ioctl().get_deactivateRecord(); }, seq)), Ok(seq));
}

TEST_F(CasSignalling, ARecordThatIsNotACasChangeIsIgnored) {
  ASSERT_THAT(Run(CasCmd(seq++, 3, 1, Cas::open, 0)), ElementsAre(CasSignal(3, 0, 0, 0), CasSignal(3, 1, 0, 0)));
  // Each board command hands the reader one record it must ignore, reported as readers=1. The 300
  // ms of silence shows none became a signal, and a real change afterwards still arrives.
  for (const char* n : {"5", "11", "13", "64"}) ASSERT_EQ(daemon.board(std::string("cas junk ") + n), "ok readers=1");
  EXPECT_TRUE(c.silent(300));
  EXPECT_EQ(daemon.board("cas 3 1 rx 1111"), "ok sent=1");
  EXPECT_EQ(Next(), CasSignal(3, 1, 15, 0));
}

TEST_F(CasSignalling, LosingTheControllerClosesCasWhereverItWasOpen) {
  ASSERT_THAT(Run(CasCmd(seq++, 0, 5, Cas::open, 1)), ElementsAre(CasSignal(0, 0, 0, 0), CasSignal(0, 5, 0, 1)));
  ASSERT_THAT(Run(CasCmd(seq++, 2, 16, Cas::open, 0)), ElementsAre(CasSignal(2, 0, 0, 0)));
  // Timeslot 16 opened trunk 2 without a channel; trunk 1 was never opened and stays closed as a
  // comparison.
  ASSERT_EQ(Show(1), "ok trunk=1 open=no");
  c.close();
  // Closing the controller must close both open trunks; the check polls because the daemon notices
  // the close in its own time.
  EXPECT_TRUE(Daemon::wait_until([&] { return Show(0) == "ok trunk=0 open=no" && Show(2) == "ok trunk=2 open=no"; }))
      << Show(0) << " / " << Show(2);

  // The next controller finds CAS closed and can open it again.
  ASSERT_TRUE(Connect());
  // A get that brings no signal confirms that trunk 0 is closed for the new controller.
  EXPECT_THAT(Run(CasCmd(seq++, 0, 5, Cas::get)), IsEmpty());
  EXPECT_THAT(Run(CasCmd(seq++, 0, 5, Cas::open, 2)), ElementsAre(CasSignal(0, 0, 0, 0), CasSignal(0, 5, 0, 2)));
}

class CasWithoutDriver : public CasSignalling {
 protected:
  // Set before SetUp runs, so the board starts with the CAS driver absent.
  CasWithoutDriver() { extra_conf = "cas absent on\n"; }
};

TEST_F(CasWithoutDriver, CommandsDoNothingUntilTheDriverAppears) {
  // With the driver absent, an open brings only success. After "cas absent off", the next command
  // opens the interface and the usual signals follow.
  EXPECT_THAT(Run(CasCmd(seq++, 0, 5, Cas::open, 1)), IsEmpty());
  ASSERT_EQ(daemon.board("cas absent off"), "ok");
  EXPECT_THAT(Run(CasCmd(seq++, 0, 5, Cas::open, 1)), ElementsAre(CasSignal(0, 0, 0, 0), CasSignal(0, 5, 0, 1)));
  EXPECT_TRUE(Logged("E1: cas interface opened!\n"));
}

}  // namespace cas_test
}  // namespace e2e
