// I frames per second through one PSTN slot's ISDN link in multiple-frame
// operation, the whole way: controller -> daemon (userData) -> LAPD -> HDLC
// channel -> simulated MCC and switch -> E1 0/16 -> the board's built-in
// network side, which acknowledges with RR back the same way. One iteration
// is a batch of 63 messages (nine windows of seven; below the queue level at
// which the link reports congestion), sent and all taken by the far end.
//
// items_per_second counts acknowledged I frames; cpu_us_per_frame is the
// daemon process's CPU time (user + system, board model included, as the
// simulated board runs inside it) per frame crossing the line (I frames and
// RRs); x_line_rate is items_per_second over the 220 frames of 30 octets a
// second that a 64 kbit/s D-channel carries.

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <chrono>
#include <fstream>
#include <thread>
#include <string>
#include <unistd.h>

#include "tests/e2e/controller.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/slot_commands.h"

namespace {

using e2e::Bytes;

constexpr unsigned kTrunkSlot = 10, kPstnSlot = 20;
constexpr double kDChannelFramesPerSecond = 220;

struct Gateway {
  e2e::Daemon daemon;
  e2e::Controller controller;
  bool ready = false;

  Gateway() {
    const int port = e2e::FreePort();
    if (port <= 0) return;
    daemon.write_file("/etc/kelvad-board.conf", "e1 absent on\nline peer e1 0 16 lapd-network\n");
    daemon.start({"--port", std::to_string(port)}, {"KELVAD_BOARD_PROFILE=e1"});
    if (!daemon.wait_ready()) return;
    if (!e2e::Daemon::wait_until([&] { return controller.connect(port); })) return;
    controller.send(e2e::CreateTrunk(1, kTrunkSlot, 0, 16));
    controller.send(e2e::Command(
        [](LGCP::Command& c) {
          LGCP::IsdnParams& p = c.get_create().get_pstn().get_isdn();
          p.get_type() = LGCP::IsdnType::pri;
          p.get_trunk() = 1;
          p.get_log() = 0;
          p.get_side().get_user();
        },
        2, kPstnSlot));
    controller.send(e2e::ConnectTo(3, kTrunkSlot, kPstnSlot));
    // Up once the slot says activated.
    for (int i = 0; i < 20 && !ready; ++i) {
      const auto next = controller.receive();
      if (!next) break;
      ready = next->get_pdu().is_signal() && next->get_pdu().get_signal().is_activated();
    }
  }
  ~Gateway() {
    controller.close();
    daemon.signal(SIGTERM);
    daemon.wait_exit();
  }
  // I frames the built-in peer has taken.
  long PeerIFrames() {
    const std::string show = daemon.board("line peer e1 0 16");
    const size_t at = show.find(" i=");
    return at == std::string::npos ? -1 : std::atol(show.c_str() + at + 3);
  }
  // The daemon's CPU time so far, in seconds.
  double CpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(daemon.pid()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    unsigned long utime = 0, stime = 0;
    // Fields 14 and 15, counted after the command name.
    std::sscanf(text.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
  }
};

Gateway& TheGateway() {
  static Gateway gateway;
  return gateway;
}

void PstnLinkBatches(benchmark::State& state) {
  Gateway& gateway = TheGateway();
  if (!gateway.ready) return state.SkipWithError("the link did not come up");
  // A 30-octet SETUP, encoded once.
  const Bytes setup{0x08, 0x01, 0x01, 0x05, 0x04, 0x03, 0x80, 0x90, 0xA3, 0x18, 0x03, 0xA9, 0x83, 0x81, 0x70,
                    0x05, 0x81, 0x31, 0x32, 0x33, 0x34, 0x6C, 0x05, 0x21, 0x80, 0x35, 0x36, 0x37, 0xA1, 0x00};
  const Bytes frame =
      e2e::Frame(e2e::Encode(e2e::Command([&](LGCP::Command& c) { c.get_userData() = setup; }, 4, kPstnSlot)));
  constexpr int kBatch = 63;
  long acknowledged = gateway.PeerIFrames();
  const long first = acknowledged;
  const double cpu_before = gateway.CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i)
      if (!gateway.controller.send_raw(frame)) return state.SkipWithError("the controller could not send");
    // Answers and any statistics the link sends meanwhile.
    for (int answered = 0; answered < kBatch;) {
      const auto next = gateway.controller.receive();
      if (!next) return state.SkipWithError("userData not answered");
      if (next->get_pdu().is_response()) {
        if (!next->get_pdu().get_response().is_success()) return state.SkipWithError("userData refused");
        ++answered;
      }
    }
    acknowledged += kBatch;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (gateway.PeerIFrames() < acknowledged) {
      if (std::chrono::steady_clock::now() > deadline) return state.SkipWithError("the far end did not get the batch");
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = gateway.CpuSeconds() - cpu_before;
  const double iframes = double(acknowledged - first);
  state.SetItemsProcessed(int64_t(iframes));
  // Every I frame is answered by one RR at most; count both directions as crossing.
  state.counters["cpu_us_per_frame"] = iframes > 0 ? cpu * 1e6 / (2 * iframes) : 0;
  state.counters["x_line_rate"] = seconds > 0 ? iframes / seconds / kDChannelFramesPerSecond : 0;
}

}  // namespace

BENCHMARK(PstnLinkBatches)->UseRealTime()->MinTime(2);
BENCHMARK_MAIN();
