// The running daemon on the simulated board with and without a full load:
// pings answered one at a time by a daemon with no slots, and by a daemon
// with a trunk slot on every E1 timeslot and as many RTP slots as the board
// profile allows, each RTP slot connected both ways to a trunk slot, media
// running in real time (RTP to a socket of the benchmark every 20 ms per
// session, and the lines' audio through the switch). Then RTP slots created,
// connected both ways to a trunk slot and destroyed, one after another.
//
// Only one daemon runs at a time, so the empty board's figures are not
// disturbed by the full one's media. items_per_second is pings (or RTP slot
// cycles) per second; p50_us/p99_us are ping round trips; vs_empty is the
// full board's ping rate over the empty board's from the same run. Every
// answer is checked: a run that goes wrong stops with an error.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "tests/e2e/controller.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/rtp_slot_commands.h"
#include "tests/e2e/slot_commands.h"
#include "tests/loopback_udp.h"

namespace {

using e2e::Bytes;
using Clock = std::chrono::steady_clock;

constexpr int kTrunkSlots = 128;
constexpr unsigned kRtpFirst = 300;  // RTP slot j is slot 300 + j
constexpr unsigned kCycleSlot = 900;

// A UDP socket on the loopback that takes every session's RTP and never reads it.
struct Sink {
  int fd = -1;
  int port = 0;
  Sink() { fd = BindLoopbackUdp(0, &port); }
  ~Sink() { ::close(fd); }
};

bool PortFree(int port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return free;
}

// The first even port from which count pairs of ports are all free.
int FreePairs(int count) {
  for (int base = 42000; base + 2 * count < 60000; base += 2 * count) {
    bool all = true;
    for (int p = base; p < base + 2 * count && all; ++p) all = PortFree(p);
    if (all) return base;
  }
  return -1;
}

class Gateway {
 public:
  explicit Gateway(bool full) {
    const int port = e2e::FreePort();
    if (port <= 0) return;
    // No framer reports in the answers being timed.
    daemon_.write_file("/etc/kelvad-board.conf", "e1 absent on\n");
    daemon_.start({"--port", std::to_string(port)});
    if (!daemon_.wait_ready()) return;
    if (!e2e::Daemon::wait_until([&] { return controller_.connect(port) && Ask(e2e::Ping(0)); })) return;
    ready_ = !full || Fill();
  }
  ~Gateway() {
    controller_.close();
    daemon_.signal(SIGTERM);
    daemon_.wait_exit();
  }
  bool ready() const { return ready_; }
  int rtp_slots() const { return rtp_slots_; }
  e2e::Daemon& daemon() { return daemon_; }
  const Sink& sink() const { return sink_; }

  bool AskFrame(const Bytes& frame) {
    if (!controller_.send_raw(frame)) return false;
    const auto answer = controller_.receive();
    return answer && answer->get_pdu().is_response() && answer->get_pdu().get_response().is_success();
  }
  bool Ask(const LGCP::Message& m) { return AskFrame(e2e::Frame(e2e::Encode(m))); }
  bool Signalled() {
    const auto next = controller_.receive();
    return next && next->get_pdu().is_signal();
  }
  int next_seq() { return seq_++; }

 private:
  // Every E1 timeslot a trunk slot; as many RTP slots as the engine has
  // channels, RTP slot j connected both ways with trunk slot j.
  bool Fill() {
    const std::string sessions = daemon_.board("rtp sessions");
    const size_t at = sessions.find('/');
    if (at == std::string::npos) return false;
    rtp_slots_ = std::min(std::atoi(sessions.c_str() + at + 1), kTrunkSlots);
    const int base = FreePairs(rtp_slots_);
    if (base < 0) return false;
    for (int i = 0; i < kTrunkSlots; ++i)
      if (!Ask(e2e::CreateTrunk(next_seq(), unsigned(i), unsigned(i / 32), unsigned(i % 32))) || !Signalled() ||
          !Signalled())
        return false;
    for (int j = 0; j < rtp_slots_; ++j) {
      const unsigned slot = kRtpFirst + unsigned(j);
      if (!Ask(e2e::CreateRtp(next_seq(), slot, {.remote_port = sink_.port, .local_port = base + 2 * j})) ||
          !Signalled() || !Signalled())
        return false;
      if (!Ask(e2e::ConnectTo(next_seq(), unsigned(j), slot)) || !Ask(e2e::ConnectTo(next_seq(), slot, unsigned(j))))
        return false;
    }
    for (int i = 0; i < kTrunkSlots; i += 7) daemon_.board("line send e1 " + std::to_string(i / 32) + " " +
                                                          std::to_string(i % 32) + " tone " + std::to_string(300 + 10 * i));
    // KELVAD_BENCH_NO_MEDIA=1: the same load without media, to tell the two costs apart.
    if (const char* off = std::getenv("KELVAD_BENCH_NO_MEDIA"); off && *off == '1') return daemon_.board("media off") == "ok running=off";
    return daemon_.board("media").find("running=on") != std::string::npos;
  }

  e2e::Daemon daemon_;
  e2e::Controller controller_;
  Sink sink_;
  bool ready_ = false;
  int rtp_slots_ = 0;
  int seq_ = 10;
};

// One daemon at a time: asking for the other kind stops this one first.
Gateway& Use(bool full) {
  static std::unique_ptr<Gateway> gateway;
  static bool is_full = false;
  if (!gateway || is_full != full) {
    gateway.reset();
    gateway = std::make_unique<Gateway>(full);
    is_full = full;
  }
  return *gateway;
}

double empty_rate = 0;

void Pings(benchmark::State& state, bool full) {
  Gateway& gateway = Use(full);
  if (!gateway.ready()) return state.SkipWithError("the daemon did not come up as asked");
  const Bytes frame = e2e::Frame(e2e::Encode(e2e::Ping(1)));
  std::vector<int64_t> samples;
  samples.reserve(200000);
  const auto start = Clock::now();
  for (auto _ : state) {
    const auto sent = Clock::now();
    if (!gateway.AskFrame(frame)) return state.SkipWithError("a ping was not answered with success");
    samples.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - sent).count());
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::sort(samples.begin(), samples.end());
  auto percentile = [&](double f) { return samples.empty() ? 0.0 : samples[size_t(f * double(samples.size() - 1))] / 1e3; };
  state.SetItemsProcessed(state.iterations());
  state.counters["p50_us"] = percentile(0.50);
  state.counters["p99_us"] = percentile(0.99);
  const double rate = double(samples.size()) / seconds;
  if (!full) empty_rate = rate;
  if (full) {
    state.counters["rtp_slots"] = gateway.rtp_slots();
    if (empty_rate > 0) state.counters["vs_empty"] = rate / empty_rate;
  }
}

void PingEmptyBoard(benchmark::State& state) { Pings(state, false); }
void PingFullBoard(benchmark::State& state) { Pings(state, true); }

// Create an RTP slot, connect it both ways with a trunk slot, destroy it.
void RtpSlotCycle(benchmark::State& state) {
  Gateway& gateway = Use(false);
  if (!gateway.ready()) return state.SkipWithError("the daemon did not come up");
  static bool trunk = false;
  if (!trunk) {
    trunk = gateway.Ask(e2e::CreateTrunk(gateway.next_seq(), 0, 0, 5)) && gateway.Signalled() && gateway.Signalled();
    if (!trunk) return state.SkipWithError("no trunk slot");
  }
  const int local = FreePairs(1);
  if (local < 0) return state.SkipWithError("no free ports");
  for (auto _ : state) {
    if (!gateway.Ask(e2e::CreateRtp(gateway.next_seq(), kCycleSlot,
                                    {.remote_port = gateway.sink().port, .local_port = local})) ||
        !gateway.Signalled() || !gateway.Signalled())
      return state.SkipWithError("the RTP slot was not created");
    if (!gateway.Ask(e2e::ConnectTo(gateway.next_seq(), 0, kCycleSlot)) ||
        !gateway.Ask(e2e::ConnectTo(gateway.next_seq(), kCycleSlot, 0)))
      return state.SkipWithError("the RTP slot was not connected");
    if (!gateway.Ask(e2e::DestroySlot(gateway.next_seq(), kCycleSlot)))
      return state.SkipWithError("the RTP slot was not destroyed");
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(PingEmptyBoard)->UseRealTime()->MinTime(2);
BENCHMARK(PingFullBoard)->UseRealTime()->MinTime(2);
BENCHMARK(RtpSlotCycle)->UseRealTime()->MinTime(2);
BENCHMARK_MAIN();
