// The inspection socket on a full board: 128 trunk slots (every E1
// timeslot) and 120 RTP slots, each RTP slot connected both ways to a trunk
// slot, media off so that only the daemon's own work is timed.
//
// ShowSlots: one "show slots" asked and answered through the socket, one at
// a time; us_per_answer is the round trip, daemon_cpu_us the daemon's CPU
// time (user + system, from /proc) per answer, answer_bytes its size.
// Pings / PingsWhilePolled: controller pings one at a time, alone and while
// another client asks "show slots" ten times a second; items_per_second is
// pings per second, vs_alone the ratio of the two rates from the same run.
// Every answer is checked: a run that goes wrong stops with an error.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/e2e/controller.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/rtp_slot_commands.h"
#include "tests/e2e/slot_commands.h"
#include "tests/loopback_udp.h"
#include "tools/ctl/inspect_client.h"

namespace {

using e2e::Bytes;
using Clock = std::chrono::steady_clock;

constexpr int kTrunkSlots = 128;
constexpr int kRtpSlots = 120;
constexpr unsigned kRtpFirst = 300;

// The daemon's CPU time so far, in microseconds.
double CpuUs(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) stime = std::atol(field.c_str());
  }
  return double(utime + stime) * 1e6 / double(::sysconf(_SC_CLK_TCK));
}

class FullBoard {
 public:
  FullBoard() {
    const int port = e2e::FreePort();
    if (port <= 0) return;
    daemon_.write_file("/etc/kelvad-board.conf", "e1 absent on\n");
    daemon_.start({"--port", std::to_string(port)});
    if (!daemon_.wait_ready()) return;
    if (!e2e::Daemon::wait_until([&] { return controller_.connect(port) && Ask(e2e::Ping(0)); })) return;
    ready_ = Fill() && daemon_.board("media off") == "ok running=off";
  }
  ~FullBoard() {
    controller_.close();
    daemon_.signal(SIGTERM);
    daemon_.wait_exit();
  }
  bool ready() const { return ready_; }
  int pid() const { return daemon_.pid(); }
  std::string socket() const { return daemon_.path("/var/run/kelvad.sock"); }
  bool Ask(const LGCP::Message& m) { return AskFrame(e2e::Frame(e2e::Encode(m))); }
  bool AskFrame(const Bytes& frame) {
    if (!controller_.send_raw(frame)) return false;
    const auto answer = controller_.receive();
    return answer && answer->get_pdu().is_response() && answer->get_pdu().get_response().is_success();
  }

 private:
  bool Signalled() {
    const auto next = controller_.receive();
    return next && next->get_pdu().is_signal();
  }
  bool Fill() {
    int bound = 0;
    sink_ = BindLoopbackUdp(0, &bound);
    if (!bound) return false;
    for (int i = 0; i < kTrunkSlots; ++i)
      if (!Ask(e2e::CreateTrunk(seq_++, unsigned(i), unsigned(i / 32), unsigned(i % 32))) || !Signalled() ||
          !Signalled())
        return false;
    for (int j = 0; j < kRtpSlots; ++j) {
      const unsigned slot = kRtpFirst + unsigned(j);
      if (!Ask(e2e::CreateRtp(seq_++, slot, {.remote_port = bound})) || !Signalled() || !Signalled()) return false;
      if (!Ask(e2e::ConnectTo(seq_++, unsigned(j), slot)) || !Ask(e2e::ConnectTo(seq_++, slot, unsigned(j))))
        return false;
    }
    return true;
  }

  e2e::Daemon daemon_;
  e2e::Controller controller_;
  int sink_ = -1;
  bool ready_ = false;
  int seq_ = 10;
};

FullBoard& Board() {
  static FullBoard board;
  return board;
}

const std::string kSlotsHeader = "slots: " + std::to_string(kTrunkSlots + kRtpSlots) + "\n";

void ShowSlots(benchmark::State& state) {
  FullBoard& board = Board();
  if (!board.ready()) return state.SkipWithError("the full board did not come up");
  ctl::InspectClient client;
  std::string error, answer;
  if (!client.Connect(board.socket(), error)) return state.SkipWithError(error.c_str());
  const double cpu0 = CpuUs(board.pid());
  const auto start = Clock::now();
  for (auto _ : state) {
    if (!client.Ask("show slots", answer, error) || answer.rfind(kSlotsHeader, 0) != 0)
      return state.SkipWithError("show slots was not answered with every slot");
  }
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  const double n = double(state.iterations());
  state.counters["us_per_answer"] = us / n;
  state.counters["daemon_cpu_us"] = (CpuUs(board.pid()) - cpu0) / n;
  state.counters["answer_bytes"] = double(answer.size());
  state.SetItemsProcessed(state.iterations());
}

double alone_rate = 0;

void Pings(benchmark::State& state, bool polled) {
  FullBoard& board = Board();
  if (!board.ready()) return state.SkipWithError("the full board did not come up");
  std::atomic<bool> stop{false};
  std::atomic<int> polls{0}, bad{0};
  std::thread poller;
  if (polled) {
    poller = std::thread([&] {
      ctl::InspectClient client;
      std::string error, answer;
      if (!client.Connect(board.socket(), error)) return (void)++bad;
      auto next = Clock::now();
      while (!stop) {
        if (!client.Ask("show slots", answer, error) || answer.rfind(kSlotsHeader, 0) != 0) ++bad;
        ++polls;
        next += std::chrono::milliseconds(100);
        std::this_thread::sleep_until(next);
      }
    });
  }
  const Bytes frame = e2e::Frame(e2e::Encode(e2e::Ping(1)));
  const auto start = Clock::now();
  bool failed = false;
  for (auto _ : state) {
    if (!board.AskFrame(frame)) {
      failed = true;
      break;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  stop = true;
  if (poller.joinable()) poller.join();
  if (failed) return state.SkipWithError("a ping was not answered with success");
  if (bad) return state.SkipWithError("a show slots went wrong");
  state.SetItemsProcessed(state.iterations());
  const double rate = double(state.iterations()) / seconds;
  if (!polled) alone_rate = rate;
  if (polled) {
    state.counters["polls_per_s"] = double(polls) / seconds;
    if (alone_rate > 0) state.counters["vs_alone"] = rate / alone_rate;
  }
}

void PingsAlone(benchmark::State& state) { Pings(state, false); }
void PingsWhilePolled(benchmark::State& state) { Pings(state, true); }

}  // namespace

BENCHMARK(ShowSlots)->UseRealTime()->MinTime(2);
BENCHMARK(PingsAlone)->UseRealTime()->MinTime(3);
BENCHMARK(PingsWhilePolled)->UseRealTime()->MinTime(3);
BENCHMARK_MAIN();
