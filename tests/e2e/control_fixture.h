#pragma once
// A running daemon on a free port and a way to talk to it as its controller.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/controller.h"
#include "tests/e2e/harness.h"

namespace e2e {

inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The value-notation text on one line.
inline std::string Line(const std::optional<LGCP::Message>& message) {
  if (!message) return "(nothing)";
  std::string out;
  for (char c : message->asValueNotation()) {
    const bool blank = c == ' ' || c == '\n';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  return out;
}

// Starts the daemon with "--port" on a port FreePort() chose, then ARGS.
// Another program may take that port between the choice and the daemon's
// bind; the daemon would then retry on its own clock, which these tests
// hold, and never listen. So it is started again on another port.
inline void StartOnFreePort(Daemon& daemon, int& port, const std::vector<std::string>& args = {},
                            const std::vector<std::string>& env = {}) {
  for (int attempt = 1;; ++attempt) {
    port = FreePort();
    ASSERT_GT(port, 0);
    std::vector<std::string> all = {"--port", std::to_string(port)};
    all.insert(all.end(), args.begin(), args.end());
    daemon.start(all, env);
    ASSERT_TRUE(daemon.wait_ready()) << daemon.err();
    bool taken = false;
    Daemon::wait_until([&] {
      taken = daemon.err().find("can't bind to socket") != std::string::npos;
      return taken || Listening(port);
    });
    // The message may be another socket's (the modems' authentication socket).
    if (!taken || Listening(port) || attempt == 5) return;
    daemon.signal(SIGTERM);
    daemon.wait_exit();
  }
}

class ControlDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    // These tests are about the control path: a board without framer
    // reports keeps the controller's stream to the answers under test.
    daemon.write_file("/etc/kelvad-board.conf", "e1 absent on\n");
    Prepare();
    StartOnFreePort(daemon, port);
  }
  void TearDown() override {
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait_exit(), 0);
  }
  // Before the daemon starts: its binary, its files.
  virtual void Prepare() {}
  // Connects and waits until the daemon has announced the controller; a
  // refusal (the previous controller's end not yet processed) is retried.
  bool Connect(Controller& c) {
    const size_t before = Count(daemon.out(), "controller connect.");
    const bool announced = Daemon::wait_until([&] {
      if (Count(daemon.out(), "controller connect.") > before) return true;
      if (!c.connected() || c.closed_by_peer(0)) c.connect(port);
      return false;
    });
    if (!announced) ADD_FAILURE() << "no controller announced on port " << port << "\n" << daemon.err();
    return announced;
  }

  Daemon daemon;
  int port = 0;
};

}  // namespace e2e
