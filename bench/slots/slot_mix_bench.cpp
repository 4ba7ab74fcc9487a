// The running daemon on the simulated E1 board taking a seeded random mix
// of creates, connects, disconnects and destroys of every slot kind (the
// whole-daemon test's mix without its clock steps: only commands are
// timed), one command at a time, each answered before the next.
// items_per_second is commands per second. Every answer is checked:
// a run that goes wrong stops with an error.

#include <benchmark/benchmark.h>

#include <csignal>
#include <memory>
#include <string>
#include <unistd.h>

#include "tests/e2e/controller.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/slot_mix.h"
#include "tests/loopback_udp.h"

namespace {

constexpr unsigned kCommandsPerIteration = 200;

class Gateway {
 public:
  Gateway() {
    sink_ = BindLoopbackUdp(0, &sink_port_);
    const int port = e2e::FreePort();
    if (port <= 0 || sink_ < 0) return;
    daemon_.write_file("/etc/kelvad-board.conf", "e1 absent on\n");
    daemon_.write_file(e2e::kMixVoiceFile, std::string(8000, '\x2a'));
    daemon_.start({"--port", std::to_string(port)});
    if (!daemon_.wait_ready()) return;
    ready_ = e2e::Daemon::wait_until([&] {
      if (!controller_.connect(port) || !controller_.send(e2e::Ping(0))) return false;
      const auto answer = controller_.receive();
      return answer && answer->get_pdu().is_response();
    });
    mix_ = std::make_unique<e2e::SlotMix>(e2e::BoardSlotKinds({sink_port_, e2e::FreePort(), e2e::FreeUdpPorts(e2e::kRadioLocalPorts)}), 7, 1);
  }
  ~Gateway() {
    controller_.close();
    daemon_.signal(SIGTERM);
    daemon_.wait_exit();
    if (sink_ >= 0) ::close(sink_);
  }
  bool ready() const { return ready_; }
  std::string Run(unsigned commands) { return e2e::RunMix(controller_, *mix_, commands); }

 private:
  e2e::Daemon daemon_;
  e2e::Controller controller_;
  std::unique_ptr<e2e::SlotMix> mix_;
  int sink_ = -1, sink_port_ = 0;
  bool ready_ = false;
};

void SlotMixCommands(benchmark::State& state) {
  static Gateway gateway;
  if (!gateway.ready()) return state.SkipWithError("the daemon did not come up");
  for (auto _ : state) {
    const std::string failure = gateway.Run(kCommandsPerIteration);
    if (!failure.empty()) return state.SkipWithError(failure.c_str());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kCommandsPerIteration);
}
BENCHMARK(SlotMixCommands)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
