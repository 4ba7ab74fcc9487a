// Commands per second through the running daemon on the simulated board:
// the full-board slot session (every E1 timeslot as a trunk slot and 64 map
// slots, connected in pairs, disconnected and destroyed, one command at a
// time) beside pings sent the same way to the same daemon in the same run.
// The difference is what the slot manager, the connection engine, the TDM
// switch and the stream announcements cost per command.
//
// One SlotSession iteration is the whole session; items_per_second counts
// its commands (their announcements are read but not counted). Every answer
// is checked, so a run that goes wrong stops with an error instead of a figure.

#include <benchmark/benchmark.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/controller.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/slot_session.h"

namespace {

using e2e::Bytes;

// The daemon and its controller, shared by every benchmark of the run.
struct Gateway {
  e2e::Daemon daemon;
  e2e::Controller controller;
  bool ready = false;

  Gateway() {
    const int port = e2e::FreePort();
    if (port <= 0) return;
    // No framer reports in the answers being timed.
    daemon.write_file("/etc/kelvad-board.conf", "e1 absent on\n");
    daemon.start({"--port", std::to_string(port)});
    if (!daemon.wait_ready()) return;
    ready = e2e::Daemon::wait_until([&] { return controller.connect(port) && Answered(e2e::Ping(0)); });
  }
  ~Gateway() {
    controller.close();
    daemon.signal(SIGTERM);
    daemon.wait_exit();
  }

  // Sends the frame and reads the answer: true for a success response.
  bool Ask(const Bytes& frame) {
    if (!controller.send_raw(frame)) return false;
    const auto answer = controller.receive();
    return answer && answer->get_pdu().is_response() && answer->get_pdu().get_response().is_success();
  }
  bool Answered(const LGCP::Message& message) { return Ask(e2e::Frame(e2e::Encode(message))); }
  // The next message is a signal.
  bool Signalled() {
    const auto next = controller.receive();
    return next && next->get_pdu().is_signal();
  }
};

Gateway& TheGateway() {
  static Gateway gateway;
  return gateway;
}

// A command encoded once, and how many announcements follow its answer.
struct Step {
  Bytes frame;
  size_t announcements;
};

std::vector<Step> Encoded(const e2e::SlotSession& session) {
  std::vector<Step> steps;
  for (const auto* phase : {&session.create, &session.connect, &session.disconnect, &session.destroy})
    for (const e2e::SessionStep& step : *phase)
      steps.push_back({e2e::Frame(e2e::Encode(step.command)), step.announcements.size()});
  return steps;
}

void SlotSession(benchmark::State& state) {
  Gateway& gateway = TheGateway();
  if (!gateway.ready) return state.SkipWithError("the daemon did not answer");
  const std::vector<Step> steps = Encoded(e2e::SlotSession());
  for (auto _ : state) {
    for (const Step& step : steps) {
      if (!gateway.Ask(step.frame)) return state.SkipWithError("a session command was not answered with success");
      for (size_t n = 0; n < step.announcements; ++n)
        if (!gateway.Signalled()) return state.SkipWithError("an announcement is missing");
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(steps.size()));
  state.counters["commands"] = double(steps.size());
}

void Ping(benchmark::State& state) {
  Gateway& gateway = TheGateway();
  if (!gateway.ready) return state.SkipWithError("the daemon did not answer");
  const Bytes frame = e2e::Frame(e2e::Encode(e2e::Ping(1)));
  for (auto _ : state)
    if (!gateway.Ask(frame)) return state.SkipWithError("a ping was not answered with success");
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(SlotSession)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(Ping)->UseRealTime()->MinTime(1);
BENCHMARK_MAIN();
