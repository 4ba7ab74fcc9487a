// Modem slots through the running daemon: a DSP modem answering a call runs
// the PPP stand-in, whose authentication agent reaches the controller as
// modemProceeding and gets the controller's activate back; accounting;
// destroy with SIGHUP, and SIGKILL 5 s later (daemon clock) for a PPP that
// ignores it; digital modems on "hdlc" interfaces and the fallback to a DSP
// modem; fax pages; bad agents and children that fail, or cannot be made;
// an authentication socket that cannot listen or write. The authentication
// socket is on a free port of the test (KELVAD_AUTH_PORT).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/byte_order.h"
#include "tests/e2e/control_fixture.h"
#include "tests/e2e/slot_commands.h"

namespace e2e {
namespace modem_test {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr unsigned kTrunkSlot = 10, kModemSlot = 30, kOtherSlot = 31;

struct ModemOptions {
  std::string cid = "5551234";
  std::vector<TERM::DigitalDataModeEnum::Value> ddm;
  std::vector<std::pair<int, int>> dmp;
  bool originate = false, fax = false;
  std::optional<std::string> execfile;
  std::optional<std::vector<std::string>> execargs;
};

// Options made by a function of the default ones.
ModemOptions With(const std::function<void(ModemOptions&)>& change) {
  ModemOptions o;
  change(o);
  return o;
}

LGCP::Message CreateModem(int seq, unsigned slot, const ModemOptions& o = {}) {
  return Command(
      [&](LGCP::Command& c) {
        TERM::ModemParams& p = c.get_create().get_modem();
        p.get_cid() = o.cid;
        p.get_cdid() = "100";
        // Optional components are present only once set.
        if (!o.ddm.empty()) {
          TERM::ModemParams::ddm::value_type modes;
          for (auto mode : o.ddm) modes.push_back(TERM::DigitalDataModeEnum(mode));
          p.set_ddm(modes);
        }
        if (!o.dmp.empty()) {
          TERM::ModemParams::dmp::value_type params;
          for (auto [offset, value] : o.dmp) {
            TERM::DDModemParam param;
            param.get_offset() = offset;
            param.get_value() = value;
            params.push_back(param);
          }
          p.set_dmp(params);
        }
        if (o.originate) p.set_originate(ASN1::Null());
        if (o.fax) p.set_fax(ASN1::Null());
        if (o.execfile) p.set_execfile(ASN1::IA5String(*o.execfile));
        if (o.execargs) {
          TERM::ModemParams::execargs::value_type args;
          for (auto& a : *o.execargs) args.push_back(ASN1::IA5String(a));
          p.set_execargs(args);
        }
      },
      seq, slot);
}

LGCP::Message ActivateModem(int seq, unsigned slot) {
  return Command(
      [&](LGCP::Command& c) {
        TERM::ModemUserParameters& u = c.get_activate().get_modem();
        u.get_remoteAddr() = "10.1.2.3";
        u.get_netmask() = "255.255.255.0";
        u.get_gateway() = "10.1.2.1";
        u.get_dns() = "10.0.0.53";
        u.get_mtu() = 1500;
      },
      seq, slot);
}

LGCP::Message ActivateEmpty(int seq, unsigned slot) {
  return Command([&](LGCP::Command& c) { c.get_activate().get_empty(); }, seq, slot);
}

std::string Success(int seq, unsigned slot) {
  return "{ seq " + std::to_string(seq) + ", slot " + std::to_string(slot) + ", pdu response : success : NULL }";
}

std::string Signal(unsigned slot, const std::string& body) {
  return "{ slot " + std::to_string(slot) + ", pdu signal : " + body + " }";
}

std::string Acct(unsigned slot, const std::string& out, const std::string& in, const std::string& pout,
                 const std::string& pin, const std::string& time) {
  return Signal(slot, "modemProceeding : acct : { octetsOut " + out + ", octetsIn " + in + ", packetsOut " + pout +
                          ", packetsIn " + pin + ", time " + time + " }");
}

// An authentication record of any length and type, most significant byte first.
Bytes Record(uint32_t length, uint32_t type, int32_t session, size_t size = 0) {
  Bytes r(size ? size : length, 0);
  platform::be::put32(r.data(), length);
  if (r.size() >= 8) platform::be::put32(r.data() + 4, type);
  if (r.size() >= 12) platform::be::put32(r.data() + 8, uint32_t(session));
  return r;
}

// A test's own authentication agent on the daemon's socket.
class Agent {
 public:
  bool connect(int port) {
    fd_ = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return fd_.valid() && ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  bool send(const Bytes& b) { return ::send(fd_, b.data(), b.size(), MSG_NOSIGNAL) == ssize_t(b.size()); }
  // True when the daemon closed the connection within the time.
  bool closed(int timeout_ms = 10000) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) != 1) return false;
    uint8_t byte;
    return ::recv(fd_, &byte, 1, 0) <= 0;
  }
  void close() { fd_ = Fd(); }

 private:
  Fd fd_;
};

class ModemSlots : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!started_) return;
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait_exit(), 0);
  }

  void Start(const std::string& board_conf = "") {
    port = FreePort();
    auth = FreePort();
    ASSERT_GT(port, 0);
    ASSERT_GT(auth, 0);
    daemon.write_file("/etc/kelvad-board.conf", "clock hold on\ne1 absent on\n" + board_conf);
    daemon.start({"--port", std::to_string(port)}, {"KELVAD_AUTH_PORT=" + std::to_string(auth)});
    started_ = true;
    ASSERT_TRUE(daemon.wait_ready()) << daemon.err();
    const size_t before = Count(daemon.out(), "controller connect.");
    ASSERT_TRUE(Daemon::wait_until([&] {
      if (Count(daemon.out(), "controller connect.") > before) return true;
      if (!c.connected() || c.closed_by_peer(0)) c.connect(port);
      return false;
    }));
  }

  std::string Board(const std::string& line) { return daemon.board(line); }
  // Moves the daemon's clock; the reply of the board.
  std::string Advance(int ms) { return daemon.board("clock advance " + std::to_string(ms)); }
  bool Logged(const std::string& text, size_t times = 1) {
    return Daemon::wait_until([&] { return Count(daemon.err() + daemon.out(), text) >= times; });
  }
  // The next message that is not a stream announcement.
  std::string Next(int timeout_ms = 10000) {
    for (int i = 0; i < 8; ++i) {
      std::string next = Line(c.receive(timeout_ms));
      if (next.find("transmitter") == std::string::npos && next.find("receiver") == std::string::npos) return next;
    }
    return "(only announcements)";
  }
  std::string Answer(const LGCP::Message& m) { return (c.send(m), Next()); }

  // A trunk slot on E1 1/5 and a modem slot made with o, connected both ways.
  void CreateCall(int first_seq, unsigned slot, const ModemOptions& o = {}) {
    ASSERT_EQ(Answer(CreateTrunk(first_seq, kTrunkSlot, 1, 5)), Success(first_seq, kTrunkSlot));
    ASSERT_EQ(Answer(CreateModem(first_seq + 1, slot, o)), Success(first_seq + 1, slot)) << daemon.err();
    ASSERT_EQ(Answer(ConnectTo(first_seq + 2, kTrunkSlot, slot)), Success(first_seq + 2, kTrunkSlot)) << daemon.err();
  }

  // "NAME:PID" of every stand-in run, oldest first.
  std::vector<std::string> Runs() {
    const std::string reply = Board("child runs");
    std::vector<std::string> out;
    std::istringstream in(reply);
    std::string word;
    in >> word >> word;  // "ok count=N"
    while (in >> word) out.push_back(word);
    return out;
  }
  // The pid of the count-th run of name (waits for it).
  int RunOf(const std::string& name, size_t count = 1) {
    int pid = -1;
    Daemon::wait_until([&] {
      size_t seen = 0;
      for (auto& r : Runs())
        if (r.rfind(name + ":", 0) == 0 && ++seen == count) pid = std::atoi(r.c_str() + name.size() + 1);
      return pid > 0;
    });
    return pid;
  }

  // Children of the daemon in the process table, and those of them that are zombies.
  struct Children {
    int live = 0, zombies = 0;
  };
  Children DaemonChildren() const {
    Children found;
    namespace fs = std::filesystem;
    std::error_code ec;
    for (auto& entry : fs::directory_iterator("/proc", ec)) {
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      const size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      char state = 0;
      int ppid = 0;
      rest >> state >> ppid;
      if (ppid != daemon.pid()) continue;
      ++(state == 'Z' ? found.zombies : found.live);
    }
    return found;
  }
  bool NoChildrenLeft() {
    return Daemon::wait_until([&] {
      const Children c = DaemonChildren();
      return c.live == 0 && c.zombies == 0;
    });
  }
  std::string DescriptorTargets() const {
    namespace fs = std::filesystem;
    std::string out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator("/proc/" + std::to_string(daemon.pid()) + "/fd", ec))
      out += e.path().filename().string() + "->" + fs::read_symlink(e.path(), ec).string() + " ";
    return out;
  }

  Daemon daemon;
  Controller c;
  int port = 0, auth = 0;

 private:
  bool started_ = false;
};

TEST_F(ModemSlots, DspModemCallAuthenticatesThroughTheControllerAndHangsUpOnDestroy) {
  Start("child pppd auth alice s3cret 4294967301 2000 30 40 120\n");
  const size_t descriptors = daemon.settled_descriptors();
  CreateCall(1, kModemSlot, With([](ModemOptions& o) { o.dmp = {{3, 7}, {9, -1}}; }));

  // The agent's request reaches the controller.
  EXPECT_EQ(Next(), Signal(kModemSlot, "modemProceeding : auth : { username \"alice\", password \"s3cret\" }"))
      << daemon.err();
  const int pid = RunOf("pppd");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(Board("child argv " + std::to_string(pid)),
            "ok argv=/usr/local/sbin/pppd|file|" + daemon.root() + "/usr/local/etc/ppp/aoptions|/dev/mdm0|remotenumber|5551234");
  EXPECT_THAT(Board("child env " + std::to_string(pid)), HasSubstr("KELVAD_ROOT=" + daemon.root()));
  EXPECT_THAT(Board("modem show"), StartsWith("ok modems=8 used=1 0:file="));
  EXPECT_THAT(Board("modem show"), HasSubstr(",mode=answer,ddm=0x0,params=3=7/9=-1"));
  EXPECT_TRUE(Logged("pppd executed cid=\"5551234\" pid=" + std::to_string(pid)));

  // The controller's answer reaches the agent, whose accounting comes back.
  EXPECT_EQ(Answer(ActivateModem(4, kModemSlot)), Success(4, kModemSlot));
  EXPECT_EQ(Next(), Acct(kModemSlot, "{ low 5, high 1 }", "{ low 2000, high 0 }", "{ low 30, high 0 }",
                         "{ low 40, high 0 }", "{ low 120, high 0 }"));
  const std::string replies =
      "ok reply=sent-request session=0|accept session=0 word=1|ip session=0 remote=10.1.2.3 "
      "netmask=255.255.255.0 gateway=10.1.2.1 dns=10.0.0.53 mtu=1500|sent-accounting";
  EXPECT_TRUE(Daemon::wait_until([&] { return Board("child reply " + std::to_string(pid)) == replies; }))
      << Board("child reply " + std::to_string(pid));

  // Destroyed: SIGHUP, the PPP daemon ends, then the answer.
  EXPECT_EQ(Answer(DestroySlot(5, kModemSlot)), Success(5, kModemSlot));
  EXPECT_TRUE(Logged("sent HUP to pppd."));
  EXPECT_TRUE(Logged("pppd terminated with code 0"));
  EXPECT_EQ(Board("modem show"), "ok modems=8 used=0");
  EXPECT_TRUE(Logged("auth client 127.0.0.1:"));
  EXPECT_TRUE(Logged(" disconnected."));
  EXPECT_TRUE(NoChildrenLeft());
  EXPECT_EQ(Answer(DestroySlot(6, kTrunkSlot)), Success(6, kTrunkSlot));
  EXPECT_TRUE(daemon.descriptors_back_to(descriptors)) << daemon.open_descriptors();
}

TEST_F(ModemSlots, PppIgnoringHangUpIsKilledFiveSecondsLaterAndOnlyThenTheDestroyAnswered) {
  Start("child pppd ignore-hup\n");
  CreateCall(1, kModemSlot, With([](ModemOptions& o) { o.originate = true; }));
  const int pid = RunOf("pppd");
  ASSERT_GT(pid, 0);
  EXPECT_THAT(Board("child argv " + std::to_string(pid)), HasSubstr("/usr/local/etc/ppp/coptions|/dev/mdm0|"));
  EXPECT_THAT(Board("modem show"), HasSubstr(",mode=originate,"));

  c.send(DestroySlot(4, kModemSlot));
  EXPECT_TRUE(Logged("sent HUP to pppd."));
  EXPECT_THAT(Advance(4999), StartsWith("ok"));
  EXPECT_TRUE(c.silent(300)) << "answered before the time limit";
  EXPECT_EQ(DaemonChildren().live, 1);
  EXPECT_THAT(Advance(1), StartsWith("ok"));
  EXPECT_EQ(Next(), Success(4, kModemSlot)) << daemon.err();
  EXPECT_TRUE(Logged("pppd terminate timeout!"));
  EXPECT_TRUE(Logged("pppd isn't terminated, killing ..."));
  EXPECT_TRUE(NoChildrenLeft());
  EXPECT_EQ(Board("modem show"), "ok modems=8 used=0");
}

TEST_F(ModemSlots, DigitalModemTakesAnHdlcInterfaceAndFallsBackToADspModemWhenNoneIsFree) {
  Start("net hdlc hdlc0 2000\n");
  EXPECT_EQ(Board("net hdlc"), "ok count=1 hdlc0:ch=2000,proto=hdlc,up=no");
  CreateCall(1, kModemSlot, With([](ModemOptions& o) { o.ddm = {TERM::DigitalDataModeEnum::ddm8BIT}; }));
  const int pid = RunOf("pppd");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(Board("child argv " + std::to_string(pid)),
            "ok argv=/usr/local/sbin/pppd|file|" + daemon.root() + "/usr/local/etc/ppp/ioptions|hdlc0|remotenumber|5551234");
  EXPECT_EQ(Board("net hdlc"), "ok count=1 hdlc0:ch=2000,proto=ppp,up=no");
  // The trunk timeslot feeds the interface's channel.
  EXPECT_THAT(Board("hal channel 2000"), HasSubstr("route=source:37")) << Board("hal table");

  // The only interface is taken: a second digital call gets a DSP modem.
  EXPECT_EQ(Answer(CreateModem(4, kOtherSlot, With([](ModemOptions& o) {
                                 o.ddm = {TERM::DigitalDataModeEnum::ddmV110, TERM::DigitalDataModeEnum::ddm7BIT};
                               }))),
            Success(4, kOtherSlot));
  EXPECT_EQ(Answer(CreateTrunk(5, 11, 1, 6)), Success(5, 11));
  EXPECT_EQ(Answer(ConnectTo(6, 11, kOtherSlot)), Success(6, 11));
  EXPECT_THAT(Board("modem show"), HasSubstr(",mode=answer,ddm=0x5,"));
  ASSERT_GT(RunOf("pppd", 2), 0);
  EXPECT_THAT(Board("child argv " + std::to_string(RunOf("pppd", 2))), HasSubstr("|/dev/mdm0|"));

  // Released, the interface is back in HDLC mode, down, and free again.
  EXPECT_EQ(Answer(DestroySlot(7, kModemSlot)), Success(7, kModemSlot));
  EXPECT_EQ(Answer(DestroySlot(8, kOtherSlot)), Success(8, kOtherSlot));
  EXPECT_EQ(Board("net hdlc"), "ok count=1 hdlc0:ch=2000,proto=hdlc,up=no");
  EXPECT_EQ(Answer(Query(9)), "{ seq 9, pdu response : success : NULL }");
  const std::string resources = Next();
  EXPECT_THAT(resources, HasSubstr("modem 8,"));
  EXPECT_THAT(resources, HasSubstr("digital-modems 1,"));
  EXPECT_TRUE(NoChildrenLeft());
}

TEST_F(ModemSlots, FaxTransferReportsItsPagesFromTheExitStatus) {
  Start("child fax pages 3\n");
  CreateCall(1, kModemSlot, With([](ModemOptions& o) {
               o.fax = true;
               o.execargs = std::vector<std::string>{"receive", "/var/spool/in.g3"};
             }));
  EXPECT_EQ(Next(), Acct(kModemSlot, "{ low 0, high 0 }", "{ low 3, high 0 }", "{ low 0, high 0 }",
                         "{ low 0, high 0 }", "{ low 0, high 0 }"))
      << daemon.err();
  EXPECT_EQ(Next(), Signal(kModemSlot, "abort : 768"));
  const int pid = RunOf("fax");
  EXPECT_EQ(Board("child argv " + std::to_string(pid)), "ok argv=/usr/local/sbin/fax|-m|0|receive|/var/spool/in.g3");
  EXPECT_THAT(daemon.out(), HasSubstr("executing fax transfer\n"));
  EXPECT_TRUE(Logged("fax transfer executed modem=0 ts="));
  EXPECT_TRUE(Logged("pages received: 3"));
  EXPECT_EQ(Count(daemon.err(), "fax transfer failed"), 0u);
  EXPECT_TRUE(NoChildrenLeft());
  EXPECT_EQ(Answer(DestroySlot(4, kModemSlot)), Success(4, kModemSlot));
}

TEST_F(ModemSlots, FaxReceiverRunsUnwatchedAndLeavesNoZombie) {
  Start("child fax exit 0\n");
  CreateCall(1, kModemSlot, With([](ModemOptions& o) { o.fax = true; }));
  const int pid = RunOf("fax");
  ASSERT_GT(pid, 0);
  const std::string argv = Board("child argv " + std::to_string(pid));
  EXPECT_THAT(argv, StartsWith("ok argv=/usr/local/bin/fax|-m|0|receive|" + daemon.root() + "/var/fax-"));
  EXPECT_THAT(argv, testing::EndsWith(".g3"));
  EXPECT_TRUE(Logged("fax receiver executed modem=0 ts="));
  // The slot let its modem go before the receiver took over.
  EXPECT_EQ(Board("modem show"), "ok modems=8 used=0");
  EXPECT_TRUE(NoChildrenLeft());
  EXPECT_TRUE(c.silent(300)) << "the receiver's end is nobody's business";
}

TEST_F(ModemSlots, ChildrenThatFailToExecOrDieBySignalAbortTheCall) {
  Start("child pppd signal 9\n");
  CreateCall(1, kModemSlot, With([](ModemOptions& o) { o.execfile = "/usr/local/sbin/no-such-pppd"; }));
  EXPECT_EQ(Next(), Signal(kModemSlot, "abort : 512")) << daemon.err();
  EXPECT_TRUE(Logged("fail to exec!"));
  EXPECT_TRUE(Logged("pppd terminated with code 512"));
  EXPECT_EQ(Answer(DestroySlot(4, kModemSlot)), Success(4, kModemSlot));
  EXPECT_EQ(Answer(DestroySlot(5, kTrunkSlot)), Success(5, kTrunkSlot));

  CreateCall(6, kModemSlot);
  EXPECT_EQ(Next(), Signal(kModemSlot, "abort : 9"));
  EXPECT_TRUE(Logged("pppd terminated with code 9"));
  // Destroyed with no child left: answered at once.
  EXPECT_EQ(Answer(DestroySlot(9, kModemSlot)), Success(9, kModemSlot));
  EXPECT_TRUE(NoChildrenLeft());
}

// The board cannot make the child, or the child cannot run its program:
// the call is aborted with the error or the exit status, nothing is left.
TEST_F(ModemSlots, AChildThatCannotBeMadeOrCannotRunAbortsTheCall) {
  Start("child pppd hup\n");
  ASSERT_EQ(Board("child fail fork"), "ok");
  ASSERT_EQ(Answer(CreateTrunk(1, kTrunkSlot, 1, 5)), Success(1, kTrunkSlot));
  ASSERT_EQ(Answer(CreateModem(2, kModemSlot)), Success(2, kModemSlot)) << daemon.err();
  // The PPP daemon is started by the connect, which is answered after the abort.
  EXPECT_EQ(Answer(ConnectTo(3, kTrunkSlot, kModemSlot)), Signal(kModemSlot, "abort : 11")) << daemon.err();
  EXPECT_EQ(Next(), Success(3, kTrunkSlot));
  EXPECT_TRUE(Logged("vfork fail: Resource temporarily unavailable"));
  EXPECT_TRUE(NoChildrenLeft());
  EXPECT_EQ(Answer(DestroySlot(4, kModemSlot)), Success(4, kModemSlot)) << "answered at once: no child to end";
  EXPECT_EQ(Answer(DestroySlot(5, kTrunkSlot)), Success(5, kTrunkSlot));

  ASSERT_EQ(Board("child fail exec"), "ok");
  CreateCall(6, kModemSlot);
  EXPECT_EQ(Next(), Signal(kModemSlot, "abort : 512")) << daemon.err();
  EXPECT_TRUE(Logged("fail to exec!"));
  EXPECT_TRUE(Logged("pppd terminated with code 512"));
  EXPECT_TRUE(Runs().empty()) << "the stand-in never ran";
  EXPECT_EQ(Answer(DestroySlot(9, kModemSlot)), Success(9, kModemSlot));
  EXPECT_TRUE(NoChildrenLeft());
}

// No authentication socket: said at start-up; agents cannot connect, and
// calls still run without them.
TEST_F(ModemSlots, AnAuthenticationSocketThatCannotListenIsSaidAndCallsRunWithoutIt) {
  Start("auth fail listen\nchild pppd auth alice s3cret\n");
  EXPECT_TRUE(Logged("fail to listen auth socket: Address already in use"));
  Agent agent;
  EXPECT_FALSE(agent.connect(auth)) << "nothing listens";
  CreateCall(1, kModemSlot);
  const int pid = RunOf("pppd");
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(Daemon::wait_until([&] {
    return Board("child reply " + std::to_string(pid)).rfind("ok reply=connect-failed ", 0) == 0;
  })) << Board("child reply " + std::to_string(pid));
  EXPECT_TRUE(c.silent(300)) << "no authentication reaches the controller";
  EXPECT_EQ(Answer(DestroySlot(4, kModemSlot)), Success(4, kModemSlot));
  EXPECT_TRUE(NoChildrenLeft());
}

// The answer to the agent cannot be written: that agent's connection is
// closed and said so; the controller's command still succeeds.
TEST_F(ModemSlots, AnAnswerThatCannotBeWrittenClosesThatAgentOnly) {
  Start("child pppd auth alice s3cret\n");
  const size_t descriptors = daemon.settled_descriptors();
  CreateCall(1, kModemSlot);
  EXPECT_EQ(Next(), Signal(kModemSlot, "modemProceeding : auth : { username \"alice\", password \"s3cret\" }"))
      << daemon.err();
  const int pid = RunOf("pppd");
  ASSERT_GT(pid, 0);
  ASSERT_EQ(Board("auth fail write"), "ok");
  EXPECT_EQ(Answer(ActivateModem(4, kModemSlot)), Success(4, kModemSlot));
  EXPECT_TRUE(Logged(": send fail: Connection reset by peer"));
  EXPECT_TRUE(Logged(" disconnected."));
  EXPECT_TRUE(Daemon::wait_until([&] {
    return Board("child reply " + std::to_string(pid)) == "ok reply=sent-request session=0|closed";
  })) << Board("child reply " + std::to_string(pid));

  // The socket itself still serves the next agent.
  Agent next;
  ASSERT_TRUE(next.connect(auth));
  Bytes request = Record(140, 1, 0);
  std::memcpy(request.data() + 12, "bob", 3);
  ASSERT_TRUE(next.send(request));
  EXPECT_EQ(Next(), Signal(kModemSlot, "modemProceeding : auth : { username \"bob\", password \"\" }"));
  next.close();
  EXPECT_EQ(Answer(DestroySlot(5, kModemSlot)), Success(5, kModemSlot));
  EXPECT_TRUE(NoChildrenLeft());
  EXPECT_EQ(Answer(DestroySlot(6, kTrunkSlot)), Success(6, kTrunkSlot));
  EXPECT_TRUE(daemon.descriptors_back_to(descriptors)) << DescriptorTargets();
}

TEST_F(ModemSlots, BadAgentsAreDisconnectedOrIgnoredAndTheDaemonStaysSound) {
  Start("child pppd hup\n");
  CreateCall(1, kModemSlot);
  ASSERT_GT(RunOf("pppd"), 0);
  const size_t descriptors = daemon.settled_descriptors();
  const std::string before = DescriptorTargets();

  // A client that connects and says nothing holds only its own descriptor.
  Agent silent;
  ASSERT_TRUE(silent.connect(auth));
  EXPECT_TRUE(Logged("incoming auth connection from 127.0.0.1:"));

  // Lengths outside 4..512 close that client only.
  for (uint32_t length : {600u, 3u, 0u, 513u}) {
    SCOPED_TRACE(length);
    Agent bad;
    ASSERT_TRUE(bad.connect(auth));
    ASSERT_TRUE(bad.send(Record(length, 1, 0, 4)));
    EXPECT_TRUE(bad.closed());
    EXPECT_TRUE(Logged("invalid record length " + std::to_string(length)));
  }

  // Records of the wrong size or kind for a live session are logged and dropped.
  Agent agent;
  ASSERT_TRUE(agent.connect(auth));
  const struct {
    Bytes record;
    const char* logged;
  } cases[] = {
      {Record(100, 1, 0), "auth request, invalid size: 100"},
      {Record(68, 4, 0), "auth accounting, invalid size: 68"},
      {Record(16, 2, 0), "auth accept, ignored."},
      {Record(36, 3, 0), "auth ip, ignored."},
      {Record(12, 0x1A, 0), "unknown request from portslave: 1a"},
      {Record(140, 1, 77), "receive auth request for unknown session 77"},
      {Record(4, 1, 0), "record too short: 4 bytes"},
      {Record(11, 1, 0), "record too short: 11 bytes"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.logged);
    ASSERT_TRUE(agent.send(k.record));
    EXPECT_TRUE(Logged(k.logged));
  }
  EXPECT_EQ(Count(daemon.err(), "unknown request from portslave: 0"), 0u)
      << "a record too short for a session word reached the slot of session 0";
  // The record that was sent whole still comes through.
  Bytes request = Record(140, 1, 0);
  std::memcpy(request.data() + 12, "bob", 3);
  std::memcpy(request.data() + 76, "pw", 2);
  ASSERT_TRUE(agent.send(request));
  EXPECT_EQ(Next(), Signal(kModemSlot, "modemProceeding : auth : { username \"bob\", password \"pw\" }"));

  // activate with anything but the modem parameters is not supported.
  EXPECT_EQ(Answer(ActivateEmpty(4, kModemSlot)), "{ seq 4, slot 30, pdu response : error : unsupported }");
  EXPECT_TRUE(Logged("modem's activation requests parameter."));

  silent.close();
  agent.close();
  EXPECT_TRUE(daemon.descriptors_back_to(descriptors))
      << before << "\n" << DescriptorTargets();
  EXPECT_EQ(Answer(DestroySlot(5, kModemSlot)), Success(5, kModemSlot));
  EXPECT_TRUE(NoChildrenLeft());
}

}  // namespace modem_test
}  // namespace e2e
