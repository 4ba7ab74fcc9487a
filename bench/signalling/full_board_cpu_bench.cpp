// The daemon's CPU on a full signalling board: ISDN primary-rate links on
// E1 0 and 1, SS7 links on three timeslots of E1 2, two ISDN slots on E1 3,
// every far end a built-in peer of the board. The board's clock is held, so
// each measure covers a fixed number of daemon-clock seconds advanced in
// steps of 100 ms; between steps the benchmark lets the daemon run.
//
// Bare: the daemon without a slot, the cost of moving the clock itself.
// Idle: the links up, no message. Traffic: each daemon-clock second, ten
// layer-3 messages on every link, all acknowledged by the far ends before
// the clock moves on.
//
// cpu_ms_per_daemon_s is the daemon process's CPU time (user + system, from
// /proc/PID/stat, board model included, as the simulated board runs inside
// it) per second of the daemon's clock.

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "tests/e2e/controller.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/slot_commands.h"

namespace {

using e2e::Bytes;

struct Link {
  int trunk, timeslot;
  enum Kind { pri, ss7, isdn } kind;
};
constexpr Link kLinks[] = {{0, 16, Link::pri}, {1, 16, Link::pri}, {2, 1, Link::ss7}, {2, 2, Link::ss7},
                           {2, 3, Link::ss7},  {3, 16, Link::isdn}, {3, 15, Link::isdn}};
constexpr int kSeconds = 30;
constexpr int kMessagesPerSecond = 10;

std::string LineOf(const Link& l) { return "e1 " + std::to_string(l.trunk) + " " + std::to_string(l.timeslot); }

LGCP::Message CreateLink(int seq, unsigned slot, const Link& l) {
  return e2e::Command(
      [&](LGCP::Command& c) {
        if (l.kind == Link::ss7) {
          LGCP::SS7Params& p = c.get_create().get_pstn().get_ss7();
          p.get_trunk() = l.trunk + 1;
          p.get_slc() = 3;
          p.get_dpc() = 100;
          p.get_opc() = 200;
          p.get_emergency() = true;
          return;
        }
        LGCP::IsdnParams& p = l.kind == Link::pri ? c.get_create().get_pstn().get_isdn() : c.get_create().get_isdn();
        p.get_type() = LGCP::IsdnType::pri;
        p.get_trunk() = l.trunk + 1;
        p.get_log() = 0;
        p.get_side().get_user();
      },
      seq, slot);
}

struct Board {
  e2e::Daemon daemon;
  e2e::Controller controller;
  bool ready = false;
  int seq = 1;

  explicit Board(bool with_links) {
    const int port = e2e::FreePort();
    if (port <= 0) return;
    std::string conf = "clock hold on\ne1 absent on\n";
    if (with_links)
      for (const Link& l : kLinks) conf += "line peer " + LineOf(l) + (l.kind == Link::ss7 ? " mtp2\n" : " lapd-network\n");
    daemon.write_file("/etc/kelvad-board.conf", conf);
    daemon.start({"--port", std::to_string(port)}, {"KELVAD_BOARD_PROFILE=e1"});
    if (!daemon.wait_ready()) return;
    if (!e2e::Daemon::wait_until([&] { return controller.connect(port); })) return;
    if (!with_links) {
      ready = true;
      return;
    }
    for (unsigned i = 0; i < std::size(kLinks); ++i) {
      const Link& l = kLinks[i];
      const unsigned trunk_slot = 100 + i, link_slot = 200 + i;
      controller.send(e2e::CreateTrunk(seq++, trunk_slot, unsigned(l.trunk), unsigned(l.timeslot)));
      controller.send(CreateLink(seq++, link_slot, l));
      controller.send(e2e::ConnectTo(seq++, trunk_slot, link_slot));
      if (l.kind == Link::isdn) {
        controller.send(e2e::ConnectTo(seq++, link_slot, trunk_slot));
        controller.send(e2e::Command([](LGCP::Command& c) { c.get_activate().get_empty(); }, seq++, link_slot));
      }
    }
    for (const Link& l : kLinks)
      if (l.kind == Link::ss7 &&
          !e2e::Daemon::wait_until([&] { return daemon.board("line peer " + LineOf(l)).find("state=proving") != std::string::npos; }))
        return;
    daemon.board("clock advance 500");
    size_t activated = 0;
    for (int i = 0; i < 400 && activated < std::size(kLinks); ++i) {
      const auto next = controller.receive();
      if (!next) break;
      if (next->get_pdu().is_signal() && next->get_pdu().get_signal().is_activated()) ++activated;
    }
    ready = activated == std::size(kLinks);
  }
  ~Board() {
    controller.close();
    daemon.signal(SIGTERM);
    daemon.wait_exit();
  }
  // Messages the far end of a link has taken.
  long Taken(const Link& l) {
    const std::string show = daemon.board("line peer " + LineOf(l));
    const char* key = l.kind == Link::ss7 ? " msus=" : " i=";
    const size_t at = show.find(key);
    return at == std::string::npos ? -1 : std::atol(show.c_str() + at + std::strlen(key));
  }
  // Everything the controller has been sent so far, read and dropped.
  void Drain() {
    while (controller.receive(0)) {
    }
  }
  double CpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(daemon.pid()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    unsigned long utime = 0, stime = 0;
    std::sscanf(text.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
  }
};

Board& TheBoard() {
  static Board board(true);
  return board;
}

// The same daemon without a slot: what the measuring itself (the board
// commands that move the clock) costs.
Board& BareBoard() {
  static Board board(false);
  return board;
}

// One daemon-clock second in ten steps, letting the daemon settle after each.
void AdvanceOneSecond(Board& board) {
  for (int step = 0; step < 10; ++step) {
    board.daemon.board("clock advance 100");
    board.Drain();
  }
}

void Idle(benchmark::State& state, Board& board) {
  if (!board.ready) return state.SkipWithError("the links did not all come up");
  double cpu = 0;
  int seconds = 0;
  for (auto _ : state) {
    const double before = board.CpuSeconds();
    for (int s = 0; s < kSeconds; ++s) AdvanceOneSecond(board);
    cpu += board.CpuSeconds() - before;
    seconds += kSeconds;
  }
  state.counters["cpu_ms_per_daemon_s"] = seconds ? cpu * 1e3 / seconds : 0;
}

void BareBoardIdle(benchmark::State& state) { Idle(state, BareBoard()); }
void FullBoardIdle(benchmark::State& state) { Idle(state, TheBoard()); }

void FullBoardTraffic(benchmark::State& state) {
  Board& board = TheBoard();
  if (!board.ready) return state.SkipWithError("the links did not all come up");
  const Bytes setup{0x08, 0x02, 0x00, 0x01, 0x05, 0x04, 0x03, 0x80, 0x90, 0xa3, 0x18, 0x03, 0xa9, 0x83, 0x81};
  const Bytes msu{0x83, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
  double cpu = 0;
  int seconds = 0;
  long messages = 0;
  for (auto _ : state) {
    const double before = board.CpuSeconds();
    for (int s = 0; s < kSeconds; ++s) {
      for (unsigned i = 0; i < std::size(kLinks); ++i) {
        const Link& l = kLinks[i];
        const long target = board.Taken(l) + kMessagesPerSecond;
        for (int m = 0; m < kMessagesPerSecond; ++m)
          board.controller.send(e2e::Command(
              [&](LGCP::Command& c) { c.get_userData() = l.kind == Link::ss7 ? msu : setup; }, board.seq++, 200 + i));
        if (!e2e::Daemon::wait_until([&] {
              board.Drain();
              return board.Taken(l) >= target;
            }))
          return state.SkipWithError(("the far end on " + LineOf(l) + " did not take the messages").c_str());
        messages += kMessagesPerSecond;
      }
      AdvanceOneSecond(board);
    }
    cpu += board.CpuSeconds() - before;
    seconds += kSeconds;
  }
  state.counters["cpu_ms_per_daemon_s"] = seconds ? cpu * 1e3 / seconds : 0;
  state.counters["messages_per_daemon_s"] = seconds ? double(messages) / seconds : 0;
}

}  // namespace

BENCHMARK(BareBoardIdle)->Iterations(3)->UseRealTime();
BENCHMARK(FullBoardIdle)->Iterations(3)->UseRealTime();
BENCHMARK(FullBoardTraffic)->Iterations(3)->UseRealTime();
BENCHMARK_MAIN();
