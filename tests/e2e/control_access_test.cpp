// Who may reach the control port, from section "control" of server.conf: a
// stranger is closed on arrival without becoming the controller or troubling
// the one there is, the port can listen on one address only, and bad values
// are reported and leave the defaults.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "tests/e2e/control_fixture.h"

namespace e2e {
namespace control_access_test {

using ::testing::HasSubstr;
using ::testing::StartsWith;

const char kStranger[] = "127.0.0.2";
const char kNotAllowed[] = " not in the allow list, closed.\n";

// A daemon started with the given configuration file.
class ConfiguredDaemon : public ControlDaemon {
 protected:
  explicit ConfiguredDaemon(std::string conf) : conf_(std::move(conf)) {}
  void Prepare() override { daemon.write_file("/usr/local/etc/server.conf", conf_); }

  // Connects from the stranger's address and waits until the daemon closes
  // the connection; false when it was not made or stayed open.
  bool KnockAsStranger() {
    Controller stranger;
    return stranger.connect(port, "127.0.0.1", kStranger) && stranger.closed_by_peer();
  }

  size_t Refused() const { return Count(daemon.err(), kNotAllowed); }


  // Resident memory in kB, from /proc/PID/status.
  long ResidentKb() const {
    std::ifstream status("/proc/" + std::to_string(daemon.pid()) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
  }

 private:
  std::string conf_;
};

class AllowOneLoopback : public ConfiguredDaemon {
 protected:
  AllowOneLoopback() : ConfiguredDaemon("[control]\nallow = 127.0.0.1\n") {}
};

TEST_F(AllowOneLoopback, StrangerIsClosedAndLoggedThenTheAllowedControllerIsServed) {
  // Nobody is connected: without the list the stranger would become the controller.
  ASSERT_TRUE(KnockAsStranger());
  ASSERT_TRUE(Daemon::wait_until([&] { return Refused() == 1; }));
  const std::string err = daemon.err();
  const size_t line = err.find("connection from 127.0.0.2:");
  ASSERT_NE(line, std::string::npos) << err;
  EXPECT_EQ(err.find('\n', line), err.find(kNotAllowed, line) + std::string(kNotAllowed).size() - 1) << err;
  EXPECT_EQ(daemon.out().find("controller connect."), std::string::npos);
  EXPECT_EQ(daemon.out().find("new connection from"), std::string::npos);

  Controller allowed;
  ASSERT_TRUE(Connect(allowed));
  EXPECT_EQ(Line((allowed.send(Ping(1)), allowed.receive())), "{ seq 1, pdu response : success : NULL }");

  // With a controller in place a stranger does not start the liveness check.
  ASSERT_TRUE(KnockAsStranger());
  ASSERT_TRUE(Daemon::wait_until([&] { return Refused() == 2; }));
  EXPECT_EQ(Line((allowed.send(Ping(2)), allowed.receive())), "{ seq 2, pdu response : success : NULL }");
  EXPECT_EQ(daemon.err().find("refuse connection from"), std::string::npos) << daemon.err();
  EXPECT_EQ(daemon.err().find("CheckConnectionState"), std::string::npos) << daemon.err();
  EXPECT_EQ(Count(daemon.out(), "controller connect."), 1u);
}

TEST_F(AllowOneLoopback, AThousandStrangersLeaveDescriptorsMemoryAndPingsAlone) {
  Controller allowed;
  ASSERT_TRUE(Connect(allowed));
  EXPECT_EQ(Line((allowed.send(Ping(0)), allowed.receive())), "{ seq 0, pdu response : success : NULL }");
  // Warm up the refusal path before the baseline is taken.
  constexpr int kWarmUp = 20;
  for (int i = 0; i < kWarmUp; ++i) ASSERT_TRUE(KnockAsStranger());
  ASSERT_TRUE(Daemon::wait_until([&] { return Refused() == kWarmUp; }));
  const size_t descriptors = daemon.settled_descriptors();
  const long resident = ResidentKb();
  ASSERT_GT(resident, 0);

  // Memory first, with the strangers alone: every ping takes the next
  // buffer of the packet pool, which touches a fresh page for a while.
  constexpr int kStrangers = 1000;
  for (int i = 0; i < kStrangers; ++i) ASSERT_TRUE(KnockAsStranger()) << i;
  ASSERT_TRUE(Daemon::wait_until([&] { return Refused() == kWarmUp + kStrangers; }));
  EXPECT_TRUE(daemon.descriptors_back_to(descriptors)) << daemon.open_descriptors();
  // Page-sized noise is allowed for; a leak of a hundred bytes per stranger
  // would exceed it.
  const long grown = ResidentKb() - resident;
  std::printf("after %d refused connections: resident memory %+ld kB of %ld kB, descriptors %zu\n", kStrangers, grown,
              resident, descriptors);
  EXPECT_LT(grown, 96);

  // Then strangers one after another on their own thread, and pings from the
  // controller meanwhile.
  std::atomic<bool> done{false};
  std::atomic<int> knocked{0};
  std::thread flood([&] {
    for (int i = 0; i < kStrangers; ++i)
      if (KnockAsStranger()) ++knocked;
    done = true;
  });
  std::vector<double> round_trips_ms;
  int seq = 1;
  bool answered = true;
  while (!done && answered) {
    const auto sent = std::chrono::steady_clock::now();
    const std::string reply = Line((allowed.send(Ping(seq)), allowed.receive()));
    round_trips_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
    answered = reply == "{ seq " + std::to_string(seq) + ", pdu response : success : NULL }";
    EXPECT_TRUE(answered) << reply;
    ++seq;
  }
  flood.join();
  EXPECT_EQ(knocked, kStrangers);
  ASSERT_TRUE(Daemon::wait_until([&] { return Refused() == kWarmUp + 2 * kStrangers; }));
  EXPECT_TRUE(daemon.descriptors_back_to(descriptors)) << daemon.open_descriptors();

  ASSERT_FALSE(round_trips_ms.empty());
  std::sort(round_trips_ms.begin(), round_trips_ms.end());
  const double median = round_trips_ms[round_trips_ms.size() / 2], worst = round_trips_ms.back();
  std::printf("pings during %d refused connections: %zu, median %.3f ms, worst %.3f ms\n", kStrangers,
              round_trips_ms.size(), median, worst);
  // A generous bound against a stall; that no refusal reached the
  // controller's path (the liveness check, a disconnection) the log shows.
  EXPECT_LT(worst, 1000.0);
  EXPECT_EQ(daemon.err().find("refuse connection from"), std::string::npos);
  EXPECT_EQ(daemon.err().find("CheckConnectionState"), std::string::npos);
  EXPECT_EQ(Count(daemon.out(), "controller connect."), 1u);
  EXPECT_EQ(Line((allowed.send(Ping(seq)), allowed.receive())),
            "{ seq " + std::to_string(seq) + ", pdu response : success : NULL }");
}

class ListenOnLoopback : public ConfiguredDaemon {
 protected:
  ListenOnLoopback() : ConfiguredDaemon("[control]\nlisten = 127.0.0.1\n") {}
};

TEST_F(ListenOnLoopback, KeepsThePortOffOtherAddresses) {
  Controller elsewhere;
  EXPECT_FALSE(elsewhere.connect(port, "127.0.0.2", ""));
  EXPECT_EQ(errno, ECONNREFUSED);
  // Listening on one address admits any peer that reaches it.
  Controller c;
  ASSERT_TRUE(c.connect(port, "127.0.0.1", kStranger));
  ASSERT_TRUE(Daemon::wait_until([&] { return Count(daemon.out(), "controller connect.") == 1; }));
  EXPECT_EQ(Line((c.send(Ping(1)), c.receive())), "{ seq 1, pdu response : success : NULL }");
  EXPECT_THAT(daemon.out(), HasSubstr("new connection from 127.0.0.2:"));
}

class BadControlValues : public ConfiguredDaemon {
 protected:
  BadControlValues()
      : ConfiguredDaemon("[control]\n"
                         "listen = 127.0.0.256\n"
                         "# a name is no address\n"
                         "allow = 127.0.0.1, localhost\n") {}
};

TEST_F(BadControlValues, AreReportedAndTheDefaultsKept) {
  EXPECT_THAT(daemon.err(),
              StartsWith("control: optional key \"listen\" has invalid value=\"127.0.0.256\", line 2. Key will be "
                         "ignored.\n"
                         "control: optional key \"allow\" has invalid value=\"127.0.0.1, localhost\", line 4. Key "
                         "will be ignored.\n"));
  // Every address, anyone.
  Controller c;
  ASSERT_TRUE(c.connect(port, "127.0.0.2", kStranger));
  ASSERT_TRUE(Daemon::wait_until([&] { return Count(daemon.out(), "controller connect.") == 1; }));
  EXPECT_EQ(Line((c.send(Ping(1)), c.receive())), "{ seq 1, pdu response : success : NULL }");
  EXPECT_EQ(Refused(), 0u);
}

}  // namespace control_access_test
}  // namespace e2e
