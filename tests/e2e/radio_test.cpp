// An ORVA radio control through the running daemon, on a test-only slot kind
// that holds one: records arriving on its header-extension session reach the
// controller as rtpExt signals, rtpExt ioctls go out as records, the status
// timer runs on the daemon's clock, and destroying the slot detaches.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/hardware_fixture.h"
#include "tests/e2e/slot_commands.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr unsigned kSlot = 41;

std::string Success(int seq, unsigned slot) {
  return "{ seq " + std::to_string(seq) + ", slot " + std::to_string(slot) + ", pdu response : success : NULL }";
}

LGCP::Message RtpExt(int seq, const std::function<void(TERM::RadioModifier&)>& fill) {
  return Command([&](LGCP::Command& c) { fill(c.get_ioctl().get_rtpExt()); }, seq, kSlot);
}

class RadioProbe : public HardwareDaemon {
 protected:
  void Create(unsigned timeslot) {
    daemon.use_binary(KELVAD_RADIO_PROBE_BINARY);
    Start({}, "e1", "e1 absent on\nclock hold on\n");
    ASSERT_TRUE(Connect());
    ASSERT_EQ(Ask(CreateTrunk(1, kSlot, 251, timeslot)), Success(1, kSlot)) << daemon.err();
    ASSERT_THAT(Board("rtpext sessions"), HasSubstr("count=1 "));
    Board("rtpext clear");
  }
  std::string Board(const std::string& line) { return daemon.board(line); }
};

TEST_F(RadioProbe, PeerRecordsReachTheControllerAsRtpExtSignals) {
  Create(0);
  // GW_FLAG_PTT, priority 4, push-to-talk; then a record that does not unpack.
  ASSERT_EQ(Board("rtpext inject 5 10.0.0.9 14000000"), "ok readers=1");
  ASSERT_EQ(Board("rtpext inject 5 10.0.0.9 03440000"), "ok readers=1");
  const std::string signal = Next();
  EXPECT_THAT(signal, HasSubstr("slot 41, pdu signal : rtpExt : { status orva : { flags { prio 0, ptt FALSE"));
  EXPECT_THAT(signal, HasSubstr("request orva : { addr { session-addr \"10.0.0.9\", session-ssrc 5 }, "
                                "params gw-set-ptt : { flags { prio 4, ptt TRUE"));
  EXPECT_TRUE(c.silent(300));

  EXPECT_EQ(Ask(DestroySlot(2, kSlot)), Success(2, kSlot));
  EXPECT_EQ(Board("rtpext sessions"), "ok count=0");
}

TEST_F(RadioProbe, RtpExtIoctlsGoOutAsRecordsAndTheFilterFollows) {
  Create(0);
  EXPECT_EQ(Ask(RtpExt(2,
                       [](TERM::RadioModifier& m) {
                         m.get_orva().get_addr().get_session_addr() = "10.0.0.7";
                         m.get_orva().get_addr().get_session_ssrc() = 7u;
                         auto& t = m.get_orva().get_params().get_wm_trans();
                         t.get_flags().set_prio(5);
                         t.get_flags().set_ptt(true);
                         t.get_ip() = "10.0.0.7";
                         t.get_ssrc() = 7u;
                       })),
            Success(2, kSlot));
  EXPECT_THAT(Board("rtpext show"), HasSubstr(": WM_TRANS prio=5 t=0 p=1 "));
  EXPECT_THAT(Board("rtpext show"), HasSubstr("payload=0700000A00000007"));
  EXPECT_THAT(Board("rtpext sessions"), HasSubstr("filter=10.0.0.7,"));

  // A lower-priority peer is kept from the controller while 10.0.0.7 holds the radio.
  ASSERT_EQ(Board("rtpext inject 6 10.0.0.8 03740000"), "ok readers=1");
  EXPECT_TRUE(c.silent(300));

  // The other family's modifier is not this slot's.
  EXPECT_THAT(Ask(RtpExt(3, [](TERM::RadioModifier& m) { m.get_ed_137(); })), Not(Success(3, kSlot)));
}

TEST_F(RadioProbe, StatusTimerRunsOnTheDaemonsClock) {
  Create(1);
  EXPECT_THAT(Board("rtpext show"), HasSubstr("records=0"));
  Advance(1000);
  const std::string shown = Board("rtpext show");
  EXPECT_THAT(shown, HasSubstr("records=4 "));
  for (const char* type : {": WM_FLAG ", ": WM_CHAN ", ": WM_SELECT_RC_CHAN ", ": WM_STANDBY "})
    EXPECT_THAT(shown, HasSubstr(type));
}

}  // namespace
}  // namespace e2e
