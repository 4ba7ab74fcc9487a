/*
 * Runs a CtrlSrv::Server on a loopback acceptor whose port the system picks, with a HeartBeatCtl
 * and two ScriptedService instances bound in a fixed order, and connects an e2e::Controller before
 * each test. The whole setup shares one multiplexer, which advances only when a test calls
 * RunUntil or when the controller runs its pass callback. ScriptedService records what the server
 * hands it and exposes the protected Service helpers, so each test can script the services'
 * replies. Ask pairs one sent message with the controller's next received one, and the captures
 * collect everything written to std::cout and std::cerr.
 */
#pragma once
// A control server on a real loopback acceptor, driven one loop pass at a
// time, with a test controller and services whose behaviour each test sets.

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "core/loop/multiplexer.h"
#include "protocol/ctrl/ctrl_server.h"
#include "protocol/ctrl/ctrl_service.h"
#include "protocol/ctrl/heartbeat.h"
#include "tests/core/loop_fixture.h"
#include "tests/e2e/controller.h"
#include "transport/acceptor_net.h"

namespace ctrl_test {

// The value-notation text on one line: "{ seq 9, pdu response : success : NULL }".
inline std::string Text(const ASN1::AbstractData& value) {
  // Collapses each run of spaces and newlines to one space and drops blanks at the start, so "{\n
  // seq 5,\n  slot 3\n}" becomes "{ seq 5, slot 3 }" and one-line literals compare equal.
  std::string out;
  for (char c : value.asValueNotation()) {
    const bool blank = c == ' ' || c == '\n';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  return out;
}

// An empty optional renders as "(nothing)", so a receive that got no message fails with readable
// text rather than an exception.
inline std::string Text(const std::optional<LGCP::Message>& message) {
  return message ? Text(*message) : std::string("(nothing)");
}

// Takes the commands accept() allows and then runs on_command (a lambda
// that may use the helpers through the public wrappers below).
class ScriptedService : public CtrlSrv::Service {
 public:
  // The default refuses every command, so a service takes nothing until a test sets accept.
  std::function<bool(const LGCP::Command&)> accept = [](const LGCP::Command&) { return false; };
  std::function<void(ScriptedService&)> on_command;

  // Every offer is recorded before the accept check, so offered counts commands the server
  // offered, not commands this service took; returning false lets the server try the next bound
  // service.
  bool OnCommand(const LGCP::Command& command) override {
    offered.push_back(Text(command));
    if (!accept(command)) return false;
    if (on_command) on_command(*this);
    return true;
  }
  void OnSignal(const LGCP::Signal& signal) override { signals_seen.push_back(Text(signal)); }
  void OnConnect() override { ++connects; }
  void OnDisconnect() override { ++disconnects; }

  using CtrlSrv::Service::CheckServerConnection;
  using CtrlSrv::Service::delayedSuccess;
  using CtrlSrv::Service::delayResponse;
  using CtrlSrv::Service::Error;
  using CtrlSrv::Service::GetSlot;
  using CtrlSrv::Service::IsSlotPresent;
  using CtrlSrv::Service::SendSignal;
  using CtrlSrv::Service::Success;

  std::vector<std::string> offered;
  std::vector<std::string> signals_seen;
  int connects = 0;
  int disconnects = 0;
};

// The predicate is checked again after the loop, so the result is right whether it became true
// early or the pass limit ran out.
inline bool RunUntil(const std::function<bool()>& done, int max_passes = 200) {
  for (int i = 0; i < max_passes && !done(); ++i) multiplexer.pass();
  return done();
}

class CtrlServerTest : public ::testing::Test {
 protected:
  // The bind order heartbeat, first, second is the order in which commands are offered; ASSERT
  // failures here abort SetUp before the test body runs.
  void SetUp() override {
    server.Bind(&heartbeat);
    server.Bind(&first);
    server.Bind(&second);
    acceptor = new Control::AcceptorNetCheckConnection(0);
    ASSERT_TRUE(server.Activate(acceptor));
    port = acceptor->bound_port();
    ConnectController();
  }
  void TearDown() override { server.Deactivate(); }

  void ConnectController() {
    ASSERT_TRUE(controller.connect(port));
    // CheckServerConnection must both succeed and report connected; accepting the socket needs
    // loop passes, so this waits up to RunUntil's default limit.
    ASSERT_TRUE(RunUntil([&] {
      bool connected = false;
      return server.CheckServerConnection(connected) && connected;
    }));
  }

  std::optional<LGCP::Message> Ask(const LGCP::Message& message) {
    EXPECT_TRUE(controller.send(message));
    return controller.receive();
  }

  // The captures are declared before the server, so they are constructed first and destroyed last,
  // and they still collect anything the server logs during its own destruction.
  StreamCapture out{std::cout};
  StreamCapture err{std::cerr};
  CtrlSrv::Server server;
  HeartBeatCtl heartbeat;
  ScriptedService first;
  ScriptedService second;
  Control::AcceptorNetCheckConnection* acceptor = nullptr;
  int port = 0;
  // The callback lets the controller run one loop pass at a time while it waits, so server and
  // controller progress on the same thread.
  e2e::Controller controller{[] { multiplexer.pass(); }};
};

}  // namespace ctrl_test
