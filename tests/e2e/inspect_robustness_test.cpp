// The inspection socket against clients that misbehave: one that never
// reads its answers, one that sends a megabyte of garbage, a hundred at
// once. The controller's pings must go on being answered (round trips
// reported, only a generous bound asserted), and descriptors and memory
// must come back once they are gone. Also: the socket's mode, its
// configuration, and kelvad-ctl's exit statuses.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/inspect/inspect_server.h"
#include "platform/unix_socket.h"
#include "tests/e2e/hardware_fixture.h"
#include "tools/ctl/inspect_client.h"

namespace e2e {
namespace inspect_robustness_test {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Under AddressSanitizer freed blocks wait in its quarantine, so the
// resident size grows with any churn; there LeakSanitizer, run when the
// daemon exits (TearDown wants status 0), finds what is never freed.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

long RssKb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

class InspectAbuse : public HardwareDaemon {
 protected:
  void SetUp() override {
    Start({}, "e1", "e1 absent on\n");
    ASSERT_TRUE(Connect());
    socket_path = daemon.path("/var/run/kelvad.sock");
    ASSERT_EQ(Ask(Ping(1)), "{ seq 1, pdu response : success : NULL }");
  }
  int Raw() {
    std::string error;
    return platform::connect_unix(socket_path, error);
  }
  std::string Show(const std::string& line) {
    ctl::InspectClient client;
    std::string error, answer;
    if (!client.Connect(socket_path, error) || !client.Ask(line, answer, error)) return "(no answer: " + error + ")";
    return answer;
  }
  // Pings while `during` runs between them; their round trips in microseconds.
  std::vector<long> Pings(int count, const std::function<void(int)>& during) {
    std::vector<long> rtt;
    for (int i = 0; i < count; ++i) {
      during(i);
      const auto t0 = std::chrono::steady_clock::now();
      const std::string answer = Ask(Ping(100 + i));
      const auto t1 = std::chrono::steady_clock::now();
      EXPECT_EQ(answer, "{ seq " + std::to_string(100 + i) + ", pdu response : success : NULL }");
      rtt.push_back(long(std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count()));
    }
    return rtt;
  }
  void Report(const char* what, std::vector<long> rtt) {
    ASSERT_FALSE(rtt.empty());
    std::sort(rtt.begin(), rtt.end());
    const long p50 = rtt[rtt.size() / 2], p99 = rtt[std::min(rtt.size() - 1, rtt.size() * 99 / 100)];
    std::printf("[ pings    ] %s: %zu pings, p50 %ld us, p99 %ld us\n", what, rtt.size(), p50, p99);
    RecordProperty(std::string(what) + "_p50_us", int(p50));
    RecordProperty(std::string(what) + "_p99_us", int(p99));
    EXPECT_LT(p99, 2000000) << what << ": the loop was held up";
  }
  std::string socket_path;
};

TEST_F(InspectAbuse, MisbehavingClientsNeverHoldUpTheController) {
  EXPECT_EQ(Show("show version").rfind("version : ", 0), 0u);
  const size_t fresh = daemon.settled_descriptors();
  Report("alone", Pings(200, [](int) {}));
  // The same abuse twice: what the first round leaves in the allocator's
  // pools is the baseline of the second, which must not grow on it.
  long rss_after_first = 0;
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string tag = round == 1 ? " (1)" : " (2)";
    // A client that asks and never reads: it fills its socket, is served no
    // further, and after 10 s of the daemon's clock it is dropped.
    const int mute = Raw();
    ASSERT_GE(mute, 0);
    std::string many;
    for (int i = 0; i < 2000; ++i) many += "show loop\n";
    Report(("beside a client that does not read" + tag).c_str(), Pings(200, [&](int i) {
             if (i % 20 == 0) (void)::send(mute, many.data(), many.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
           }));
    EXPECT_THAT(Show("show version"), StartsWith("version : ")) << "others are still served";
    ASSERT_THAT(Advance(10000), StartsWith("ok"));
    EXPECT_TRUE(Daemon::wait_until([&] { return Count(daemon.err(), "closed: answer not read") == size_t(round); }))
        << daemon.err();
    ::close(mute);

    // A megabyte of garbage, written while the pings go on.
    const int junk = Raw();
    ASSERT_GE(junk, 0);
    std::string garbage(1 << 20, '\0');
    std::mt19937 random(7 + round);
    for (char& ch : garbage) ch = char(random());
    size_t written = 0;
    Report(("beside a megabyte of garbage" + tag).c_str(), Pings(200, [&](int) {
             if (written >= garbage.size()) return;
             const ssize_t n = ::send(junk, garbage.data() + written,
                                      std::min<size_t>(65536, garbage.size() - written), MSG_DONTWAIT | MSG_NOSIGNAL);
             if (n > 0) written += size_t(n);
             if (n < 0 && errno != EAGAIN) written = garbage.size();  // closed on us, as it should be
           }));
    EXPECT_TRUE(Daemon::wait_until([&] { return Count(daemon.err(), "closed: binary input") == size_t(round); }));
    char c;
    EXPECT_LE(::recv(junk, &c, 1, 0), 0) << "the garbage client is closed";
    ::close(junk);

    // An over-long line of printable text.
    const int longline = Raw();
    ASSERT_GE(longline, 0);
    const std::string text(300, 'x');
    ASSERT_EQ(::send(longline, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
    EXPECT_EQ(::recv(longline, &c, 1, 0), 0);
    EXPECT_TRUE(Daemon::wait_until([&] { return Count(daemon.err(), "closed: line too long") == size_t(round); }));
    ::close(longline);

    // A hundred at once: eight are served, the rest closed at once.
    std::vector<int> crowd;
    for (int i = 0; i < 100; ++i) crowd.push_back(Raw());
    ASSERT_EQ(std::count(crowd.begin(), crowd.end(), -1), 0);
    Report(("beside a hundred clients" + tag).c_str(), Pings(200, [&](int i) {
             if (i < 100) (void)::send(crowd[size_t(i)], "show slots\n", 11, MSG_DONTWAIT | MSG_NOSIGNAL);
           }));
    size_t answered = 0, closed = 0;
    for (int fd : crowd) {
      std::string got;
      char buf[256];
      ssize_t n;
      while (got.find("\n\n") == std::string::npos && (n = ::recv(fd, buf, sizeof buf, 0)) > 0)
        got.append(buf, size_t(n));
      if (got.rfind("slots: 0\n", 0) == 0)
        ++answered;
      else if (got.empty())
        ++closed;
      ::close(fd);
    }
    EXPECT_EQ(answered, Inspect::Server::kMaxClients);
    EXPECT_EQ(answered + closed, 100u);
    EXPECT_TRUE(Logged("connection(s) over the limit of 8 closed"));

    // The crowd's served clients leave once the daemon has seen them close.
    EXPECT_TRUE(Daemon::wait_until([&] { return Show("show version").rfind("version : ", 0) == 0; }));
    EXPECT_TRUE(daemon.descriptors_back_to(fresh)) << daemon.open_descriptors() << " vs " << fresh;
    const long rss = RssKb(daemon.pid());
    std::printf("[ memory   ] VmRSS after round %d: %ld kB\n", round, rss);
    if (round == 1)
      rss_after_first = rss;
    else if (!kUnderAddressSanitizer)
      EXPECT_LT(rss - rss_after_first, 1024) << "kB more after the second round";
  }
}

// Eight clients that connect and then say nothing hold every place; after
// a minute of the daemon's clock a newcomer takes the place of the one idle
// longest, so idle clients cannot lock the operator out for good.
TEST_F(InspectAbuse, IdleClientsGiveWayAfterAMinute) {
  const size_t fresh = daemon.settled_descriptors();
  std::vector<int> idle;
  for (size_t i = 0; i < Inspect::Server::kMaxClients; ++i) {
    idle.push_back(Raw());
    ASSERT_GE(idle.back(), 0);
    // Accepted, then a second later the next: each idle since its own time.
    ASSERT_TRUE(Daemon::wait_until([&] { return daemon.settled_descriptors() >= fresh + i + 1; }));
    ASSERT_THAT(Advance(1000), StartsWith("ok"));
  }
  EXPECT_THAT(Show("show version"), HasSubstr("no answer")) << "every place is taken";
  EXPECT_TRUE(Logged("1 connection(s) over the limit of 8 closed"));
  ASSERT_THAT(Advance(Inspect::Server::kIdleMs - 8000), StartsWith("ok"));
  EXPECT_THAT(Show("show version"), StartsWith("version : ")) << "the first idle client gave way";
  EXPECT_TRUE(Logged("inspect: client 1 closed: idle, its place taken by a new client"));
  char c;
  EXPECT_EQ(::recv(idle[0], &c, 1, 0), 0) << "the longest idle is the one closed";
  EXPECT_EQ(::recv(idle[1], &c, 1, MSG_DONTWAIT), -1) << "the others stay";
  EXPECT_EQ(Count(daemon.err(), "idle, its place taken"), 1u);
  for (int fd : idle) ::close(fd);
  EXPECT_TRUE(daemon.descriptors_back_to(fresh)) << daemon.open_descriptors() << " vs " << fresh;
  Report("after idle clients", Pings(50, [](int) {}));
}

TEST_F(InspectAbuse, OnlyItsOwnerMayConnect) {
  struct stat st{};
  ASSERT_EQ(::stat(socket_path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// kelvad-ctl's exit statuses: 0 an answer, 1 an error answer, 2 no daemon.
TEST_F(InspectAbuse, KelvadCtlExitStatuses) {
  struct Run {
    std::string args;
    int status;
    const char* output;
    std::string input = "";  // for the interactive mode
  };
  const std::string root = " --root " + daemon.root();
  const Run runs[] = {
      {root + " show slots", 0, "slots: 0"},
      {root + " show slot 3", 1, "error: slot 3 is free"},
      {root + " show nothing", 1, "error: unknown command \"show nothing\""},
      {" --root " + daemon.root() + "/nowhere show slots", 2, "cannot reach"},
      {root + " frobnicate", 2, "unknown subcommand"},
      {root + " --socket /var/run/kelvad.sock show slots", 0, "slots: 0"},
      {" --socket=/var/run/kelvad.sock --root=" + daemon.root() + " show version", 0, "version : "},
      {root + " --socket /var/run/elsewhere.sock show slots", 2, "cannot reach"},
      {root + " --socket relative.sock show slots", 2, "must be absolute"},
      {root + " --socket", 2, "needs a value"},
  };
  std::vector<Run> all(std::begin(runs), std::end(runs));
#if defined(KELVAD_CTL_INTERACTIVE)
  // The interactive mode reading a script on its input: answers and errors
  // until quit; the history goes to the sandbox, not the tester's home.
  all.push_back({root + " shell", 0, "version : ", "show version\\n\\nshow bogus\\nquit\\nshow slots\\n"});
  all.push_back({root, 0, "error: unknown command \"show bogus\"", "show bogus\\n"});
  all.push_back({" --root " + daemon.root() + "/nowhere", 2, "cannot reach", "show slots\\n"});
#endif
  for (const Run& r : all) {
    const std::string command = (r.input.empty() ? "" : "printf '" + r.input + "' | HOME=" + daemon.root() + " ") +
                                std::string(KELVAD_CTL_BINARY) + r.args + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    const int status = ::pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), r.status) << r.args << "\n" << out;
    EXPECT_THAT(out, HasSubstr(r.output)) << r.args;
    if (!r.input.empty() && r.status == 0) EXPECT_THAT(out, ::testing::Not(HasSubstr("slots: 0"))) << "after quit";
  }
}

// Section [inspect] of the configuration file.
TEST(InspectConfig, SwitchedOffMovedOrMisspelt) {
  struct Row {
    const char* config;
    const char* socket;  // where it must be; "" for nowhere
    const char* logged;  // "" for nothing
  };
  const Row rows[] = {
      {"[inspect]\nenabled = no\n", "", ""},
      {"[inspect]\nsocket = /var/run/other.sock\n", "/var/run/other.sock", ""},
      {"[inspect]\nenabled = maybe\n", "/var/run/kelvad.sock",
       "inspect: optional key \"enabled\" has invalid value=\"maybe\", line 2. Key will be ignored."},
      {"[inspect]\nsocket = relative.sock\n", "/var/run/kelvad.sock",
       "inspect: optional key \"socket\" has invalid value=\"relative.sock\", line 2. Key will be ignored."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.config);
    Daemon daemon;
    daemon.write_file("/usr/local/etc/server.conf", row.config);
    daemon.write_file("/etc/kelvad-board.conf", "e1 absent on\n");
    daemon.start({"--port", std::to_string(FreePort())});
    ASSERT_TRUE(daemon.wait_ready()) << daemon.err();
    if (*row.socket) {
      EXPECT_TRUE(daemon.exists(row.socket));
      EXPECT_TRUE(Daemon::wait_until([&] {
        std::string error;
        const int fd = platform::connect_unix(daemon.path(row.socket), error);
        if (fd >= 0) ::close(fd);
        return fd >= 0;
      }));
    }
    EXPECT_FALSE(daemon.exists("/var/run/kelvad.sock") && std::string(row.socket) != "/var/run/kelvad.sock");
    if (*row.logged) EXPECT_THAT(daemon.err(), HasSubstr(row.logged));
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait_exit(), 0);
    EXPECT_FALSE(*row.socket && daemon.exists(row.socket)) << "removed at exit";
  }
}

}  // namespace inspect_robustness_test
}  // namespace e2e
