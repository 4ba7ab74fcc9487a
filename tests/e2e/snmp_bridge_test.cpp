// kelvad-snmp between the running daemon and a real SNMP agent: the test
// starts snmpd (an AgentX master on a socket in the sandbox, a read-write
// community on loopback) and snmptrapd, points the daemon at the bridge and
// at a test agent, and asks with the SNMP command-line tools.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <map>
#include <sstream>

#include "tests/e2e/hardware_fixture.h"
#include "tests/e2e/mon_agent.h"
#include "tests/e2e/program.h"

namespace e2e {
namespace snmp_bridge_test {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Root of the numeric OIDs below; the tools run with -On, so varbinds and traps print in this
// numeric form.
const std::string kModule = ".1.3.6.1.4.1.32473";
// Value column of the generic item table; a row index is the section and the name, each prefixed
// with its length, then the item's index.
const std::string kItemValue = kModule + ".1.1.1.4";
// Must match the rwcommunity line written into snmpd.conf, since every tool call uses it.
const std::string kCommunity = "kelvadrw";

using Result = ProgramResult;

// "section.name[index]" of an item-table row index "L.c.c...L.c.c...row".
std::string ItemName(const std::string& index) {
  // Splits the dotted index into numbers, and std::stoul throws on a part that is not a number.
  // Example: "3.110.101.116.2.105.112.2" gives section "net", name "ip" and so "net.ip[2]".
  std::vector<unsigned long> arcs;
  std::stringstream in(index);
  for (std::string arc; std::getline(in, arc, '.');) arcs.push_back(std::stoul(arc));
  std::string out;
  size_t at = 0;
  for (int text = 0; text < 2; ++text) {
    // A missing length, as with an empty index, gives "?".
    if (at >= arcs.size()) return "?";
    const size_t length = arcs[at++];
    // A length longer than the arcs left stops at the end, which then fails the final count check.
    for (size_t i = 0; i < length && at < arcs.size(); ++i) out += char(arcs[at++]);
    out += text == 0 ? "." : "";
  }
  // Exactly one arc must remain after the two texts, the row index; none or more than one gives
  // "?".
  return at + 1 == arcs.size() ? out + "[" + std::to_string(arcs[at]) + "]" : "?";
}

// What differs between two item lists, for a failure message.
std::string Differences(const std::map<std::string, std::string>& got, const std::map<std::string, std::string>& want) {
  std::string out;
  // Wanted items that are absent or differ come first, then walked items that were never
  // published.
  for (const auto& [name, value] : want)
    if (!got.count(name) || got.at(name) != value)
      out += name + ": want \"" + value + "\" got " + (got.count(name) ? "\"" + got.at(name) + "\"" : "nothing") + "\n";
  for (const auto& [name, value] : got)
    if (!want.count(name)) out += name + ": not published, walked \"" + value + "\"\n";
  return out;
}

// The varbinds the tools print with -On -OQ: "OID = value", a text value in
// quotes (\" inside) and possibly over several lines.
std::map<std::string, std::string> Varbinds(const std::string& text) {
  std::map<std::string, std::string> out;
  std::string* current = nullptr;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find(" = ");
    // Only a line starting with ".1." and holding " = " opens a varbind; any other line continues
    // the previous value after a newline, lines before the first varbind are dropped, and a
    // repeated OID overwrites the earlier value.
    if (line.rfind(".1.", 0) == 0 && eq != std::string::npos) {
      current = &out[line.substr(0, eq)];
      *current = line.substr(eq + 3);
    } else if (current) {
      *current += "\n" + line;
    }
  }
  for (auto& [oid, value] : out) {
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    std::string plain;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
      // A backslash is dropped and the next character kept, so an escaped quote becomes a plain
      // quote; a backslash right before the closing quote stays, because the skip needs two more
      // characters.
      if (value[i] == '\\' && i + 2 < value.size()) ++i;
      plain += value[i];
    }
    value = plain;
  }
  return out;
}

class SnmpBridge : public HardwareDaemon {
 protected:
  // mkdir fails if the folder already exists, so each test starts with an empty one; the tool
  // checks stop the test where the SNMP packages are not installed.
  void SetUp() override {
    dir_ = daemon.path("/snmp");
    ASSERT_EQ(::mkdir(dir_.c_str(), 0700), 0);
    for (const char* tool : {"/usr/sbin/snmpd", "/usr/sbin/snmptrapd", "/usr/bin/snmpwalk"})
      ASSERT_EQ(::access(tool, X_OK), 0) << tool << " missing: scripts/setup.sh installs it";
  }
  void TearDown() override {
    if (bridge_.started()) {
      const int status = bridge_.stop();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "kelvad-snmp ends cleanly on SIGTERM: " << status << "\n" << bridge_.output();
    }
    snmpd_.stop();
    traps_.stop();
    HardwareDaemon::TearDown();
  }

  // snmpd on a free loopback port (the same port again on a restart).
  void StartSnmpd() {
    std::ofstream(dir_ + "/snmpd.conf") << "rwcommunity " << kCommunity << " 127.0.0.1\n"
                                        << "master agentx\n"
                                        << "agentXSocket unix:" << dir_ << "/agentx\n"
                                        << "agentXPerms 0600 0700\n"
                                        << "smuxsocket 1.0.0.0\n";
    // Up to five tries; the first keeps a port chosen earlier, so a restarted snmpd serves where
    // Tool already points, and each retry picks a fresh port.
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (snmpPort_ <= 0 || attempt > 0) snmpPort_ = FreeUdpPort();
      // The output file keeps banners from earlier runs, so the wait is for one more banner than
      // were there before this start.
      const size_t started = Count(snmpd_.output(), "NET-SNMP version");
      snmpd_.start({"/usr/bin/env", "SNMP_PERSISTENT_DIR=" + dir_ + "/persist", "MIBS=", "/usr/sbin/snmpd", "-f",
                    "-Lo", "-C", "-c", dir_ + "/snmpd.conf", "udp:127.0.0.1:" + std::to_string(snmpPort_)},
                   dir_ + "/snmpd.out");
      if (snmpd_.wait_output("NET-SNMP version", started + 1, 20000)) return;
      snmpd_.stop();
    }
    FAIL() << "snmpd did not start:\n" << snmpd_.output();
  }

  void StartTrapReceiver() {
    trapPort_ = FreeUdpPort();
    std::ofstream(dir_ + "/snmptrapd.conf") << "disableAuthorization yes\n";
    traps_.start({"/usr/bin/env", "SNMP_PERSISTENT_DIR=" + dir_ + "/trap-persist", "MIBS=", "/usr/sbin/snmptrapd",
                  "-f", "-Lo", "-On", "-C", "-c", dir_ + "/snmptrapd.conf", "udp:127.0.0.1:" + std::to_string(trapPort_)},
                 dir_ + "/snmptrapd.out");
    ASSERT_TRUE(traps_.wait_output("NET-SNMP version")) << traps_.output();
  }

  void StartBridge() {
    // Port 0 lets the bridge pick its own listening port, which is read back from its log below.
    std::vector<std::string> args = {KELVAD_SNMP, "--port", "0", "--agentx", dir_ + "/agentx", "--retry", "1"};
    // The trap port is passed only when StartTrapReceiver ran first.
    if (trapPort_ > 0) args.insert(args.end(), {"--trap-port", std::to_string(trapPort_)});
    bridge_.start(args, dir_ + "/bridge.out");
    ASSERT_TRUE(bridge_.wait_output("listening on 127.0.0.1:")) << bridge_.output();
    const std::string out = bridge_.output();
    bridgePort_ = std::stoi(out.substr(out.find("listening on 127.0.0.1:") + 23));
  }

  // The daemon with the bridge and a test agent as its agents; both links up
  // and the board's first readings taken.
  void StartDaemon() {
    // Two agent sections, the bridge's port and the test agent's port, so the daemon publishes to
    // both.
    daemon.write_file("/usr/local/etc/server.conf",
                      "[snmpagent]\nhost = 127.0.0.1:" + std::to_string(bridgePort_) + "\nname = tarq\n" +
                          "[snmpagent]\nhost = 127.0.0.1:" + std::to_string(agent.port()) + "\nname = orvagw\n");
    Start();
    ASSERT_TRUE(agent.accept());
    ASSERT_TRUE(agent.pump(5000, 2));
    // Versions, framers, temperature; power and DIP; interfaces running; the controller.
    for (int ms : {1000, 1000, 2000, 1000}) Step(ms);
  }

  void StartAll() {
    StartSnmpd();
    StartBridge();
    ASSERT_TRUE(bridge_.wait_output("AgentX master connected")) << bridge_.output();
    StartDaemon();
  }

  // Moves the daemon's clock and lets the test agent read what follows.
  void Step(int ms) {
    // Advance moves the daemon's clock and must answer "ok"; the pump then gives the test agent
    // 300 ms to read what that step sent.
    ASSERT_THAT(Advance(ms), StartsWith("ok"));
    agent.pump(300);
  }

  std::map<std::string, std::string> AgentLatest() const {
    std::map<std::string, std::string> latest;
    // Settings come in arrival order, so a later value for the same item overwrites an earlier one
    // and the map holds the newest.
    for (const std::string& line : agent.settings()) {
      const size_t eq = line.find(" = ");
      latest[line.substr(0, eq)] = line.substr(eq + 3);
    }
    return latest;
  }

  Result Tool(const std::string& tool, const std::vector<std::string>& args) {
    // MIBS= loads no MIB and -On prints numeric OIDs; -OQ drops the type, -Oe prints enumerations
    // as numbers and -Ot prints timeticks raw, so values compare as plain text. Each request waits
    // 5 s and retries once.
    std::vector<std::string> argv = {"/usr/bin/env", "MIBS=", "SNMP_PERSISTENT_DIR=" + dir_ + "/tool-persist",
                                     "/usr/bin/" + tool, "-v2c", "-c", kCommunity, "-On", "-OQ", "-Oe", "-Ot",
                                     "-t", "5", "-r", "1", "udp:127.0.0.1:" + std::to_string(snmpPort_)};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, dir_ + "/tool.out");
  }

  // The item table as snmpwalk sees it: "section.name[index]" → value.
  std::map<std::string, std::string> WalkItems() {
    std::map<std::string, std::string> items;
    for (auto& [oid, value] : Varbinds(Tool("snmpwalk", {kItemValue}).out))
      if (oid.rfind(kItemValue + ".", 0) == 0) items[ItemName(oid.substr(kItemValue.size() + 1))] = value;
    return items;
  }
  std::string Get(const std::string& oid) {
    const auto v = Varbinds(Tool("snmpget", {oid}).out);
    // "(none)" when the tool printed no varbind for exactly this OID, for example after a timeout.
    return v.count(oid) ? v.at(oid) : "(none)";
  }
  bool WaitGet(const std::string& oid, const std::string& value) {
    // Polls for up to 20 s, since a change passes from the daemon through the bridge and snmpd.
    return Daemon::wait_until([&] { return Get(oid) == value; }, 20000);
  }

  TestAgent agent;
  Program bridge_, snmpd_, traps_;
  std::string dir_;
  int snmpPort_ = -1, trapPort_ = -1, bridgePort_ = -1;
};

// The item-table OID of kelvadItemValue for "section", "name", index.
std::string ItemOid(const std::string& section, const std::string& name, int index) {
  // Inverse of ItemName, each character written as its byte value.
  std::string oid = kItemValue + "." + std::to_string(section.size());
  for (unsigned char c : section) oid += "." + std::to_string(c);
  oid += "." + std::to_string(name.size());
  for (unsigned char c : name) oid += "." + std::to_string(c);
  return oid + "." + std::to_string(index);
}

TEST_F(SnmpBridge, WalkListsEveryItemTheDaemonPublishedWithTheValuesOfItsStatusFiles) {
  StartAll();
  ASSERT_EQ(daemon.board("hal power 1"), "ok");
  ASSERT_EQ(daemon.board("hal dip 7"), "ok");
  Step(2000);
  const auto published = AgentLatest();
  ASSERT_GT(published.size(), 40u);
  EXPECT_EQ(published.at("gatewayCommon.powerStatus[0]"), "1");
  std::map<std::string, std::string> walked;
  // The walk is repeated for up to 20 s until it equals the published set; on timeout the message
  // lists each difference.
  ASSERT_TRUE(Daemon::wait_until([&] { return (walked = WalkItems()) == published; }, 20000))
      << Differences(walked, published);
  EXPECT_EQ(walked.at("statusGeneral.sgBuildVersion[0]"), daemon.read_file("/var/version").substr(0, 254))
      << "a version line keeps its line end";

  // The typed objects hold what the status files say.
  EXPECT_EQ(daemon.read_file("/var/monitoring/powerstatus"), "1");
  // kelvadPowerStatus.0, as named in the MIB test below, holds the power file's value; .1.2.2.0
  // holds the DIP switches.
  EXPECT_EQ(Get(kModule + ".1.2.1.0"), "1");
  EXPECT_EQ(daemon.read_file("/var/monitoring/dip"), "7");
  EXPECT_EQ(Get(kModule + ".1.2.2.0"), "7");
  EXPECT_EQ(Get(kModule + ".1.2.4.0"), daemon.read_file("/var/monitoring/controller/self/status"));
  // Framer table columns by row: .1.3.1.3 is the status text and .1.3.1.2 connected, row 1 here.
  EXPECT_EQ(Get(kModule + ".1.3.1.3.1"), "Synchronized");
  EXPECT_EQ(Get(kModule + ".1.3.1.2.1"), "1") << "connected: true(1)";
  // Interface table row 2: .1.4.1.2 is its description, .1.4.1.4 its operational status.
  EXPECT_EQ(Get(kModule + ".1.4.1.2.2"), "eth0");
  EXPECT_EQ(Get(kModule + ".1.4.1.4.2"), "1") << "running: up(1)";
  // The generic row of a typed item: its type and a change stamp.
  const std::string index = ItemOid("gatewayCommon", "powerStatus", 0).substr(kItemValue.size() + 1);
  // .1.1.1.5 is kelvadItemType, the column beside the value, at the same row index.
  EXPECT_EQ(Get(kModule + ".1.1.1.5." + index), "1") << "integer(1)";
}

TEST_F(SnmpBridge, AFramerLosingItsCarrierIsSeenWithinAPeriodAndEachChangeIsNotified) {
  // The trap receiver must run before StartAll so that StartBridge passes its port to the bridge.
  StartTrapReceiver();
  StartAll();
  ASSERT_TRUE(Connect());
  c.send(Command([](LGCP::Command& cmd) { cmd.get_display().get_snmpTrapReceivers().push_back(ASN1::IA5String("127.0.0.1")); }, 1));
  ASSERT_TRUE(bridge_.wait_output("trap receivers: 127.0.0.1:" + std::to_string(trapPort_))) << bridge_.output();
  // Row 3 of the framer table, which the board command below addresses as e1 2, starts connected.
  EXPECT_EQ(Get(kModule + ".1.3.1.2.3"), "1");

  ASSERT_EQ(daemon.board("e1 2 state lossCarrier"), "ok");
  // The framer files are read once a monitoring period (60 s of the daemon's clock).
  for (int t = 0; t < 12; ++t) Step(5000);
  EXPECT_TRUE(WaitGet(kModule + ".1.3.1.2.3", "2")) << "connected: false(2)\n" << bridge_.output();
  EXPECT_EQ(Get(kModule + ".1.3.1.3.3"), "No Carrier");
  EXPECT_EQ(Get(kModule + ".1.3.1.4.3"), "1") << "loss of signal";
  EXPECT_TRUE(traps_.wait_output(kModule + ".0.1")) << traps_.output() << bridge_.output();
  const std::string trap = traps_.output();
  EXPECT_THAT(trap, HasSubstr(kModule + ".1.3.1.2.3 = INTEGER: 2"));
  EXPECT_THAT(trap, HasSubstr(kModule + ".1.3.1.3.3 = STRING: \"No Carrier\""));
  EXPECT_EQ(Count(trap, kModule + ".0.1"), 1u) << "one notification for the framer's six items";

  // Power 2 after a 2 s step raises kelvadPowerChange, .0.2, carrying the new value.
  ASSERT_EQ(daemon.board("hal power 2"), "ok");
  Step(2000);
  EXPECT_TRUE(traps_.wait_output(kModule + ".0.2")) << traps_.output();
  EXPECT_THAT(traps_.output(), HasSubstr(kModule + ".1.2.1.0 = INTEGER: 2"));

  // The controller reports the state of the gateway's own controller (the
  // simulated board's own address).
  c.send(Command(
      [](LGCP::Command& cmd) {
        LGCP::ControllerInfo& info = cmd.get_display().get_controller();
        info.get_host().get_iaddr() = "192.168.0.10";
        info.get_host().get_port() = 0;
        // active reads back as 2 in the trap, over snmpget and in the status file.
        info.get_status() = HSP::ControllerStatus::active;
      },
      2));
  EXPECT_TRUE(traps_.wait_output(kModule + ".0.3")) << traps_.output() << bridge_.output();
  EXPECT_THAT(traps_.output(), HasSubstr(kModule + ".1.2.4.0 = INTEGER: 2"));
  EXPECT_EQ(Get(kModule + ".1.2.4.0"), "2") << "active(2)";
  EXPECT_EQ(daemon.read_file("/var/monitoring/controller/self/status"), "2");
}

TEST_F(SnmpBridge, ASetOfASettableItemReachesTheDaemonAndOtherSetsAreRefused) {
  StartAll();
  ASSERT_TRUE(Connect());
  c.send(Command(
      [](LGCP::Command& cmd) {
        MON::SnmpSetCommand s;
        s.get_uniq() = 1;
        s.get_id().get_name().get_section() = "net";
        s.get_id().get_name().get_name() = "ip";
        s.get_id().get_name().get_index() = 2;
        s.get_value() = "10.0.0.1";
        cmd.get_display().get_snmp_set().get_commands().push_back(s);
      },
      1));
  const std::string ip = ItemOid("net", "ip", 2);
  ASSERT_TRUE(WaitGet(ip, "10.0.0.1")) << bridge_.output();

  // Type s sends an OCTET STRING, the type this item takes; status 0 means snmpset got no error
  // back.
  const Result set = Tool("snmpset", {ip, "s", "10.0.0.9"});
  EXPECT_EQ(set.status, 0) << set.out;
  EXPECT_TRUE(Logged("snmpagent.tarq 127.0.0.1:" + std::to_string(bridgePort_) + ": agent set net.ip[2] = 10.0.0.9"))
      << daemon.err();
  EXPECT_TRUE(Daemon::wait_until([&] { return daemon.read_file("/var/monitoring/net/2/ip") == "10.0.0.9"; }));
  EXPECT_TRUE(WaitGet(ip, "10.0.0.9")) << "the daemon sends the value it stored back";
  agent.pump(300);
  EXPECT_THAT(agent.settings(), Contains("net.ip[2] = 10.0.0.9")) << "every agent hears it";

  struct Refused {
    std::string oid, type, value, reason;
  };
  // Each row expects snmpset's error reason: a read-only generic item, a typed scalar, an integer
  // for a text item, 1025 characters, a hex string, and a row index never published.
  const Refused refused[] = {
      {ItemOid("gatewayCommon", "powerStatus", 0), "s", "1", "notWritable"},
      {kModule + ".1.2.1.0", "i", "1", "notWritable"},
      {ip, "i", "5", "wrongType"},
      {ip, "s", std::string(1025, 'x'), "wrongLength"},
      {ip, "x", "0A", "wrongValue"},
      {ItemOid("net", "ip", 3), "s", "10.0.0.3", "noCreation"},
  };
  for (const Refused& r : refused) {
    const Result out = Tool("snmpset", {r.oid, r.type, r.value});
    EXPECT_NE(out.status, 0) << r.oid;
    EXPECT_THAT(out.out, HasSubstr("Reason: " + r.reason)) << r.oid;
  }
  EXPECT_EQ(Get(ip), "10.0.0.9");
  EXPECT_EQ(daemon.read_file("/var/monitoring/net/2/ip"), "10.0.0.9");
  // The refused integer set never reached the daemon's log.
  EXPECT_THAT(daemon.err(), Not(HasSubstr("agent set net.ip[2] = 5")));

  // With no gateway linked a set has nowhere to go.
  daemon.signal(SIGTERM);
  // The daemon must exit with status 0, and the bridge must log the lost link before the last set.
  ASSERT_EQ(daemon.wait_exit(), 0);
  ASSERT_TRUE(bridge_.wait_output("disconnected")) << bridge_.output();
  const Result alone = Tool("snmpset", {ip, "s", "10.0.0.7"});
  EXPECT_THAT(alone.out, HasSubstr("Reason: resourceUnavailable")) << alone.out;
  EXPECT_EQ(Get(ip), "10.0.0.9");
}

TEST_F(SnmpBridge, RestartsOfSnmpdAndOfTheDaemonLoseNoItem) {
  // The bridge may start before snmpd (a boot's order): it registers once snmpd is there.
  StartBridge();
  ASSERT_TRUE(bridge_.wait_output("Failed to connect to the agentx master")) << bridge_.output();
  StartSnmpd();
  ASSERT_TRUE(bridge_.wait_output("AgentX master connected")) << bridge_.output();
  StartDaemon();
  std::map<std::string, std::string> before;
  // The walk is retried until it equals what the test agent heard; before keeps that set for the
  // later comparisons.
  ASSERT_TRUE(Daemon::wait_until([&] { return (before = WalkItems()) == AgentLatest(); }, 20000));

  snmpd_.stop();
  // StartSnmpd keeps the same port on its first attempt, so Tool still reaches the restarted
  // snmpd.
  StartSnmpd();
  ASSERT_TRUE(bridge_.wait_output("kelvad-snmp: AgentX master lost")) << bridge_.output();
  // The second "AgentX master connected" line, waited for up to 30 s, shows the bridge reconnected
  // to the new snmpd.
  ASSERT_TRUE(bridge_.wait_output("AgentX master connected", 2, 30000)) << bridge_.output();
  EXPECT_EQ(WalkItems(), before) << "the new snmpd sees every item again";

  daemon.signal(SIGTERM);
  ASSERT_EQ(daemon.wait_exit(), 0);
  ASSERT_TRUE(bridge_.wait_output("disconnected")) << bridge_.output();
  EXPECT_EQ(WalkItems(), before) << "items stay while the daemon is away";

  // Clearing the agent's record means AgentLatest afterwards holds only what the restarted daemon
  // publishes.
  agent.clear();
  Start();
  ASSERT_TRUE(agent.accept());
  ASSERT_TRUE(agent.pump(5000, 2));
  ASSERT_EQ(daemon.board("hal power 1"), "ok");
  for (int ms : {1000, 1000, 2000, 1000}) Step(ms);
  ASSERT_TRUE(bridge_.wait_output("gateway 127.0.0.1:", 3)) << "connected, disconnected, connected\n" << bridge_.output();
  EXPECT_TRUE(WaitGet(kModule + ".1.2.1.0", "1")) << "the new daemon's readings arrive";
  const auto walked = WalkItems();
  EXPECT_EQ(walked.size(), before.size());
  for (const auto& [name, value] : AgentLatest()) EXPECT_EQ(walked.count(name) ? walked.at(name) : "(none)", value) << name;
}

// The MIB as shipped: the SNMP tools load it with the base modules beside it
// and nothing else, its names stand for the numbers the bridge serves, and
// the MIB checker finds nothing to report at its strictest level.
TEST(KelvadMib, LoadsFromItsOwnFolderMatchesTheBridgeAndPassesTheChecker) {
  // With MIBS empty and -M naming only this folder, snmptranslate resolves names from KELVAD-MIB
  // and the modules in that folder alone.
  const std::string dir = KELVAD_MIB_DIR;
  const std::string scratch = ::testing::TempDir() + "kelvad_mib_check.out";
  auto run = [&](const std::vector<std::string>& argv) { return RunProgram(argv, scratch); };
  const std::pair<const char*, std::string> names[] = {
      {"kelvadItemValue", kModule + ".1.1.1.4"},         {"kelvadItemType", kModule + ".1.1.1.5"},
      {"kelvadItemChanged", kModule + ".1.1.1.6"},       {"kelvadPowerStatus", kModule + ".1.2.1"},
      {"kelvadDipSwitches", kModule + ".1.2.2"},         {"kelvadTemperature", kModule + ".1.2.3"},
      {"kelvadControllerStatus", kModule + ".1.2.4"},    {"kelvadFramerConnected", kModule + ".1.3.1.2"},
      {"kelvadFramerStatus", kModule + ".1.3.1.3"},      {"kelvadFramerSignalLoss", kModule + ".1.3.1.4"},
      {"kelvadFramerFrameAlignLoss", kModule + ".1.3.1.5"}, {"kelvadFramerNegSlips", kModule + ".1.3.1.6"},
      {"kelvadFramerPosSlips", kModule + ".1.3.1.7"},    {"kelvadIfDescr", kModule + ".1.4.1.2"},
      {"kelvadIfAdminStatus", kModule + ".1.4.1.3"},     {"kelvadIfOperStatus", kModule + ".1.4.1.4"},
      {"kelvadFramerStateChange", kModule + ".0.1"},     {"kelvadPowerChange", kModule + ".0.2"},
      {"kelvadControllerStateChange", kModule + ".0.3"},
  };
  for (const auto& [name, oid] : names) {
    const Result r = run({"/usr/bin/env", "MIBS=", "/usr/bin/snmptranslate", "-M", dir, "-m", "KELVAD-MIB", "-On",
                          std::string("KELVAD-MIB::") + name});
    EXPECT_EQ(r.out, oid + "\n") << name;
  }
  // SMIPATH limits smilint to the same folder and -c /dev/null reads no configuration; a clean run
  // exits 0 and prints nothing.
  const Result lint = run({"/usr/bin/env", "SMIPATH=" + dir, "/usr/bin/smilint", "-c", "/dev/null", "-l", "9",
                           dir + "/KELVAD-MIB.txt"});
  EXPECT_EQ(lint.status, 0);
  EXPECT_EQ(lint.out, "");
}

}  // namespace snmp_bridge_test
}  // namespace e2e
