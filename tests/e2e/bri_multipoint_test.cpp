// The user side of a basic-rate line on a point-to-multipoint bus, through
// the running daemon: libpri's network side (a program of its own on the
// line's socket) serves only the TEIs it assigns, so the gateway, finding no
// answer on TEI 0, asks for one; it does so once whichever side starts
// first, and carries a call each way. Two gateways' TEI requests carry
// references of their own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/e2e/hardware_fixture.h"
#include "tests/e2e/line_far_end.h"
#include "tests/e2e/slot_commands.h"
#include "tests/pcap_file.h"

namespace e2e {
namespace bri_multipoint_test {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr unsigned kTrunkSlot = 10, kPstnSlot = 20;
const std::string kLine = "bri 0";

// The number after `key` in a board reply ("out=3 in=2 ..."), or -1.
long Field(const std::string& reply, const std::string& key) {
  const size_t at = reply.find(" " + key);
  return at == std::string::npos ? -1 : std::atol(reply.c_str() + at + 1 + key.size());
}

// The D-channel of BRI line 0 and the user-side PSTN slot on it, connected
// both ways: the link comes up at once (SABME on TEI 0).
void BringUpUserSide(Controller& c) {
  c.send(CreateTrunk(1, kTrunkSlot, 0, 2, true));
  c.send(CreateIsdn(2, kPstnSlot, 1, true));
  c.send(ConnectTo(3, kTrunkSlot, kPstnSlot));
  c.send(ConnectTo(4, kPstnSlot, kTrunkSlot));
}

// kelvad-pri-network-peer on the line's socket: what it prints goes to a
// file in the daemon's root, its commands through a pipe.
class PriNetwork {
 public:
  PriNetwork(const Daemon& daemon, const std::string& socket) : daemon_(daemon) {
#ifdef KELVAD_PRI_PEER
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) return;
    const std::string out = daemon.path("/pri.out");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(input[0], 0);
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::execl(KELVAD_PRI_PEER, KELVAD_PRI_PEER, socket.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(input[0]);
    input_ = input[1];
#else
    (void)socket;
    ADD_FAILURE() << "built without libpri-dev: scripts/setup.sh installs it";
#endif
  }
  ~PriNetwork() {
    if (input_ >= 0) ::close(input_);
    if (pid_ > 0) {
      // Closing its input ends it; a peer stuck anyway is stopped.
      if (!Daemon::wait_until([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 5000)) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
  }
  PriNetwork(const PriNetwork&) = delete;
  PriNetwork& operator=(const PriNetwork&) = delete;

  std::string output() const { return daemon_.read_file("/pri.out"); }
  // Waits (bounded) until its output holds `text` `times` times.
  bool said(const std::string& text, size_t times = 1) const {
    return Daemon::wait_until([&] { return Count(output(), text) >= times; });
  }
  void command(const std::string& line) {
    const std::string l = line + "\n";
    ASSERT_EQ(::write(input_, l.data(), l.size()), ssize_t(l.size()));
  }

 private:
  const Daemon& daemon_;
  pid_t pid_ = -1;
  int input_ = -1;
};

std::string Hex(const Bytes& b) {
  std::string text;
  char buf[4];
  for (uint8_t v : b) std::snprintf(buf, sizeof buf, "%s%02x", text.empty() ? "" : " ", v), text += buf;
  return text;
}

class BriMultipoint : public HardwareDaemon {
 protected:
  void SetUp() override {
    Start({}, "bri");
    ASSERT_TRUE(Connect());
    socket_ = daemon.path("/var/run/kelvad-board/line-bri-0.sock");
    ASSERT_EQ(Board("line open " + kLine), "ok path=" + socket_);
    capture_ = daemon.path("/bus.pcap");
    ASSERT_THAT(Board("line capture " + kLine + " " + capture_ + " lapd"), StartsWith("ok"));
  }
  std::string Board(const std::string& line) { return daemon.board(line); }
  long Frames(const std::string& key) { return Field(Board("line frames " + kLine), key); }
  // The next messages up to and including the first that contains `last`
  // (stream announcements and statistics left out); each waits up to the
  // controller's bound.
  std::vector<std::string> Until(const std::string& last) {
    std::vector<std::string> seen;
    for (int i = 0; i < 200; ++i) {
      const std::string next = Next();
      if (next == "(nothing)") break;
      if (next.find("transmitter") != std::string::npos || next.find("receiver") != std::string::npos ||
          next.find(" : ioctl : ") != std::string::npos)
        continue;
      seen.push_back(next);
      if (next.find(last) != std::string::npos) break;
    }
    return seen;
  }
  // Moves the daemon's clock through `count` expiries of a `ms` timer,
  // each once the frames it sent have reached the line (`key` counts them).
  void Expire(int count, int ms, const std::string& key) {
    for (int i = 0; i < count; ++i) {
      const long before = Frames(key);
      ASSERT_THAT(Advance(ms), StartsWith("ok"));
      ASSERT_TRUE(Daemon::wait_until([&] { return Frames(key) > before; })) << Board("line frames " + kLine);
    }
  }
  // The user data the slot delivered next, as hex.
  std::string NextUserData() {
    const std::vector<std::string> seen = Until("userData");
    if (seen.empty() || seen.back().find("userData") == std::string::npos) return "(none)";
    const std::string& s = seen.back();
    const size_t from = s.find('\''), to = s.rfind('\'');
    return s.substr(from + 1, to - from - 1);
  }

  // A call from the network to the bus, answered by the controller, then a
  // call from the controller, answered by the network.
  void CallsBothWays(PriNetwork& network) {
    network.command("call 4711");
    ASSERT_TRUE(network.said("calling 4711")) << network.output();
    // The SETUP came as a broadcast; the controller answers it.
    const std::string setup = NextUserData();
    ASSERT_THAT(setup, StartsWith("08 01 ")) << "a SETUP with a one-octet call reference";
    ASSERT_EQ(setup.substr(9, 2), "05") << setup;
    const uint8_t cref = uint8_t(std::stoul(setup.substr(6, 2), nullptr, 16));
    c.send(UserData(10, kPstnSlot, {0x08, 0x01, uint8_t(cref | 0x80), 0x07, 0x18, 0x01, 0x89}));
    EXPECT_THAT(Until("{ seq 10,"), Contains(HasSubstr("success")));
    EXPECT_TRUE(network.said("answer")) << network.output();
    const std::string connect_ack = NextUserData();
    EXPECT_THAT(connect_ack, StartsWith("08 01 " + Hex({cref}) + " 0f")) << "CONNECT ACKNOWLEDGE";

    // Called party number 4712, B1: the network rings and answers.
    c.send(UserData(11, kPstnSlot,
                    {0x08, 0x01, 0x05, 0x05, 0x04, 0x03, 0x80, 0x90, 0xa3, 0x18, 0x01, 0x81, 0x70, 0x05, 0x81, '4',
                     '7', '1', '2'}));
    EXPECT_THAT(Until("{ seq 11,"), Contains(HasSubstr("success")));
    EXPECT_TRUE(network.said("ring called=4712")) << network.output();
    std::string reply;
    for (int i = 0; i < 4 && reply.rfind("08 01 85 07", 0) != 0; ++i) reply = NextUserData();
    EXPECT_THAT(reply, StartsWith("08 01 85 07")) << "CONNECT for our call reference\n" << network.output();
  }

  // The TEI management and the link frames of the capture, read by tshark.
  std::string Tshark(const std::string& filter, const std::string& fields) {
    return test_pcap::CommandOutput("tshark -r " + capture_ + " -Y '" + filter + "' -T fields -E separator=, " +
                                    fields + " 2>/dev/null");
  }
  // Ends the capture; the TEIs the user side's SAPI 0 frames used.
  std::set<std::string> UserTeis() {
    std::set<std::string> teis;
    std::string all = Tshark("lapd.sapi == 0 && lapd.direction == 0 && !(lapd.tei == 127)", "-e lapd.tei");
    for (size_t at = 0, nl; (nl = all.find('\n', at)) != std::string::npos; at = nl + 1)
      teis.insert(all.substr(at, nl - at));
    return teis;
  }
  void EndCapture() {
    EXPECT_THAT(Board("line capture " + kLine + " off"), StartsWith("ok frames="));
    EXPECT_EQ(test_pcap::CommandOutput("tshark -r " + capture_ + " -Y _ws.malformed 2>/dev/null"), "");
  }
  // The whole exchange, one line a frame, for failure messages.
  std::string Bus() { return test_pcap::CommandOutput("tshark -r " + capture_ + " 2>/dev/null"); }

  std::string socket_, capture_;
};

// libpri on the line first: it discards the frames for TEI 0, and after
// N200 unanswered SABMEs the gateway asks for a TEI and comes up on it.
TEST_F(BriMultipoint, NetworkFirstTheUnansweredTei0GivesWayToOneAssignedTei) {
  PriNetwork network(daemon, socket_);
  ASSERT_TRUE(network.said("started")) << network.output();
  ASSERT_TRUE(Daemon::wait_until([&] { return Board("line frames " + kLine).find("far=socket") != std::string::npos; }));
  BringUpUserSide(c);
  ASSERT_TRUE(network.said("Manual TEI range is not supported")) << network.output();
  // The first SABME and three repeats on T200; the fourth expiry asks.
  Expire(3, 1000, "out=");
  ASSERT_THAT(Advance(1000), StartsWith("ok"));
  const std::vector<std::string> up = Until("activated");
  ASSERT_FALSE(up.empty());
  ASSERT_EQ(up.back(), "{ slot 20, pdu signal : activated : NULL }") << network.output();
  EXPECT_EQ(Count(network.output(), "Manual TEI range is not supported"), 4u);

  CallsBothWays(network);

  EndCapture();
  EXPECT_EQ(Tshark("tei.msg == 1", "-e lapd.direction -e tei.action"), "0,127\n") << "one identity request";
  const std::string assigned = Tshark("tei.msg == 2", "-e lapd.direction -e tei.action");
  EXPECT_THAT(assigned, StartsWith("1,")) << "one assignment";
  EXPECT_EQ(Count(assigned, "\n"), 1u) << assigned;
  const std::string tei = assigned.substr(2, assigned.size() - 3);
  EXPECT_EQ(UserTeis(), (std::set<std::string>{"0", tei})) << "TEI 0, then the assigned one alone";
  EXPECT_EQ(Tshark("lapd.sapi == 0 && lapd.tei == 0 && lapd.direction == 1", "-e frame.number"), "")
      << "the network never answered on TEI 0";
}

// The gateway first: its SABMEs and its first request reach no one. libpri
// then starts with identity removes for all TEIs (each sent twice, and
// again as the next request arrives), which a pending request passes over;
// that next request gets the one TEI.
TEST_F(BriMultipoint, GatewayFirstTheRemovesOfTheStartingNetworkCostNoExtraTei) {
  BringUpUserSide(c);
  ASSERT_TRUE(Daemon::wait_until([&] { return Frames("no-far-end=") >= 1; })) << Board("line frames " + kLine);
  Expire(4, 1000, "no-far-end=");  // three SABME repeats, then the first request
  PriNetwork network(daemon, socket_);
  ASSERT_TRUE(network.said("started")) << network.output();
  ASSERT_TRUE(Daemon::wait_until([&] { return Frames("in=") >= 2; })) << "the network's two removes";
  EXPECT_EQ(Frames("out="), 0) << "a pending request does not answer a remove";
  ASSERT_THAT(Advance(2000), StartsWith("ok"));  // T202: the second request
  const std::vector<std::string> up = Until("activated");
  ASSERT_FALSE(up.empty());
  ASSERT_EQ(up.back(), "{ slot 20, pdu signal : activated : NULL }") << network.output();

  CallsBothWays(network);

  EndCapture();
  // TEI management in order, as "type,direction" ("1,0" a request from the
  // gateway, "6,1" a remove from the network, "2,1" an assignment).
  const std::string management = Tshark("tei.msg", "-e tei.msg -e lapd.direction");
  std::vector<std::string> messages;
  for (size_t at = 0, nl; (nl = management.find('\n', at)) != std::string::npos; at = nl + 1)
    messages.push_back(management.substr(at, nl - at));
  const auto first_remove = std::find(messages.begin(), messages.end(), "6,1");
  ASSERT_NE(first_remove, messages.end()) << Bus();
  EXPECT_EQ(std::count(messages.begin(), first_remove, "1,0"), 1) << "the request no one heard\n" << Bus();
  EXPECT_EQ(std::count(first_remove, messages.end(), "1,0"), 1) << "a single request once the network is there\n"
                                                                << Bus();
  EXPECT_GE(std::count(first_remove, messages.end(), "6,1"), 2) << "the starting network's removes";
  const std::string assigned = Tshark("tei.msg == 2", "-e lapd.direction -e tei.action");
  ASSERT_EQ(Count(assigned, "\n"), 1u) << assigned << Bus();
  const std::string tei = assigned.substr(2, assigned.size() - 3);
  EXPECT_EQ(UserTeis(), (std::set<std::string>{"0", tei})) << "TEI 0 before the network, then the assigned one alone";
  const std::string removes = Tshark("tei.msg == 6", "-e frame.number");
  const std::string network_there = removes.substr(0, removes.find('\n'));
  EXPECT_EQ(Tshark("lapd.sapi == 0 && lapd.tei == 0 && frame.number > " + network_there, "-e frame.number"), "")
      << "nothing on TEI 0 once the network is there";
}

// Two gateways started together, each on a line with a far end that only
// listens: their five TEI requests each carry references of their own.
// Without a seed from the kernel both would draw one fixed sequence.
class TwoGateways : public ::testing::Test {
 protected:
  struct Gateway {
    Daemon daemon;
    Controller c;
    int port = 0;
    ~Gateway() {
      daemon.signal(SIGTERM);
      EXPECT_EQ(daemon.wait_exit(), 0);
    }
  };
  void Start(Gateway& g) {
    g.daemon.write_file("/etc/kelvad-board.conf", "clock hold on\n");
    StartOnFreePort(g.daemon, g.port, {}, {"KELVAD_BOARD_PROFILE=bri"});
    ASSERT_TRUE(Daemon::wait_until([&] {
      if (g.daemon.out().find("controller connect.") != std::string::npos) return true;
      if (!g.c.connected() || g.c.closed_by_peer(0)) g.c.connect(g.port);
      return false;
    })) << g.daemon.err();
  }
  // The Ri of each identity request the far end receives: the first once
  // TEI 0 went unanswered (four T200 expiries), then one per T202 expiry.
  std::vector<uint16_t> Requests(Gateway& g, LineFarEnd& far) {
    std::vector<uint16_t> ris;
    auto next_request = [&]() -> bool {
      for (int i = 0; i < 8; ++i) {
        const std::optional<Bytes> f = far.receive();
        if (!f) return false;
        if (f->size() == 8 && (*f)[0] == 0xfc && (*f)[1] == 0xff && (*f)[3] == 0x0f && (*f)[6] == 1) {
          ris.push_back(uint16_t((*f)[4] | (*f)[5] << 8));
          return true;
        }
      }
      return false;
    };
    BringUpUserSide(g.c);
    EXPECT_TRUE(far.receive().has_value()) << "the SABME on TEI 0";
    for (int i = 0; i < 4; ++i) {
      g.daemon.board("clock advance 1000");
      if (i < 3) {
        EXPECT_TRUE(far.receive().has_value()) << "a repeated SABME";
      }
    }
    EXPECT_TRUE(next_request());
    for (int i = 0; i < 4; ++i) {
      g.daemon.board("clock advance 2000");
      EXPECT_TRUE(next_request());
    }
    return ris;
  }
};

TEST_F(TwoGateways, DrawTeiRequestReferencesOfTheirOwn) {
  Gateway one, two;
  Start(one);
  Start(two);
  std::vector<std::unique_ptr<LineFarEnd>> ends;
  for (Gateway* g : {&one, &two}) {
    const std::string path = g->daemon.path("/var/run/kelvad-board/line-bri-0.sock");
    ASSERT_EQ(g->daemon.board("line open bri 0"), "ok path=" + path);
    ends.push_back(std::make_unique<LineFarEnd>(path));
    ASSERT_TRUE(ends.back()->connected());
    ASSERT_TRUE(Daemon::wait_until(
        [&] { return g->daemon.board("line frames bri 0").find("far=socket") != std::string::npos; }));
  }
  const std::vector<uint16_t> first = Requests(one, *ends[0]);
  const std::vector<uint16_t> second = Requests(two, *ends[1]);
  ASSERT_EQ(first.size(), 5u);
  ASSERT_EQ(second.size(), 5u);
  // 80 bits each: equal sequences from two honest draws would be a chance
  // of one in 2^80.
  EXPECT_NE(first, second);
  // Nor does one gateway repeat its reference: a new Ri for every request.
  EXPECT_GT(std::set<uint16_t>(first.begin(), first.end()).size(), 1u);
  EXPECT_GT(std::set<uint16_t>(second.begin(), second.end()).size(), 1u);
}

}  // namespace bri_multipoint_test
}  // namespace e2e
