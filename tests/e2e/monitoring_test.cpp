// The running daemon's monitoring: the links to two SNMP agents (full set on
// connect, then only changes, pings after five seconds of its own silence,
// a silent agent dropped after thirty and reconnected), the status files
// under /var/monitoring as the board changes, and the display command.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "asn1/per/coder_env.h"
#include "tests/e2e/hardware_fixture.h"
#include "tests/e2e/mon_agent.h"

namespace e2e {
namespace monitoring_test {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The uniq numbers of the settings of one frame, in order.
std::vector<int> Uniqs(const MonAgent::Bytes& frame) {
  MON::Message m;
  std::vector<int> out;
  // The first four bytes are the frame header; a ping or an undecodable frame yields an empty
  // list.
  if (!ASN1::CoderEnv(ASN1::CoderEnv::per_Aligned).decode(frame.begin() + 4, frame.end(), m) ||
      !m.get_pdu().is_command() || !m.get_pdu().get_command().is_snmp_set())
    return out;
  for (auto& s : m.get_pdu().get_command().get_snmp_set().get_commands()) out.push_back(int(s.get_uniq()));
  return out;
}

class Monitoring : public HardwareDaemon {
 protected:
  // Two agents "a" (tarq) and "b" (orvagw), then what else the test wants.
  void StartWithAgents(const std::string& more_config = "", const std::string& board_conf = "",
                       const std::string& profile = "e1") {
    daemon.write_file("/usr/local/etc/server.conf",
                      "[snmpagent]\nhost = 127.0.0.1:" + std::to_string(a.port()) + "\nname = tarq\n" +
                          "[snmpagent]\nhost = 127.0.0.1:" + std::to_string(b.port()) + "\nname = orvagw\n" +
                          more_config);
    Start({}, profile, board_conf);
  }
  // Both links up, each with the two messages of the full set.
  void AcceptBoth() {
    // The daemon connects to each agent; a waits first, and b's connection waits in its listen
    // queue meanwhile.
    ASSERT_TRUE(a.accept());
    ASSERT_TRUE(b.accept());
    ASSERT_TRUE(a.pump(5000, 2));
    ASSERT_TRUE(b.pump(5000, 2));
  }
  // Moves the clock and collects what each agent then gets: `frames` each
  // (waited for), then a short look for anything more.
  void Step(int ms, size_t frames = 0) {
    // Clearing first makes frames and settings hold only what this step brought.
    a.clear();
    b.clear();
    ASSERT_THAT(Advance(ms), StartsWith("ok"));
    // With a count, up to five seconds are allowed for it to arrive; without one, 150 ms only
    // shows whether anything came at all.
    if (a.connected()) a.pump(frames ? 5000 : 150, frames);
    if (b.connected()) b.pump(frames ? 5000 : 150, frames);
    if (frames) {
      // A second short look catches frames beyond the count, so tests can assert nothing extra was
      // sent.
      if (a.connected()) a.pump(150);
      if (b.connected()) b.pump(150);
    }
  }
  // The board settled: every check ran once and the interfaces count as running.
  void Settle() {
    // The four steps move the clock 5000 ms in all, the time later tests count from.
    Step(1000, 2);  // versions, configuration, framers, temperature
    Step(1000, 2);  // power, DIP, first interface samples
    Step(2000, 2);  // interfaces running from the second sample
    Step(1000, 2);  // the local controller process
  }
  std::string File(const std::string& name) { return daemon.read_file("/var/monitoring/" + name); }

  TestAgent a, b;
};

TEST_F(Monitoring, BothAgentsGetTheFullSetOnConnectThenOnlyChanges) {
  StartWithAgents();
  AcceptBoth();
  for (TestAgent* agent : {&a, &b}) {
    SCOPED_TRACE(agent->port());
    ASSERT_EQ(agent->frames.size(), 2u);
    const auto s = agent->settings();
    EXPECT_THAT(s, Contains("gatewayCommon.driverBuild[0] = driver [3.2.0 2026-03-14]"));
    EXPECT_THAT(s, Contains("gatewayCommon.powerStatus[0] = 0"));
    EXPECT_THAT(s, Contains("gatewayCommon.gatewayDip[0] = 4294967295"));
    EXPECT_THAT(s, Contains("gatewayCommon.gatewayConfigVersion[0] = 4294967295"));
    EXPECT_THAT(s, Contains("e1Table.e1StatusDsc[4] = absent"));
    EXPECT_THAT(s, Contains("ifTable.ifDescr[2] = eth0"));
    EXPECT_THAT(s, Contains("statusGeneral.sgBuildVersion[0] = "));
    // The first setting ever queued is 1; buffer 2's message goes first and
    // the numbers run on into buffer 4's.
    const auto first = Uniqs(agent->frames[0]), second = Uniqs(agent->frames[1]);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(first.front(), 1);
    // For agent a this compares a with itself; for b it checks both got the same numbers.
    EXPECT_EQ(Uniqs(agent->frames[0]), Uniqs(a.frames[0])) << "the same settings go to every agent";
    std::set<int> all(first.begin(), first.end());
    all.insert(second.begin(), second.end());
    // Equal sizes mean no number appears twice across the two frames.
    EXPECT_EQ(all.size(), first.size() + second.size());
    // Distinct numbers starting at 1 whose largest equals their count run 1..N without gaps.
    EXPECT_EQ(*all.rbegin(), int(all.size()));
  }
  // 7 items of mask 6 or 2 in common, 4 framers x 6, 3 interfaces x 3 in buffer 2;
  // 6 common, 4 versions, 9 interface items in buffer 4.
  EXPECT_EQ(Uniqs(a.frames[0]).size(), 7u + 24u + 9u);
  // 6 + 4 + 9 = 19 settings in the second.
  EXPECT_EQ(Uniqs(a.frames[1]).size(), 6u + 4u + 9u);

  Settle();
  // Settle ended at 5000, so this step lands at 6000.
  Step(1000);  // t = 6000: a power check that finds nothing new
  EXPECT_TRUE(a.frames.empty()) << "nothing changed, nothing sent";

  ASSERT_EQ(daemon.board("hal power 1"), "ok");
  // At t = 8000 the next power check sees the change and sends it in both buffers' messages, hence
  // two frames.
  Step(2000, 2);
  for (TestAgent* agent : {&a, &b}) {
    // The same line appears once per frame, one from each buffer.
    EXPECT_THAT(agent->settings(), ElementsAre("gatewayCommon.powerStatus[0] = 1", "gatewayCommon.powerStatus[0] = 1"));
    ASSERT_EQ(agent->frames.size(), 2u);
    const auto u1 = Uniqs(agent->frames[0]), u2 = Uniqs(agent->frames[1]);
    ASSERT_EQ(u1.size(), 1u);
    ASSERT_EQ(u2.size(), 1u);
    EXPECT_EQ(u2[0], u1[0] + 1) << "one queued setting per buffer, consecutive";
  }
}

TEST_F(Monitoring, PingsAfterFiveSecondsOfOwnSilence) {
  StartWithAgents();
  AcceptBoth();
  Settle();  // the last message went at 5000 ms (the controller check)
  // Settle's last frame went at 5000, so t = 9999 is one millisecond short of the five-second
  // silence.
  Step(4999);
  EXPECT_TRUE(a.frames.empty());
  EXPECT_TRUE(b.frames.empty());
  // At t = 10000 exactly one frame, the ping, is expected.
  Step(1, 1);
  const MonAgent::Bytes ping{0x03, 0x00, 0x00, 0x05, 0x18};
  EXPECT_THAT(a.frames, ElementsAre(ping));
  EXPECT_THAT(b.frames, ElementsAre(ping));
  // Answered pings keep the links: a minute of pings only.
  for (int i = 0; i < 12; ++i) {
    // Twelve five-second steps cover one minute with a ping in each.
    Step(5000, 1);
    ASSERT_TRUE(a.connected());
    EXPECT_THAT(b.frames, ElementsAre(ping)) << i;
  }
  // The answered pings count as hearing from the agents.
  EXPECT_EQ(Count(daemon.err(), "ping timeout"), 0u);
}

TEST_F(Monitoring, ASilentAgentIsDroppedAfterThirtySecondsAndGetsTheFullSetAgain) {
  StartWithAgents();
  AcceptBoth();
  Settle();  // t = 5000; b's last answer came at 5000
  // From here b's session leaves the gateway's frames unanswered.
  b.set_answering(false);
  // Pings at 10000 .. 35000 go unanswered; the one at 40000 finds b silent
  // for 35 s and drops it. a answers and stays.
  for (int t = 10000; t <= 35000; t += 5000) {
    // Six steps bring the clock to 35000 with b still linked.
    Step(5000, 1);
    ASSERT_TRUE(b.connected()) << t;
  }
  // t = 40000: the step's own short look may miss the close.
  Step(5000);
  // A longer pump gives the daemon time to close the link, which sets closed.
  b.pump(5000);
  EXPECT_TRUE(b.closed);
  EXPECT_TRUE(Logged("snmpagent.orvagw 127.0.0.1:" + std::to_string(b.port()) + ": ping timeout !!! now="));
  EXPECT_TRUE(Logged("snmpagent.orvagw 127.0.0.1:" + std::to_string(b.port()) +
                     ": connection lost, reset snmpagent instance"));
  EXPECT_TRUE(a.connected());
  EXPECT_EQ(Count(daemon.err(), "snmpagent.tarq 127.0.0.1:" + std::to_string(a.port()) + ": ping timeout"), 0u);

  // The connector comes back 10 s later; the agent gets everything again.
  b.set_answering(true);
  // t = 49999, one millisecond before the reconnect is due.
  Step(9999);
  // A short wait shows no connection arrives early.
  ASSERT_FALSE(b.accept(300));
  // t = 50000, ten seconds after the drop.
  ASSERT_THAT(Advance(1), StartsWith("ok"));
  ASSERT_TRUE(b.accept());
  b.clear();
  // The reconnected agent gets the two messages of the full set.
  ASSERT_TRUE(b.pump(5000, 2));
  // After Settle the board reads as both supplies, reported as 3.
  EXPECT_THAT(b.settings(), Contains("gatewayCommon.powerStatus[0] = 3"));
  EXPECT_THAT(b.settings(), Contains("e1Table.e1StatusDsc[1] = Synchronized"));
  EXPECT_THAT(b.settings(), Contains("ifTable.ifOperStatus[2] = 1"));
  EXPECT_THAT(b.settings(), Contains("gatewayCommon.controllerStatus[0] = 4"));
  // The full resend goes to every connected agent, a included.
  a.pump(2000, 2);
  EXPECT_THAT(a.settings(), Contains("gatewayCommon.powerStatus[0] = 3"));
}

// Start-up empties /var/monitoring of all an earlier run left there, however
// much that is, and the configuration archive is found among many files,
// some of them stamped after January 2038. The daemon runs in 2040 here: its
// checks keep their periods.
TEST_F(Monitoring, StartUpEmptiesTheFolderAndFindsTheArchiveAmongManyFiles) {
  // Three hundred leftover board files, plus the ten subfolders below, fill the folder.
  for (int i = 0; i < 300; ++i) daemon.write_file("/var/monitoring/board" + std::to_string(i), "1\n0\n2\n");
  for (int s = 0; s < 10; ++s) daemon.write_file("/var/monitoring/net" + std::to_string(s) + "/2/ip", "10.0.0.2");
  for (int i = 0; i < 300; ++i) daemon.write_file("/usr/local/etc/backup" + std::to_string(i), "");
  // Both access and modification times are set to the same moment.
  const timespec in2040[2] = {{time_t(2208988800), 0}, {time_t(2208988800), 0}};  // 2040-01-01
  for (const char* stamped : {"/var/monitoring/board7", "/var/monitoring/net3", "/usr/local/etc/backup5"})
    ASSERT_EQ(::utimensat(AT_FDCWD, daemon.path(stamped).c_str(), in2040, 0), 0) << stamped;
  // The two hex fields of the archive name become the config_version file, joined by a dash.
  daemon.write_file("/usr/local/etc/config.0000000a.00000000000000ff", "");
  ASSERT_EQ(::utimensat(AT_FDCWD, daemon.path("/usr/local/etc/config.0000000a.00000000000000ff").c_str(), in2040, 0), 0);

  // The board clock starts at the given moment, so the daemon runs in 2040.
  StartWithAgents("", "clock set 2040-01-01T00:00:00Z\n");
  AcceptBoth();
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(daemon.path("/var/monitoring")))
    left.insert(entry.path().filename().string());
  // Every leftover file and folder is gone; term_cnts is made by the new run.
  EXPECT_EQ(left, std::set<std::string>{"term_cnts"}) << "only what this run made";

  Step(1000, 2);  // the background check reads the archive name
  EXPECT_EQ(File("config_version"), "0000000a-00000000000000ff");
  // The agents get the first field, 0000000a, as the number 10.
  EXPECT_THAT(a.settings(), Contains("gatewayCommon.gatewayConfigVersion[0] = 10"));
  Step(1000, 2);
  Step(2000, 2);
  Step(1000, 2);
  // The remaining three steps finish the same schedule as Settle.
  EXPECT_EQ(File("powerstatus"), "3");
  EXPECT_EQ(File("controller/self/status"), "4");
}

TEST_F(Monitoring, StatusFilesFollowTheBoard) {
  StartWithAgents();
  AcceptBoth();
  // Before the first power check the file exists but holds nothing.
  EXPECT_EQ(File("powerstatus"), "") << "nothing read yet";
  Settle();
  EXPECT_EQ(File("powerstatus"), "3");
  EXPECT_EQ(File("dip"), "0");
  EXPECT_EQ(File("config_version"), "0000000a-00000000000000ff");
  EXPECT_EQ(File("controller/self/status"), "4") << "the local controller runs, no connection";
  EXPECT_EQ(File("controller/192.168.0.10/status"), "4") << "the board's first private address is its own";
  EXPECT_TRUE(daemon.exists("/var/monitoring/term_cnts"));

  ASSERT_EQ(daemon.board("hal power 2"), "ok");
  ASSERT_EQ(daemon.board("hal dip 7"), "ok");
  // t = 6000: a power check, which also picks up the DIP change.
  Step(1000, 2);
  EXPECT_EQ(File("powerstatus"), "2");
  EXPECT_EQ(File("dip"), "7");
  // Each of the two frames carries both changed items, so each line appears twice.
  EXPECT_THAT(a.settings(), ElementsAre("gatewayCommon.powerStatus[0] = 2", "gatewayCommon.gatewayDip[0] = 7",
                                        "gatewayCommon.powerStatus[0] = 2", "gatewayCommon.gatewayDip[0] = 7"));

  // A read of 0 counts as both supplies; 7 as unknown.
  ASSERT_EQ(daemon.board("hal power 0"), "ok");
  // The power check runs every two seconds from here: t = 8000.
  Step(2000, 2);
  EXPECT_EQ(File("powerstatus"), "3");
  ASSERT_EQ(daemon.board("hal power 7"), "ok");
  Step(2000, 2);
  // Power read 7 gives status 0.
  EXPECT_EQ(File("powerstatus"), "0");

  // An interface down in one sample stays up; in two of three it goes down.
  ASSERT_EQ(daemon.board("net if 2 down"), "ok");
  // t = 12000: only one interface sample has seen the link down, so nothing is sent.
  Step(2000);
  EXPECT_TRUE(a.settings().empty());
  // t = 14000: the second down sample changes the interface, and all three of its items are sent
  // again in both messages.
  Step(2000, 2);
  EXPECT_THAT(a.settings(), ElementsAre("ifTable.ifDescr[2] = eth0", "ifTable.ifAdminStatus[2] = 2",
                                        "ifTable.ifOperStatus[2] = 2", "ifTable.ifDescr[2] = eth0",
                                        "ifTable.ifAdminStatus[2] = 2", "ifTable.ifOperStatus[2] = 2"));

  // The local controller process goes away.
  ASSERT_EQ(daemon.board("proc controller off"), "ok");
  Step(1000, 2);  // t = 15000: the controller check
  // The controller gone reads as status 5, against 4 while it ran.
  EXPECT_EQ(File("controller/self/status"), "5");
  EXPECT_THAT(a.settings(), Contains("gatewayCommon.controllerStatus[0] = 5"));
}

TEST_F(Monitoring, AFramerLosingItsSignalReachesTheAgentsAtTheNextBackgroundCheck) {
  StartWithAgents();
  AcceptBoth();
  Settle();
  // The framer state changes on the board, but nothing reads it until the next background round.
  ASSERT_EQ(daemon.board("e1 2 state lossCarrier"), "ok");
  // The framer files are read once a minute: 61000 is the next round.
  for (int t = 10000; t <= 60000; t += 5000) Step(5000, 1);
  // t = 61000: the framer files are read, and e1Table index 3 holds the framer the board calls 2.
  Step(1000, 1);
  EXPECT_THAT(a.settings(), ElementsAre("e1Table.e1Connected[3] = 0", "e1Table.e1StatusDsc[3] = No Carrier",
                                        "e1Table.e1SignalLoss[3] = 1", "e1Table.e1FrameAlignLoss[3] = 1",
                                        "e1Table.e1NegSlipCount[3] = 0", "e1Table.e1PosSlipCount[3] = 0"));
}

TEST_F(Monitoring, TheControllerHearsThePowerSuppliesWhenItConnectsAndWhenTheyChange) {
  StartWithAgents();
  AcceptBoth();
  c.keep_power_signals();
  // What the controller gets next: the four trunk reports and, maybe, power.
  auto round = [&](size_t count) {
    std::vector<std::string> got;
    for (size_t i = 0; i < count; ++i) got.push_back(Next());
    EXPECT_TRUE(c.silent(200));
    return got;
  };
  // Settle runs the power check first, so the supplies are known when the connection arrives.
  Settle();  // the power supplies are known before the controller comes
  ASSERT_TRUE(Connect());
  // Four trunk reports and one power signal.
  const auto first = round(5);
  EXPECT_THAT(first, Contains("{ pdu signal : power : both }")) << "told at once";
  // Exactly one power signal, not one per check.
  EXPECT_EQ(std::count(first.begin(), first.end(), "{ pdu signal : power : both }"), 1);
  ASSERT_EQ(daemon.board("hal power 1"), "ok");
  // Power read 1 is reported to the controller as standby.
  ASSERT_THAT(Advance(1000), StartsWith("ok"));  // t = 6000: a power check
  EXPECT_THAT(round(5), Contains("{ pdu signal : power : standby }"));
  ASSERT_THAT(Advance(1000), StartsWith("ok"));
  // t = 7000 has no power check, so only the four trunk reports come.
  EXPECT_THAT(round(4), Contains(TrunkStatus({3, "normal"}))) << "no power check, no news";
}

TEST_F(Monitoring, ATrunkStateChangeFromTheE1ServiceMakesOneFullResend) {
  StartWithAgents();
  AcceptBoth();
  Settle();
  ASSERT_TRUE(Connect());
  ExpectQuietTrunks();  // "normal" is what the framer files said: no change
  // Short pumps drain whatever the connection caused, so the clear below starts from a quiet link.
  a.pump(300);
  b.pump(300);
  a.clear();
  ASSERT_EQ(daemon.board("e1 0 state ais"), "ok");
  ASSERT_THAT(Advance(1000), StartsWith("ok"));
  // The board's trunk 0 appears as e1Table index 1 in the agents' settings.
  EXPECT_EQ(Next(), TrunkStatus({0, "ais", 0, 0, 0, 1}));
  for (int t = 1; t < 4; ++t) EXPECT_EQ(Next(), TrunkStatus({t, "normal"}));
  // The trunk change triggers a full resend of both messages.
  ASSERT_TRUE(a.pump(5000, 2));
  EXPECT_THAT(a.settings(), Contains("e1Table.e1StatusDsc[1] = AIS"));
  EXPECT_THAT(a.settings(), Contains("e1Table.e1Connected[1] = 1")) << "AIS keeps the carrier";
  EXPECT_THAT(a.settings(), Contains("gatewayCommon.powerStatus[0] = 3")) << "everything again";
  a.clear();
  ASSERT_THAT(Advance(1000), StartsWith("ok"));
  // The same AIS state is reported again to the controller.
  EXPECT_EQ(Next(), TrunkStatus({0, "ais", 0, 0, 0, 1}));
  for (int t = 1; t < 4; ++t) EXPECT_EQ(Next(), TrunkStatus({t, "normal"}));
  a.pump(300);
  // An unchanged state after a report sends nothing to the agents.
  EXPECT_THAT(a.settings(), Not(Contains("e1Table.e1StatusDsc[1] = AIS"))) << "the same state again: no resend";
}

LGCP::Message Display(int seq, const std::function<void(LGCP::DisplayParams&)>& build) {
  return Command([&](LGCP::Command& c) { build(c.get_display()); }, seq);
}

TEST_F(Monitoring, DisplayReachesTheFilesTheAgentsAndTheLeds) {
  StartWithAgents();
  AcceptBoth();
  Settle();
  ASSERT_TRUE(Connect());
  ExpectQuietTrunks();
  a.pump(300);
  b.pump(300);

  // Returns a builder for one board-status display, so each Ask below builds its own message.
  auto board = [](int position, const char* version, int status) {
    return [=](LGCP::DisplayParams& d) {
      auto& p = d.get_board().get_boardStatus();
      p.get_position() = position;
      p.get_version().assign(version, version + std::strlen(version));
      p.get_status() = LGCP::ExtBoardStatus::Value(status);
      p.get_type() = LGCP::ExtBoardType::fxs;
    };
  };
  a.clear();
  EXPECT_EQ(Ask(Display(1, board(3, "1.0", 1))), Ok(1));
  EXPECT_EQ(Ask(Display(2, board(3, "1.1", 3))), Ok(2));
  // Both displays name position 3, so the later one's status and version are in the file.
  EXPECT_EQ(File("board3"), "3\n1.1\n2\n") << "the newer board replaces the older";
  a.pump(2000, 2);
  // Each board change reaches the agent at once, three items per display.
  EXPECT_THAT(a.settings(), ElementsAre("extBoardTable.extBoardStatus[3] = 1", "extBoardTable.extBoardSoftVer[3] = 1.0",
                                        "extBoardTable.extBoardType[3] = 2", "extBoardTable.extBoardStatus[3] = 3",
                                        "extBoardTable.extBoardSoftVer[3] = 1.1", "extBoardTable.extBoardType[3] = 2"));

  a.clear();
  EXPECT_EQ(Ask(Display(3, [](LGCP::DisplayParams& d) {
              d.get_snmpTrapReceivers().push_back(ASN1::IA5String("10.0.0.7"));
              d.get_snmpTrapReceivers().push_back(ASN1::IA5String("10.0.0.8"));
            })),
            Ok(3));
  a.pump(2000, 1);
  // Trap receivers reach the agent as plain lines without " = ", which settings() would drop, so
  // the raw lines are checked.
  EXPECT_THAT(a.lines, ElementsAre("trapsink 10.0.0.7", "trapsink 10.0.0.8"));
  a.clear();
  EXPECT_EQ(Ask(Display(4, [](LGCP::DisplayParams& d) { d.get_snmpTrapReceivers(); })), Ok(4));
  // Passes when no frame arrives, whether pump timed out or the link closed.
  EXPECT_FALSE(a.pump(300, 1) && !a.frames.empty()) << "an empty list sends nothing";
  EXPECT_TRUE(a.frames.empty());

  // E1 LEDs: trunk 1 uses bits 2 (link) and 3 (line).
  auto led = [](int e1, bool line, bool value) {
    return [=](LGCP::DisplayParams& d) {
      d.get_framer().get_e1() = unsigned(e1);
      if (line)
        d.get_framer().get_info().get_line() = value;
      else
        d.get_framer().get_info().get_link() = value;
    };
  };
  // Five displays toggle trunk 1's line and link flags in turn.
  EXPECT_EQ(Ask(Display(5, led(1, true, true))), Ok(5));
  EXPECT_EQ(Ask(Display(6, led(1, false, true))), Ok(6));
  EXPECT_EQ(Ask(Display(7, led(1, true, true))), Ok(7));
  EXPECT_EQ(Ask(Display(8, led(1, false, false))), Ok(8));
  EXPECT_EQ(Ask(Display(9, led(1, true, false))), Ok(9));
  // The board reports six LED writes and each written value in order.
  EXPECT_THAT(daemon.board("hal leds"), StartsWith("ok leds=0x00 writes=6 history=0x00,0x0C,0x08,0x08,0x0C,0x00"));

  a.clear();
  EXPECT_EQ(Ask(Display(10,
                        [](LGCP::DisplayParams& d) {
                          d.get_termCounter().get_owner() = LGCP::TermCounterOwner::router;
                          d.get_termCounter().get_cnt() = 12;
                        })),
            Ok(10));
  // An extBoard counter names its board by ownerId, which becomes the board5 file name.
  EXPECT_EQ(Ask(Display(11,
                        [](LGCP::DisplayParams& d) {
                          d.get_termCounter().get_owner() = LGCP::TermCounterOwner::extBoard;
                          d.get_termCounter().set_ownerId(ASN1::INTEGER(5));
                          d.get_termCounter().get_cnt() = 4;
                        })),
            Ok(11));
  EXPECT_EQ(File("term_cnts/router"), "12");
  EXPECT_EQ(File("term_cnts/board5"), "4");
  // The two counters come to the agent in four frames.
  a.pump(2000, 4);
  EXPECT_THAT(a.settings(), Contains("gatewayTermCounters.routerTermCnt[0] = 12"));
  EXPECT_THAT(a.settings(), Contains("extBoardTermCntTable.extBoardTermCnt[5] = 4"));

  a.clear();
  EXPECT_EQ(Ask(Display(12,
                        [](LGCP::DisplayParams& d) {
                          MON::SnmpSetCommand s;
                          s.get_uniq() = 77;
                          auto& id = s.get_id().get_name();
                          id.get_section() = "net";
                          id.get_name() = "ip";
                          id.get_index() = 2;
                          s.get_value() = "10.1.2.3";
                          d.get_snmp_set().get_commands().push_back(s);
                          MON::SnmpSetCommand bad = s;
                          // A copy of the same setting whose section is "..", to see whether a
                          // path can climb out of the folder.
                          bad.get_id().get_name().get_section() = "..";
                          d.get_snmp_set().get_commands().push_back(bad);
                        })),
            Ok(12));
  EXPECT_EQ(File("net/2/ip"), "10.1.2.3");
  // The ".." section is still sent to the agents below, but no file is written outside the
  // monitoring folder.
  EXPECT_FALSE(daemon.exists("/var/2/ip")) << "a section name cannot leave the folder";
  a.pump(2000, 1);
  EXPECT_THAT(a.settings(), ElementsAre("net.ip[2] = 10.1.2.3", "...ip[2] = 10.1.2.3"));
  // Both settings keep the uniq 77 the controller gave them instead of the daemon's own numbering.
  EXPECT_EQ(Uniqs(a.frames.at(0)), (std::vector<int>{77, 77})) << "sent at once with the controller's numbers";

  // The controller reports the state of another host's controller.
  a.clear();
  EXPECT_EQ(Ask(Display(13,
                        [](LGCP::DisplayParams& d) {
                          d.get_controller().get_host().get_iaddr() = "10.9.8.7";
                          d.get_controller().get_host().get_port() = 0;
                          d.get_controller().get_status() = HSP::ControllerStatus::active;
                        })),
            Ok(13));
  // A remote controller gets its own folder named by its address; active is written as 2.
  EXPECT_EQ(File("controller/10.9.8.7/status"), "2");
  a.pump(2000, 2);
  // A remote controller's status changes no agent item, but the message is still sent with the
  // unchanged value 4.
  EXPECT_THAT(a.settings(), ElementsAre("gatewayCommon.controllerStatus[0] = 4", "gatewayCommon.controllerStatus[0] = 4"))
      << "the item is the gateway's own controller, which did not change";
  a.clear();
  EXPECT_EQ(Ask(Display(14,
                        [](LGCP::DisplayParams& d) {
                          // The board's own address, so this update goes to self.
                          d.get_controller().get_host().get_iaddr() = "192.168.0.10";
                          d.get_controller().get_host().get_port() = 0;
                          d.get_controller().get_status() = HSP::ControllerStatus::standby;
                        })),
            Ok(14));
  EXPECT_EQ(File("controller/self/status"), "3") << "the gateway's own controller";
  a.pump(2000, 2);
  EXPECT_THAT(a.settings(), ElementsAre("gatewayCommon.controllerStatus[0] = 3", "gatewayCommon.controllerStatus[0] = 3"));
  EXPECT_EQ(Ask(Display(15,
                        [](LGCP::DisplayParams& d) {
                          d.get_controller().get_host().get_iaddr() = "../../etc";
                          d.get_controller().get_host().get_port() = 0;
                          d.get_controller().get_status() = HSP::ControllerStatus::ok;
                        })),
            Ok(15));
  // A host text with slashes writes no file and is logged instead.
  EXPECT_FALSE(daemon.exists("/var/etc/status")) << "a host text is no path";
  EXPECT_TRUE(Logged("monitoring: no status file for controller host \"../../etc\""));

  // Losing the controller forgets the boards.
  c.close();
  // After the close the board files go, while the term counter files below remain.
  ASSERT_TRUE(Daemon::wait_until([&] { return !daemon.exists("/var/monitoring/board3"); }));
  EXPECT_EQ(File("term_cnts/router"), "12");
}

TEST_F(Monitoring, BadConfigurationAndBadAgentsLeaveTheOthersAlone) {
  // A free port with no listener, so the daemon's connector keeps failing against it.
  const int nobody = FreePort();
  StartWithAgents("[snmpagent]\nhost = 127.0.0.1:" + std::to_string(nobody) + "\nname = orvagw.il\n" +
                  "[snmpagent]\nhost = 127.0.0.1:7161\nname = bogus\n" + "[snmpagent]\nhost = 127.0.0.1\nname = 4\n" +
                  "[snmpagent]\nname = tarq\n");
  AcceptBoth();
  EXPECT_TRUE(Logged("snmpagent: required key \"name\" has invalid value=\"bogus\", line 12\n"));
  EXPECT_TRUE(Logged("snmpagent: required key \"host\" not present, line 16\n"));
  const std::string where = "connect to 127.0.0.1:" + std::to_string(nobody);
  EXPECT_TRUE(Daemon::wait_until([&] { return daemon.err().find(where) != std::string::npos; }))
      << "the agent that is not there: the connector's retries";

  // a sends garbage, then a command of its own; b is not disturbed.
  ASSERT_TRUE(a.send_raw({0x03, 0x00, 0x00, 0x07, 0xFF, 0xFF, 0xFF}));
  MON::Message command;
  command.get_pdu().get_command().get_ping();
  // A ping sent by the agent to the gateway is logged as unknown, and the link stays up.
  ASSERT_TRUE(a.send_raw(MonAgent::Frame(command)));
  const std::string label = "snmpagent.tarq 127.0.0.1:" + std::to_string(a.port());
  EXPECT_TRUE(Logged(label + ": receive : decode error!\n"));
  EXPECT_TRUE(Logged(label + ": receive unknown message type\n"));
  Settle();
  EXPECT_TRUE(a.connected());
  EXPECT_TRUE(b.connected());
  EXPECT_THAT(b.settings(), Contains("gatewayCommon.controllerStatus[0] = 4"));
}

// kelvad-mon-agent beside the daemon, as a user runs it.
TEST_F(Monitoring, TheAgentStandInPrintsWhatTheGatewaySends) {
  const int port = FreePort();
  const std::string out = daemon.path("/agent.out");
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  // The child reads commands from the pipe and writes its output to agent.out.
  const pid_t agent = ::fork();
  if (agent == 0) {
    ::dup2(input[0], 0);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    ::execl(KELVAD_MON_AGENT, KELVAD_MON_AGENT, "--port", std::to_string(port).c_str(), "--latest", nullptr);
    ::_exit(127);
  }
  ::close(input[0]);
  // The tool must listen before the daemon, which connects on start, is configured for its port.
  ASSERT_TRUE(Daemon::wait_until([&] { return daemon.read_file("/agent.out").find("listening") != std::string::npos; }));
  daemon.write_file("/usr/local/etc/server.conf", "[snmpagent]\nhost = 127.0.0.1:" + std::to_string(port) + "\nname = tarq\n");
  Start();
  ASSERT_TRUE(Daemon::wait_until([&] { return daemon.read_file("/agent.out").find("gateway connected") != std::string::npos; }));
  // Five one-second steps bring the clock to 5000, with pauses so the tool can read and print.
  for (int t = 1000; t <= 5000; t += 1000) {
    ASSERT_THAT(Advance(1000), StartsWith("ok"));
    ::usleep(100000);
  }
  // t = 6000: a power check finds the DIP change.
  ASSERT_EQ(daemon.board("hal dip 9"), "ok");
  ASSERT_THAT(Advance(1000), StartsWith("ok"));
  // Asks again now and then: the settings may still be on their way.
  int polls = 0;
  EXPECT_TRUE(Daemon::wait_until([&] {
    // Writes "show" on every fiftieth poll and ends the wait if the write fails.
    if (polls++ % 50 == 0 && ::write(input[1], "show\n", 5) != 5) return false;
    const std::string text = daemon.read_file("/agent.out");
    return text.find("gatewayCommon.gatewayDip[0] = 9\n") != std::string::npos &&
           text.find("gatewayCommon.powerStatus[0] = 3\n") != std::string::npos &&
           text.find("e1Table.e1StatusDsc[1] = Synchronized\n") != std::string::npos;
  })) << daemon.read_file("/agent.out");
  ::close(input[1]);
  ::kill(agent, SIGTERM);
  ::waitpid(agent, nullptr, 0);
}

// A manager's set through an agent arrives as the agent's snmp-set signal:
// taken for a value the controller stored, refused for the gateway's own
// readings and for names it does not hold.
TEST_F(Monitoring, AnAgentSetsOnlyTheValuesTheControllerStored) {
  StartWithAgents();
  AcceptBoth();
  Settle();
  ASSERT_TRUE(Connect());
  ExpectQuietTrunks();
  // The controller stores net.ip[2] before the agent tries to change it.
  EXPECT_EQ(Ask(Display(1,
                        [](LGCP::DisplayParams& d) {
                          MON::SnmpSetCommand s;
                          s.get_uniq() = 5;
                          s.get_id().get_name().get_section() = "net";
                          s.get_id().get_name().get_name() = "ip";
                          s.get_id().get_name().get_index() = 2;
                          s.get_value() = "10.1.2.3";
                          d.get_snmp_set().get_commands().push_back(s);
                        })),
            Ok(1));
  // Draining and clearing both agents leaves only the set's results for the checks below.
  a.pump(300);
  b.pump(300);
  a.clear();
  b.clear();
  const std::string label = "snmpagent.tarq 127.0.0.1:" + std::to_string(a.port());

  // The set arrives as the agent's signal; the daemon logs it and writes the file.
  ASSERT_TRUE(a.send_raw(MonAgent::SetSignalFrame("1.2.3", "net", "ip", 2, "10.9.9.9")));
  EXPECT_TRUE(Logged(label + ": agent set net.ip[2] = 10.9.9.9"));
  // The file is written after the signal is handled, so the test waits.
  EXPECT_TRUE(Daemon::wait_until([&] { return File("net/2/ip") == "10.9.9.9"; }));
  b.pump(2000, 1);
  // b, not only the agent that sent the set, hears the new value.
  EXPECT_THAT(b.settings(), ElementsAre("net.ip[2] = 10.9.9.9")) << "every agent hears the stored value";

  const struct {
    const char* section;
    const char* name;
    int index;
    const char* logged;
  } refused[] = {
      {"gatewayCommon", "powerStatus", 0, ": agent set refused, a reading of the gateway: gatewayCommon.powerStatus[0] = 1"},
      {"e1Table", "e1StatusDsc", 1, ": agent set refused, a reading of the gateway: e1Table.e1StatusDsc[1] = 1"},
      {"net", "ip", 3, ": agent set refused, no such value: net.ip[3] = 1"},
      {"net", "mask", 2, ": agent set refused, no such value: net.mask[2] = 1"},
  };
  b.clear();
  for (const auto& r : refused) {
    ASSERT_TRUE(a.send_raw(MonAgent::SetSignalFrame("", r.section, r.name, r.index, "1")));
    EXPECT_TRUE(Logged(label + r.logged)) << r.logged;
  }
  b.pump(300);
  // None of the four refused sets reaches b.
  EXPECT_THAT(b.settings(), ElementsAre()) << "nothing refused reaches the agents";
  EXPECT_FALSE(daemon.exists("/var/monitoring/net/3"));
  EXPECT_FALSE(daemon.exists("/var/monitoring/net/2/mask"));
  // The refused powerStatus set leaves the file as the board reading made it.
  EXPECT_EQ(File("powerstatus"), "3");
}

// The values the controller stored travel again in every full resend; more
// of them than an agent decodes in one command go in several commands.
TEST_F(Monitoring, AFullResendOfManyStoredValuesReachesTheAgentsWhole) {
  StartWithAgents();
  AcceptBoth();
  Settle();
  ASSERT_TRUE(Connect());
  ExpectQuietTrunks();
  // Two displays of 100 values each, indices 0..99 and 100..199.
  constexpr int stored = 200;
  for (int half = 0; half < 2; ++half)
    EXPECT_EQ(Ask(Display(20 + half,
                          [&](LGCP::DisplayParams& d) {
                            for (int i = half * stored / 2; i < (half + 1) * stored / 2; ++i) {
                              MON::SnmpSetCommand s;
                              s.get_uniq() = 1000 + i;
                              auto& id = s.get_id().get_name();
                              id.get_section() = "bulk";
                              id.get_name() = "v";
                              id.get_index() = i;
                              s.get_value() = std::to_string(i);
                              d.get_snmp_set().get_commands().push_back(s);
                            }
                          })),
              Ok(20 + half));
  a.pump(1000);
  a.clear();

  // A trunk state change causes a full resend, which carries the stored values too.
  ASSERT_EQ(daemon.board("e1 0 state ais"), "ok");
  ASSERT_THAT(Advance(1000), StartsWith("ok"));
  auto bulk = [&] {
    int n = 0;
    for (const std::string& line : a.settings()) n += line.starts_with("bulk.v[");
    return n;
  };
  // Up to fifty 200 ms pumps, ten seconds in all, until every value has come.
  for (int i = 0; i < 50 && bulk() < stored; ++i) a.pump(200);
  EXPECT_EQ(bulk(), stored) << "every stored value in the full resend";
  EXPECT_THAT(a.settings(), Contains("bulk.v[199] = 199"));
  // No command holds more than 128 settings, so the 200 values cannot fit in one.
  for (const MonAgent::Bytes& frame : a.frames) EXPECT_LE(Uniqs(frame).size(), 128u);
  EXPECT_THAT(daemon.err(), Not(HasSubstr("decode error")));
}

}  // namespace monitoring_test
}  // namespace e2e
