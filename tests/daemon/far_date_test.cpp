// The daemon's clock set past January 2038, where 32-bit seconds end: timers
// keep their periods across the end of 32-bit time, the heartbeat drops a
// silent controller after its two minutes, and the time stamps of log lines,
// log files and the status dump show the real date, never a negative or
// wrapped one. The tests move the clock forward only and run in file order.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <syslog.h>

#include "core/diagnostics/log_file_streambuf.h"
#include "core/diagnostics/syslog_manager.h"
#include "core/loop/mux_clock.h"
#include "core/loop/timer.h"
#include "daemon/status_dump.h"
#include "platform/clock.h"
#include "tests/core/loop_fixture.h"
#include "tests/core/syslog_socket.h"
#include "tests/platform/sandbox.h"
#include "tests/protocol/ctrl/ctrl_fixture.h"

namespace far_date_test {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

constexpr int64_t kEndOf32BitTime = 2147483647;  // 2038-01-19T03:14:07Z
constexpr int64_t k2040 = 2208988800;            // 2040-01-01T00:00:00Z

// Local time is UTC here so that the printed dates can be compared.
class Utc : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
};
const auto* const utc = ::testing::AddGlobalTestEnvironment(new Utc);

// Moves the clock to the date; false when it is past it already.
bool MoveTo(int64_t seconds) { return platform::set_clock(seconds * 1000000); }
// Moves the clock to the date unless it is there or beyond.
void AtLeast(int64_t seconds) {
  if (Mux::seconds() < seconds) {
    ASSERT_TRUE(MoveTo(seconds));
  }
}

std::string Now() {
  Mux::timeval tv;
  Mux::gettimeval(tv);
  return Mux::timevaltostring(tv);
}

struct Ticker {
  Timer timer;
  std::vector<int64_t> fired_at;  // Mux::seconds() of each run
  void Run() {
    fired_at.push_back(Mux::seconds());
    timer.set(4000, &Ticker::Run, this);
  }
};

class FarDate : public ::testing::Test {
 protected:
  // A readable watched pipe: every pass returns from poll at once.
  void SetUp() override {
    keep_alive.Watch();
    keep_alive.MakeReadable();
  }
  void Advance(uint32_t ms) {
    platform::advance_clock(ms);
    multiplexer.pass();
  }
  HeldClock held;
  TestPipe keep_alive{"keep-alive"};
};

TEST_F(FarDate, TimersKeepTheirPeriodAcrossTheEndOf32BitSeconds) {
  ASSERT_TRUE(MoveTo(kEndOf32BitTime - 7)) << "runs first, before the clock is past 2038";
  EXPECT_EQ(Now(), "2038-01-19 03:14:00.000000");
  Ticker ticker;
  ticker.timer.set(4000, &Ticker::Run, &ticker);
  const uint32_t start_ms = Mux::milliseconds();
  for (int step = 0; step < 20; ++step) Advance(1000);

  EXPECT_THAT(ticker.fired_at, ::testing::ElementsAre(kEndOf32BitTime - 3, kEndOf32BitTime + 1, kEndOf32BitTime + 5,
                                                       kEndOf32BitTime + 9, kEndOf32BitTime + 13));
  EXPECT_EQ(Mux::milliseconds() - start_ms, 20000u);
  EXPECT_EQ(Now(), "2038-01-19 03:14:20.000000");
  Mux::timeval before = Mux::make_from_msec(0), after;
  before.tv_sec = kEndOf32BitTime - 7;
  Mux::gettimeval(after);
  EXPECT_EQ(Mux::timevalcompare(before, after), -1);
  EXPECT_EQ(Mux::timevaldiff(before, after), 20000u);
}

TEST_F(FarDate, LogLinesAndLogFilesCarryTheDate) {
  AtLeast(k2040);
  ASSERT_TRUE(MoveTo(k2040 + 5)) << "one second after another";
  EXPECT_EQ(Mux::seconds(), k2040 + 5);
  EXPECT_EQ(Now(), "2040-01-01 00:00:05.000000");

  SysLogManager client;
  SyslogRoot receiver;
  receiver.Bind();
  client.openlog("kvd", LOG_NDELAY, 0);
  client.syslog(LOG_DAEMON | LOG_NOTICE, "far %d", 2040);
  client.sendmsg();
  std::string datagram;
  ASSERT_TRUE(receiver.Receive(datagram));
  EXPECT_THAT(SyslogReceiver::Messages(datagram), ::testing::ElementsAre("<29>Jan  1 00:00:05 kvd: far 2040"));

  const test::Sandbox sandbox({"log"});
  ASSERT_TRUE(sandbox.ready());
  {
    LogFileStreamBuf buffer(sandbox.path("/log"));
    EXPECT_EQ(buffer.file_name(), sandbox.path("/log/2040_01_01-00.log"));
    std::ostream out(&buffer);
    out << "first" << std::endl;
    Advance(3600000);  // the next hour: the next file
    out << "second" << std::endl;
    EXPECT_EQ(buffer.file_name(), sandbox.path("/log/2040_01_01-01.log"));
  }
  std::ifstream first(sandbox.path("/log/2040_01_01-00.log")), second(sandbox.path("/log/2040_01_01-01.log"));
  std::stringstream a, b;
  a << first.rdbuf();
  b << second.rdbuf();
  EXPECT_EQ(a.str(), "00:05:00000: first\n");
  EXPECT_EQ(b.str(), "00:05:00000: second\n");
}

TEST_F(FarDate, TheStatusDumpMeasuresStaySmall) {
  AtLeast(k2040);
  for (int i = 0; i < 5; ++i) Advance(250);
  const test::Sandbox sandbox({"var/log"});
  ASSERT_TRUE(sandbox.ready());
  InstallSignalHandlers();
  ::raise(SIGUSR2);
  CheckDumpStatus();
  std::ifstream in(sandbox.path("/var/log/server-status"));
  std::stringstream file;
  file << in.rdbuf();
  const std::string dump = file.str();
  ASSERT_THAT(dump, HasSubstr("timer transition measurement"));
  // Durations in microseconds: a wrapped difference of two stamps would be
  // near 2^32.
  const std::regex number(R"((min|max|avg)=(-?[0-9]+))");
  int seen = 0;
  for (std::sregex_iterator it(dump.begin(), dump.end(), number), end; it != end; ++it, ++seen)
    EXPECT_LT(std::stoll((*it)[2]), 10000000) << (*it)[0];
  EXPECT_GE(seen, 9);
}

class FarDateHeartbeat : public ctrl_test::CtrlServerTest {
 protected:
  // Passes return at once instead of waiting for the next timer in real time.
  void SetUp() override {
    CtrlServerTest::SetUp();
    keep_alive.Watch();
    keep_alive.MakeReadable();
  }
  TestPipe keep_alive{"keep-alive"};
  void Advance(uint32_t ms) {
    platform::advance_clock(ms);
    multiplexer.pass();
    multiplexer.pass();
  }
};

TEST_F(FarDateHeartbeat, SilenceDropsTheControllerAfterTwoMinutes) {
  AtLeast(k2040);
  constexpr uint32_t margin_ms = 10000;
  Ask(e2e::Ping(1));
  ASSERT_TRUE(heartbeat.armed());
  Advance(HeartBeatCtl::timeout_ms - margin_ms);
  EXPECT_EQ(first.disconnects, 0);
  EXPECT_EQ(out.text().find("heartbeat timeout!!!"), std::string::npos);
  Advance(margin_ms);
  EXPECT_THAT(out.text(), HasSubstr("heartbeat timeout!!!\n"));
  EXPECT_TRUE(ctrl_test::RunUntil([&] { return first.disconnects > 0; }, 20));
  EXPECT_GT(Mux::seconds(), k2040);
}

}  // namespace far_date_test
