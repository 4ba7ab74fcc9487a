// The last slot kinds through the running daemon: T.38 relays run as
// children on transparent MCC channels (arguments, resource count, the
// relay's end reported as abort, a program that cannot be run, a child that
// cannot be made), raw MCC channels exchanging frames with an E1 line's far
// end (reads that give nothing or fail, the device absent), echo channels
// (no bus is ever found) and ext channels (input only while activated).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/hardware_fixture.h"
#include "tests/e2e/line_far_end.h"
#include "tests/e2e/slot_commands.h"

namespace e2e {
namespace t38_mcc_test {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Runs the daemon through the controller connection `c` and the board command channel to check
// T.38 relay, MCC, echo and ext slots end to end. Free functions build the create, activate and
// deactivate commands, and the exact text of success, failure and signal replies. The
// LastSlotKinds fixture starts the daemon with an E1 board whose configuration always begins with
// "e1 absent on". Its readers skip stream announcements, and it reads child runs, /proc and MCC
// channel state through board commands. Every test must call StartWith first, because that alone
// starts the daemon and connects, and a trunk must be created before it is connected to a slot.
constexpr unsigned kTrunkSlot = 10, kT38Slot = 40, kMccSlot = 41, kEchoSlot = 42, kExtSlot = 43;

struct T38Options {
  std::string iaddr = "10.0.0.7";
  int dport = 4000, sport = 5000;
  int rx_packet_size = 160, rx_threshold = 1, tx_threshold = 1;
  // Appended in order to the create's args; the first test passes 30 and expects only the first 27
  // to reach the relay's argv.
  std::vector<std::string> args;
};

LGCP::Message CreateT38(int seq, unsigned slot, const T38Options& o = {}) {
  return Command(
      [&](LGCP::Command& c) {
        LGCP::T38Soft& t = c.get_create().get_t38soft();
        t.get_dhost().get_iaddr() = ASN1::IA5String(o.iaddr);
        t.get_dhost().get_port() = o.dport;
        t.get_shost().get_iaddr() = ASN1::IA5String("192.0.2.1");
        t.get_shost().get_port() = o.sport;
        t.get_rx_packet_size() = o.rx_packet_size;
        t.get_rx_threshold() = o.rx_threshold;
        t.get_tx_threshold() = o.tx_threshold;
        // Each argument becomes one IA5String, in the given order.
        for (const auto& a : o.args) t.get_args().push_back(ASN1::IA5String(a));
      },
      seq, slot);
}

// The channel kind the driver is asked for follows type, except that ss7 mode gives kind 3
// whatever the type, as the kind test checks.
LGCP::Message CreateMcc(int seq, unsigned slot, LGCP::MccType::Value type, LGCP::MccMode::Value mode) {
  return Command(
      [&](LGCP::Command& c) {
        LGCP::MccParams& m = c.get_create().get_mcc();
        m.get_type() = type;
        m.get_mode() = mode;
      },
      seq, slot);
}

// Bus and channel are passed unchecked; the echo test uses buses 0, 1, 15, 16 and -1, and the
// daemon refuses all of them.
LGCP::Message CreateEcho(int seq, unsigned slot, int bus, int channel) {
  return Command(
      [&](LGCP::Command& c) {
        c.get_create().get_echo().get_bus() = bus;
        c.get_create().get_echo().get_channel() = channel;
      },
      seq, slot);
}

// transmitter and receiver are TDM channel numbers; the ext test expects them on HAL channels 8192
// + n, and refuses 2048 or -1.
LGCP::Message CreateExt(int seq, unsigned slot, int transmitter, int receiver) {
  return Command(
      [&](LGCP::Command& c) {
        c.get_create().get_ext().get_transmitter() = transmitter;
        c.get_create().get_ext().get_receiver() = receiver;
      },
      seq, slot);
}

// Touching the empty member is what selects the activate choice; Deactivate only selects its
// choice.
LGCP::Message Activate(int seq, unsigned slot) {
  return Command([](LGCP::Command& c) { c.get_activate().get_empty(); }, seq, slot);
}
LGCP::Message Deactivate(int seq, unsigned slot) {
  return Command([](LGCP::Command& c) { c.get_deactivate(); }, seq, slot);
}

// These strings are compared with EXPECT_EQ against the decoded replies, so spacing and
// punctuation must match the daemon's value notation exactly.
std::string Success(int seq, unsigned slot) {
  return "{ seq " + std::to_string(seq) + ", slot " + std::to_string(slot) + ", pdu response : success : NULL }";
}
std::string Failure(int seq, unsigned slot, const std::string& cause) {
  return "{ seq " + std::to_string(seq) + ", slot " + std::to_string(slot) + ", pdu response : error : " + cause + " }";
}
std::string Signal(unsigned slot, const std::string& body) {
  return "{ slot " + std::to_string(slot) + ", pdu signal : " + body + " }";
}

// As value notation writes octets: upper-case pairs with a blank between.
std::string Hex(const Bytes& bytes) {
  // Upper-case digits are needed because the signals print octet strings that way, e.g. {0x01,
  // 0x7E} becomes "01 7E".
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // b >> 4 picks the high nibble and b & 15 the low one, so 0x7E gives '7' then 'E'; a blank goes
  // before every pair except the first.
  for (uint8_t b : bytes) out += std::string(out.empty() ? "" : " ") + digits[b >> 4] + digits[b & 15];
  return out;
}

class LastSlotKinds : public HardwareDaemon {
 protected:
  // board_conf lines are appended after "e1 absent on\n", so each must end in a newline, as the
  // callers' strings do.
  void StartWith(const std::string& board_conf = "") {
    Start({}, "e1", "e1 absent on\n" + board_conf);
    ASSERT_TRUE(Connect());
  }
  std::string Board(const std::string& line) { return daemon.board(line); }

  // The answer to m; stream announcements that come first are skipped.
  std::string Answer(const LGCP::Message& m) {
    // Sends m, then returns the first message that is not a stream announcement.
    c.send(m);
    return NextOther();
  }
  // Reads at most 8 messages, each waiting up to timeout_ms, and skips any that mention
  // "transmitter" or "receiver". After 8 such announcements it gives "(only announcements)", so a
  // miss shows in the failing comparison.
  std::string NextOther(int timeout_ms = 5000) {
    for (int i = 0; i < 8; ++i) {
      std::string next = Line(c.receive(timeout_ms));
      if (next.find("transmitter") == std::string::npos && next.find("receiver") == std::string::npos) return next;
    }
    return "(only announcements)";
  }
  // The resources report that follows the answer to a query.
  std::string Resources(int seq) {
    // A query's answer carries no slot; the resources report is the next non-announcement message
    // after it.
    EXPECT_EQ(Answer(Query(seq)), "{ seq " + std::to_string(seq) + ", pdu response : success : NULL }");
    return NextOther();
  }

  // The reply is "ok count=N" followed by one word per run; the two leading words are read and
  // dropped, and each remaining word is kept.
  std::vector<std::string> Runs() {
    std::vector<std::string> out;
    std::istringstream in(Board("child runs"));
    std::string word;
    in >> word >> word;  // "ok count=N"
    while (in >> word) out.push_back(word);
    return out;
  }
  // The pid of the count-th run of the relay stand-in (waits for it).
  int RelayRun(size_t count = 1) {
    int pid = -1;
    Daemon::wait_until([&] {
      size_t seen = 0;
      for (auto& r : Runs())
        if (r.rfind("t38:", 0) == 0 && ++seen == count) pid = std::atoi(r.c_str() + 4);
      return pid > 0;
    });
    return pid;
  }
  // Live children and zombies of the daemon.
  int DaemonChildren() const {
    int found = 0;
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      // The command name in parentheses may itself hold blanks or ')', so the last ')' marks its
      // end; close + 2 skips ") " to reach the state and then the parent pid.
      const size_t close = line.rfind(')');
      // Entries whose stat cannot be read, like non-process files, are skipped; directory errors
      // land in ec instead of throwing.
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      char state = 0;
      int ppid = 0;
      rest >> state >> ppid;
      if (ppid == daemon.pid()) ++found;
    }
    return found;
  }
  // The TDM channel of the only allocated MCC channel.
  int OnlyMccChannel() {
    const std::string reply = Board("mcc channels");
    if (reply.rfind("ok count=1 ", 0) != 0) return -1;
    return std::atoi(reply.c_str() + 11);
  }
  // Moves the daemon's clock 100 ms on and answers what the far end of E1 0/5 heard in them.
  std::string Hear100ms() {
    Advance(100);
    const std::string reply = Board("line receive e1 0 5 800");
    const size_t at = reply.find(" last=");
    // The value runs from after " last=" to the next blank; if there is no blank, find gives npos
    // and substr takes the rest. It is empty when the reply has no " last=".
    return at == std::string::npos ? "" : reply.substr(at + 6, reply.find(' ', at + 6) - at - 6);
  }
};

// Checks the relay's argv and log, its transparent channel, a loop through the relay and its quiet
// end on destroy.
TEST_F(LastSlotKinds, ARelayStartsWithItsArgumentsOnATransparentChannelAndRelaysTheLinesData) {
  StartWith();
  ASSERT_EQ(Answer(CreateTrunk(1, kTrunkSlot, 0, 5)), Success(1, kTrunkSlot));
  T38Options o;
  for (int i = 0; i < 30; ++i) o.args.push_back("x" + std::to_string(i));
  ASSERT_EQ(Answer(CreateT38(2, kT38Slot, o)), Success(2, kT38Slot)) << daemon.err();

  const int pid = RelayRun();
  ASSERT_GT(pid, 0);
  // argv entries are joined by '|': program, two fixed options, then the remote address.
  std::string want = "ok argv=/usr/local/sbin/t38|--child|--remote|10.0.0.7/4000/5000";
  for (int i = 0; i < 27; ++i) want += "|x" + std::to_string(i);
  EXPECT_EQ(Board("child argv " + std::to_string(pid)), want) << "30 given, the first 27 passed";
  EXPECT_TRUE(Logged("t38soft: args for run t38 daemon:"));
  EXPECT_TRUE(Logged("t38soft: arg[0]=/usr/local/sbin/t38\n"));
  EXPECT_TRUE(Logged("t38soft: arg[3]=10.0.0.7/4000/5000\n"));
  // Index 0 is the program and 1 to 3 the fixed entries, so x0 is arg[4] and x26 is arg[30], the
  // last; arg[31] must not appear.
  EXPECT_TRUE(Logged("t38soft: arg[30]=x26\n"));
  EXPECT_THAT(daemon.err(), Not(HasSubstr("arg[31]")));
  EXPECT_TRUE(Logged("t38soft: t38 daemon[" + std::to_string(pid) + "] successfully started"));

  // The channel is the relay's: transparent, with the create's sizes.
  const int channel = OnlyMccChannel();
  ASSERT_GE(channel, 0) << Board("mcc channels");
  // kind=2 is the transparent kind; the 160 among the words is the create's rx_packet_size.
  EXPECT_THAT(Board("mcc show " + std::to_string(channel)), HasSubstr(" kind=2 words=2,160,0,1,1 "));

  // What the line's far end sends reaches the relay, which sends it back
  // on its channel: the far end hears its own byte.
  ASSERT_EQ(Answer(ConnectTo(3, kTrunkSlot, kT38Slot)), Success(3, kTrunkSlot)) << daemon.err();
  ASSERT_EQ(Answer(ConnectTo(4, kT38Slot, kTrunkSlot)), Success(4, kT38Slot)) << daemon.err();
  // The far end sends 0x2a without a break; hearing "2a2a2a2a" back means the byte went out
  // through the relay and returned on its channel.
  ASSERT_THAT(Board("line send e1 0 5 constant 0x2a"), StartsWith("ok"));
  std::string heard;
  // Each try advances the daemon's clock another 100 ms, so the relay gets time to relay before
  // the next look.
  EXPECT_TRUE(Daemon::wait_until([&] {
    heard = Hear100ms();
    return heard.find("2a2a2a2a") != std::string::npos;
  })) << heard.substr(0, 64) << " " << Board("hal table") << " " << Board("mcc show " + std::to_string(channel));

  // Destroyed while running: the relay is told to end, nothing is reported,
  // and the channel goes once the relay has let go of it.
  EXPECT_EQ(Answer(DestroySlot(5, kT38Slot)), Success(5, kT38Slot));
  // Zero counts zombies too, so this waits until the relay has ended and been reaped; only then is
  // the channel's release checked.
  EXPECT_TRUE(Daemon::wait_until([&] { return DaemonChildren() == 0; }));
  EXPECT_TRUE(Daemon::wait_until([&] { return Board("mcc channels") == "ok count=0"; })) << Board("mcc channels");
  EXPECT_TRUE(c.silent(300)) << "a destroyed slot's relay end is not reported";
}

// The abort carries the raw wait status, e.g. exit 3 gives 3 << 8 = 768, while a signal gives its
// number: 9 or 15.
TEST_F(LastSlotKinds, TheRelaysEndByCodeOrSignalIsReportedAsAbortAndTheSlotStaysUntilDestroyed) {
  StartWith();
  struct Case {
    const char* behaviour;
    const char* status;
    const char* logged;
  };
  const Case cases[] = {
      {"exit 0", "0", "t38 daemon terminated with code=0"},
      {"exit 3", "768", "t38 daemon terminated with code=3"},
      {"signal 9", "9", "t38 daemon terminated by signal=9"},
      {"signal 15", "15", "t38 daemon terminated by signal=15"},
  };
  int seq = 1;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.behaviour);
    // The "child t38" setting decides how the next relay run ends, so it is set before each
    // create.
    ASSERT_EQ(Board(std::string("child t38 ") + k.behaviour), "ok");
    ASSERT_EQ(Answer(CreateT38(seq, kT38Slot)), Success(seq, kT38Slot)) << daemon.err();
    ++seq;
    EXPECT_EQ(NextOther(), Signal(kT38Slot, std::string("abort : ") + k.status));
    EXPECT_TRUE(Logged(std::to_string(kT38Slot) + ":t38 soft: " + k.logged + "\n")) << daemon.err();
    EXPECT_TRUE(c.silent(200)) << "one abort";
    // Destroy still succeeds after the abort, showing the slot outlived its relay; seq moves past
    // both the create and the destroy.
    EXPECT_EQ(Answer(DestroySlot(seq, kT38Slot)), Success(seq, kT38Slot)) << "the slot stayed until destroyed";
    ++seq;
  }
  EXPECT_TRUE(Daemon::wait_until([&] { return DaemonChildren() == 0; }));
  EXPECT_EQ(Board("mcc channels"), "ok count=0");
}

// "child t38 instances 7" in the board config makes the relay report 7 instances; removing its
// program then gives 0 and a log line.
TEST_F(LastSlotKinds, TheResourceCountComesFromTheRelayAndNoRelayInstalledGivesZeroAndExitCode1005) {
  StartWith("child t38 instances 7\n");
  std::string report = Resources(1);
  EXPECT_THAT(report, HasSubstr("t38-instances 7,"));
  EXPECT_THAT(report, HasSubstr("echoBus { },"));
  EXPECT_THAT(report, HasSubstr("mcc-data 32, mcc-bri 0, mcc-trans 32,"));

  ASSERT_TRUE(std::filesystem::remove(daemon.path("/usr/local/sbin/t38")));
  report = Resources(2);
  EXPECT_THAT(report, HasSubstr("t38-instances 0,"));
  EXPECT_TRUE(Logged("t38 daemon not found!"));

  // The create still runs a child, which cannot run the relay.
  ASSERT_EQ(Answer(CreateT38(3, kT38Slot)), Success(3, kT38Slot)) << daemon.err();
  // 237 << 8 is the wait status of a child that exited with code 237, which the log below spells
  // out.
  EXPECT_EQ(NextOther(), Signal(kT38Slot, "abort : " + std::to_string(237 << 8)));
  EXPECT_TRUE(Logged("40:t38 soft: t38 daemon terminated with code=237\n"));
  EXPECT_EQ(Count(daemon.err(), "fail to exec!"), 0u) << "the relay's child tells its failure by the exit code alone";
  EXPECT_EQ(Answer(DestroySlot(4, kT38Slot)), Success(4, kT38Slot));
}

// Refused allocate or timeslot requests give insufficientResources. A 60-character remote address
// is refused as well, and after all three no relay ran and no channel stayed.
TEST_F(LastSlotKinds, ARelayCreateThatCannotHaveItsChannelFailsAndLeavesNothing) {
  StartWith();
  struct Case {
    const char* board;
    const char* logged;
  };
  const Case cases[] = {
      {"mcc refuse allocate", "t38soft: T38SoftFactory::INewSlot - FAIL to ioctl MCC_ALLOCATE [5]"},
      {"mcc refuse timeslot", "t38soft: T38SoftFactory::INewSlot - FAIL to ioctl MCC_TIMESLOT [5]"},
  };
  int seq = 1;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.board);
    ASSERT_EQ(Board(k.board), "ok");
    EXPECT_EQ(Answer(CreateT38(seq, kT38Slot)), Failure(seq, kT38Slot, "insufficientResources"));
    ++seq;
    EXPECT_TRUE(Logged(k.logged)) << daemon.err();
  }
  T38Options long_address;
  long_address.iaddr = std::string(60, 'h');
  EXPECT_EQ(Answer(CreateT38(seq, kT38Slot, long_address)), Failure(seq, kT38Slot, "insufficientResources"));
  EXPECT_TRUE(Logged("t38soft: T38SoftFactory::INewSlot - remote address too long"));
  EXPECT_EQ(Runs().size(), 0u);
  EXPECT_EQ(Board("mcc channels"), "ok count=0");
}

// An MCC data slot passes a controller's userData out to the far end as is, and each far-end frame
// comes back as one userData signal.
TEST_F(LastSlotKinds, AnMccSlotExchangesFramesWithTheLinesFarEndOneUserDataPerRead) {
  StartWith();
  const std::string opened = Board("line open e1 0 5");
  ASSERT_THAT(opened, StartsWith("ok path="));
  LineFarEnd far(opened.substr(8));
  ASSERT_TRUE(far.connected());
  ASSERT_EQ(Answer(CreateTrunk(1, kTrunkSlot, 0, 5)), Success(1, kTrunkSlot));
  ASSERT_EQ(Answer(CreateMcc(2, kMccSlot, LGCP::MccType::data, LGCP::MccMode::standard)), Success(2, kMccSlot))
      << daemon.err();
  EXPECT_TRUE(Logged("mcc: MCC_ALLOCATE type=0\n"));
  const int channel = OnlyMccChannel();
  ASSERT_GE(channel, 0);
  EXPECT_THAT(Board("mcc show " + std::to_string(channel)), HasSubstr(" kind=0 words=0,512,0,1,1 "));
  ASSERT_EQ(Answer(ConnectTo(3, kTrunkSlot, kMccSlot)), Success(3, kTrunkSlot)) << daemon.err();
  ASSERT_EQ(Answer(ConnectTo(4, kMccSlot, kTrunkSlot)), Success(4, kMccSlot)) << daemon.err();

  // 0x7E and 0xFF are among the bytes and must arrive unchanged.
  const Bytes out = {0x01, 0x7E, 0x00, 0xFF, 0x42};
  EXPECT_EQ(Answer(UserData(5, kMccSlot, out)), Success(5, kMccSlot));
  EXPECT_EQ(far.receive(), out);

  // The 300-byte frame must still come as a single signal; one signal per frame is checked
  // afterwards by silence.
  const std::vector<Bytes> frames = {{0x10}, {0x20, 0x21}, Bytes(300, 0x33), {0x40, 0x41, 0x42}};
  for (const Bytes& f : frames) ASSERT_TRUE(far.send(f));
  for (const Bytes& f : frames) EXPECT_EQ(NextOther(), Signal(kMccSlot, "userData : '" + Hex(f) + "'H"));
  EXPECT_TRUE(c.silent(200)) << "one signal per frame";

  EXPECT_EQ(Answer(DestroySlot(6, kMccSlot)), Success(6, kMccSlot));
  EXPECT_EQ(Board("mcc channels"), "ok count=0") << "the channel goes with the slot";
}

// Reads that give nothing or fail send nothing to the controller; a failure
// is said; the frames after them still arrive one signal each.
TEST_F(LastSlotKinds, AnMccSlotSkipsAReadOfNothingAndSaysAReadErrorThenGoesOnReading) {
  StartWith();
  const std::string opened = Board("line open e1 0 5");
  ASSERT_THAT(opened, StartsWith("ok path="));
  LineFarEnd far(opened.substr(8));
  ASSERT_TRUE(far.connected());
  ASSERT_EQ(Answer(CreateTrunk(1, kTrunkSlot, 0, 5)), Success(1, kTrunkSlot));
  ASSERT_EQ(Answer(CreateMcc(2, kMccSlot, LGCP::MccType::data, LGCP::MccMode::standard)), Success(2, kMccSlot));
  const std::string channel = std::to_string(OnlyMccChannel());
  ASSERT_EQ(Answer(ConnectTo(3, kTrunkSlot, kMccSlot)), Success(3, kTrunkSlot)) << daemon.err();

  struct Case {
    const char* fault;
    const char* logged;  // null: nothing said
  };
  // The logged prefix 41 is kMccSlot; a read of nothing logs nothing.
  const Case cases[] = {{"read-zero", nullptr}, {"read-error", "41:MCC: MCC channel read fail: Input/output error\n"}};
  // body starts at 0x50 and grows by one per case, so body - 0x50 is the frames delivered so far:
  // received=0 before the first frame, 1 before the second, which shows the faulty reads were not
  // counted.
  uint8_t body = 0x50;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.fault);
    // Each fault is set for 2 reads, which is why the read error's log line must appear exactly
    // twice.
    ASSERT_EQ(Board("mcc " + std::string(k.fault) + " " + channel + " 2"), "ok");
    EXPECT_TRUE(c.silent(300)) << "no userData for a read that gave nothing";
    EXPECT_THAT(Board("mcc show " + channel), HasSubstr(" received=" + std::to_string(body - 0x50) + " "));
    if (k.logged)
      EXPECT_EQ(Count(daemon.err(), k.logged), 2u) << daemon.err();
    else
      EXPECT_THAT(daemon.err(), Not(HasSubstr("MCC channel read"))) << "a read of nothing is no failure";
    const Bytes frame = {body++};
    ASSERT_TRUE(far.send(frame));
    EXPECT_EQ(NextOther(), Signal(kMccSlot, "userData : '" + Hex(frame) + "'H"));
    EXPECT_TRUE(c.silent(200));
  }
  EXPECT_EQ(Answer(DestroySlot(4, kMccSlot)), Success(4, kMccSlot));
  EXPECT_EQ(Board("mcc channels"), "ok count=0");
}

// Without the controller's device nothing that needs a channel is made,
// each creator says why, and the counts are zeros; back, it serves again.
TEST_F(LastSlotKinds, AnAbsentMccDeviceRefusesEveryCreateThatNeedsItAndCountsNothing) {
  // With the MCC device absent, opening it fails with No such device; T.38 logs errno 19 for the
  // same open.
  StartWith("mcc absent on\n");
  EXPECT_EQ(Answer(CreateMcc(1, kMccSlot, LGCP::MccType::data, LGCP::MccMode::standard)),
            Failure(1, kMccSlot, "insufficientResources"));
  EXPECT_TRUE(Logged("mcc: fail to open MCC device: No such device\n")) << daemon.err();
  EXPECT_EQ(Answer(CreateT38(2, kT38Slot)), Failure(2, kT38Slot, "insufficientResources"));
  EXPECT_TRUE(Logged("t38soft: T38SoftFactory::INewSlot - FAIL to open </dev/mcc/ctl> [19]")) << daemon.err();
  EXPECT_TRUE(Runs().empty()) << "no relay was started";
  EXPECT_THAT(Resources(3), HasSubstr("mcc-data 0, mcc-bri 0, mcc-trans 0,"));

  ASSERT_EQ(Board("mcc absent off"), "ok");
  EXPECT_EQ(Answer(CreateMcc(4, kMccSlot, LGCP::MccType::data, LGCP::MccMode::standard)), Success(4, kMccSlot));
  // Back again, one data channel is now in use, so 31 of 32 are free.
  EXPECT_THAT(Resources(5), HasSubstr("mcc-data 31, mcc-bri 0, mcc-trans 32,"));
}

// The relay's child cannot be made, or cannot run its program: a create
// fails and says so, leaving no channel; a started one ends with abort.
TEST_F(LastSlotKinds, ARelayWhoseChildCannotStartFailsTheCreateOrAborts) {
  StartWith();
  ASSERT_EQ(Board("child fail fork"), "ok");
  EXPECT_EQ(Answer(CreateT38(1, kT38Slot)), Failure(1, kT38Slot, "insufficientResources"));
  EXPECT_TRUE(Logged("t38soft: T38SoftFactory::INewSlot - FAIL to fork [11]\n")) << daemon.err();
  EXPECT_EQ(Board("mcc channels"), "ok count=0") << "the channel went with the failed create";
  EXPECT_TRUE(Runs().empty());
  EXPECT_EQ(DaemonChildren(), 0);

  ASSERT_EQ(Board("child fail exec"), "ok");
  ASSERT_EQ(Answer(CreateT38(2, kT38Slot)), Success(2, kT38Slot)) << daemon.err();
  EXPECT_EQ(NextOther(), Signal(kT38Slot, "abort : " + std::to_string(237 << 8)));
  EXPECT_TRUE(Logged("40:t38 soft: t38 daemon terminated with code=237\n"));
  EXPECT_TRUE(Runs().empty()) << "the program never ran";
  EXPECT_EQ(Answer(DestroySlot(3, kT38Slot)), Success(3, kT38Slot));
  EXPECT_TRUE(Daemon::wait_until([&] { return Board("mcc channels") == "ok count=0"; }));

  // The resource count: no child at all, or one that says nothing.
  ASSERT_EQ(Board("child t38 instances 7"), "ok");
  ASSERT_EQ(Board("child fail fork"), "ok");
  EXPECT_THAT(Resources(4), HasSubstr("t38-instances 0,"));
  EXPECT_TRUE(Logged("t38 daemon not found!"));
  ASSERT_EQ(Board("child fail exec"), "ok");
  EXPECT_THAT(Resources(5), HasSubstr("t38-instances 0,"));
  EXPECT_TRUE(Logged("t38: can't detect T38 resources"));
  EXPECT_THAT(Resources(6), HasSubstr("t38-instances 7,")) << "the next start runs again";
}

// With "mcc pool 1 4" in the config, the report later shows 4 free bri channels.
TEST_F(LastSlotKinds, AnMccChannelsKindFollowsTypeAndSs7ModeOverridesIt) {
  StartWith("mcc pool 1 4\n");
  struct Case {
    LGCP::MccType::Value type;
    LGCP::MccMode::Value mode;
    int kind;
  };
  const Case cases[] = {
      {LGCP::MccType::data, LGCP::MccMode::standard, 0},   {LGCP::MccType::bri, LGCP::MccMode::standard, 1},
      {LGCP::MccType::transparent, LGCP::MccMode::standard, 2}, {LGCP::MccType::data, LGCP::MccMode::ss7, 3},
      {LGCP::MccType::bri, LGCP::MccMode::ss7, 3},
  };
  int seq = 1;
  for (const Case& k : cases) {
    // Each case is destroyed before the next, so "mcc channels" holds one entry and its ":kind="
    // shows that case's kind alone.
    SCOPED_TRACE(k.kind);
    ASSERT_EQ(Answer(CreateMcc(seq, kMccSlot, k.type, k.mode)), Success(seq, kMccSlot)) << daemon.err();
    ++seq;
    EXPECT_THAT(Board("mcc channels"), HasSubstr(":kind=" + std::to_string(k.kind) + ","));
    EXPECT_TRUE(Logged("mcc: MCC_ALLOCATE type=" + std::to_string(k.kind) + "\n"));
    EXPECT_EQ(Answer(DestroySlot(seq, kMccSlot)), Success(seq, kMccSlot));
    ++seq;
  }
  // A channel the driver will not give: nothing is made, nothing stays open.
  ASSERT_EQ(Board("mcc refuse allocate"), "ok");
  EXPECT_EQ(Answer(CreateMcc(seq, kMccSlot, LGCP::MccType::data, LGCP::MccMode::standard)),
            Failure(seq, kMccSlot, "insufficientResources"));
  EXPECT_TRUE(Logged("mcc: MCC_ALLOCATE fail: Input/output error"));
  // Free channels per kind, as the driver counts them; none when it will not tell.
  ++seq;
  ASSERT_EQ(Answer(CreateMcc(seq, kMccSlot, LGCP::MccType::data, LGCP::MccMode::standard)), Success(seq, kMccSlot));
  // One data channel is in use, so 31 of 32 are free; bri shows 4 from the configured pool.
  EXPECT_THAT(Resources(seq + 1), HasSubstr("mcc-data 31, mcc-bri 4, mcc-trans 32,"));
  // When the driver will not give its counts, every kind reports 0.
  ASSERT_EQ(Board("mcc refuse info"), "ok");
  EXPECT_THAT(Resources(seq + 2), HasSubstr("mcc-data 0, mcc-bri 0, mcc-trans 0,"));
}

TEST_F(LastSlotKinds, NoEchoBusIsEverFoundSoEveryEchoCreateIsRefused) {
  StartWith();
  EXPECT_TRUE(Logged("Scanning echo channels ..."));
  int seq = 1;
  // Out-of-range buses like 16 and -1 get the same refusal as in-range ones, since no echo bus is
  // found at all.
  for (int bus : {0, 1, 15, 16, -1}) {
    EXPECT_EQ(Answer(CreateEcho(seq, kEchoSlot, bus, 3)), Failure(seq, kEchoSlot, "insufficientResources")) << bus;
    ++seq;
  }
  EXPECT_THAT(Resources(seq), HasSubstr("echoBus { },"));
}

TEST_F(LastSlotKinds, AnExtSlotTakesAConnectionOnlyWhileActivated) {
  StartWith();
  ASSERT_EQ(Answer(CreateTrunk(1, kTrunkSlot, 0, 5)), Success(1, kTrunkSlot));
  ASSERT_EQ(Answer(CreateExt(2, kExtSlot, 3, 4)), Success(2, kExtSlot));
  // HAL channel numbers for the ext's transmitter 3 and receiver 4: 8192 + 3 = 8195 and 8192 + 4 =
  // 8196.
  constexpr int kTransmit = 8192 + 3, kReceive = 8192 + 4;

  // Out of it: always.
  ASSERT_EQ(Answer(ConnectTo(3, kExtSlot, kTrunkSlot)), Success(3, kExtSlot));
  // The trunk's HAL channel 5 takes its source from the ext's transmit channel, without any
  // activate.
  EXPECT_THAT(Board("hal channel 5"), HasSubstr("route=source:" + std::to_string(kTransmit)));

  // Into it: refused before activate.
  EXPECT_EQ(Answer(ConnectTo(4, kTrunkSlot, kExtSlot)), Failure(4, kTrunkSlot, "connectFail"));
  EXPECT_TRUE(Logged("don't have input stream from"));
  EXPECT_EQ(Answer(Activate(5, kExtSlot)), Success(5, kExtSlot));
  // Once activated, the receive channel carries a constant until a source is connected.
  EXPECT_THAT(Board("hal channel " + std::to_string(kReceive)), HasSubstr("route=constant:"))
      << "idle until a source is connected";
  ASSERT_EQ(Answer(ConnectTo(6, kTrunkSlot, kExtSlot)), Success(6, kTrunkSlot)) << daemon.err();
  EXPECT_THAT(Board("hal channel " + std::to_string(kReceive)), HasSubstr("route=source:5"));

  // Deactivated: the connection goes and the receive channel is disabled.
  EXPECT_EQ(Answer(Deactivate(7, kExtSlot)), Success(7, kExtSlot));
  // Deactivating drops the connection and leaves the receive channel routed to nothing; the next
  // connect is refused again.
  EXPECT_THAT(Board("hal channel " + std::to_string(kReceive)), HasSubstr("route=nothing"));
  EXPECT_EQ(Answer(ConnectTo(8, kTrunkSlot, kExtSlot)), Failure(8, kTrunkSlot, "connectFail"));
  // Activated again, it takes one again.
  EXPECT_EQ(Answer(Activate(9, kExtSlot)), Success(9, kExtSlot));
  EXPECT_EQ(Answer(ConnectTo(10, kTrunkSlot, kExtSlot)), Success(10, kTrunkSlot));
  EXPECT_EQ(Answer(DestroySlot(11, kExtSlot)), Success(11, kExtSlot));
  EXPECT_THAT(Board("hal channel " + std::to_string(kReceive)), HasSubstr("route=nothing"));

  // Channels beyond the shared bus address nothing: refused.
  EXPECT_EQ(Answer(CreateExt(12, kExtSlot, 2048, 0)), Failure(12, kExtSlot, "insufficientResources"));
  EXPECT_EQ(Answer(CreateExt(13, kExtSlot, 0, -1)), Failure(13, kExtSlot, "insufficientResources"));
}

}  // namespace t38_mcc_test
}  // namespace e2e
