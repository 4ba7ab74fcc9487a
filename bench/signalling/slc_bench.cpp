// MTP level 2 through the daemon's link control, in-process, units carried
// by a queue in each direction (nothing of a real channel's cost included).
//
// BM_MsusThroughOneLink: MSUs sent and acknowledged per second through one
// in-service link against the simulated board's MTP2 far end; items_per_second
// counts MSUs, "units" every unit crossing the link. A 64 kbit/s link carries
// about 29 MSUs of 273 octets, or 1,333 FISUs, a second.
//
// BM_IdleBoardFisus: a full board of links (4 trunks x 31 timeslots) in
// service, each receiving FISUs: items_per_second is FISUs handled per
// second, so its inverse is the cost of one idle unit; a channel that handed
// up every repeated FISU would bring 124 x 1,333 = 165,000 a second.

#include <benchmark/benchmark.h>

#include <deque>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "core/loop/multiplexer.h"
#include "platform/clock.h"
#include "platform/sim/lines/line_peer.h"
#include "signalling/hdlc/generic_hdlc.h"
#include "signalling/ss7/slc.h"

namespace {

void AdvanceClock(unsigned ms) {
  platform::advance_clock(ms);
  multiplexer.timers_schedule();
}

class Wire : public GenericHDLC {
 public:
  Wire() {
    link.set_channel(this);
    peer = platform::sim::make_mtp2_peer([this](std::vector<uint8_t> u) { to_link.push_back(std::move(u)); });
    link.local_activate();
    pump();
    AdvanceClock(SS7::SLC::T4n);
    pump();
  }
  bool hdlc_transmit(Packet& unit) override {
    to_peer.emplace_back(unit.data(), unit.data() + unit.length());
    return true;
  }
  bool is_open() const override { return true; }
  bool is_ready() const override { return true; }
  void pump() {
    while (!to_peer.empty() || !to_link.empty()) {
      for (; !to_peer.empty(); to_peer.pop_front(), ++units) peer->receive(to_peer.front());
      for (; !to_link.empty(); to_link.pop_front(), ++units) {
        Packet p;
        p.reserve_head(0);
        p.put(to_link.front().data(), to_link.front().size());
        link.on_hdlc_receive(p);
      }
    }
  }
  void send_msu(const std::vector<uint8_t>& msu) {
    Packet m;
    link.prepare_head(m);
    m.put(msu.data(), msu.size());
    link.message(m);
  }

  SS7::SLC link;
  std::unique_ptr<platform::sim::LinePeer> peer;
  std::deque<std::vector<uint8_t>> to_peer, to_link;
  uint64_t units = 0;
};

class QuietLogs {
 public:
  QuietLogs() : log_(std::clog.rdbuf(sink_.rdbuf())), err_(std::cerr.rdbuf(sink_.rdbuf())) {
    platform::hold_real_time(true);
  }
  ~QuietLogs() {
    platform::hold_real_time(false);
    std::clog.rdbuf(log_);
    std::cerr.rdbuf(err_);
  }

 private:
  std::ostringstream sink_;
  std::streambuf* log_;
  std::streambuf* err_;
};

void BM_MsusThroughOneLink(benchmark::State& state) {
  QuietLogs quiet;
  const size_t size = size_t(state.range(0));
  const int burst = int(state.range(1));
  Wire wire;
  if (wire.link.state() != SS7::SLC::worked) state.SkipWithError("link not in service");
  std::vector<uint8_t> msu(size, 0x5A);
  msu[0] = 0x83;
  uint64_t sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < burst; ++i) wire.send_msu(msu);
    wire.pump();
    sent += uint64_t(burst);
  }
  if (wire.link.rtb_count() + wire.link.tb_count() != 0) state.SkipWithError("MSUs left unacknowledged");
  if (wire.link.state() != SS7::SLC::worked) state.SkipWithError("link failed");
  state.SetItemsProcessed(int64_t(sent));
  state.counters["units"] = benchmark::Counter(double(wire.units), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MsusThroughOneLink)->Args({273, 1})->Args({273, 16})->Args({20, 1})->Args({20, 16});

void BM_IdleBoardFisus(benchmark::State& state) {
  QuietLogs quiet;
  constexpr int kLinks = 4 * 31;
  std::vector<std::unique_ptr<Wire>> wires;
  for (int i = 0; i < kLinks; ++i) wires.push_back(std::make_unique<Wire>());
  for (auto& w : wires)
    if (w->link.state() != SS7::SLC::worked) state.SkipWithError("link not in service");
  const uint8_t fisu[3] = {0xFF, 0xFF, 0x00};
  uint64_t handled = 0;
  for (auto _ : state) {
    for (auto& w : wires) {
      Packet p;
      p.reserve_head(0);
      p.put(fisu, sizeof fisu);
      w->link.on_hdlc_receive(p);
    }
    handled += kLinks;
  }
  for (auto& w : wires)
    if (w->link.state() != SS7::SLC::worked || !w->to_peer.empty()) state.SkipWithError("an idle FISU was answered");
  state.SetItemsProcessed(int64_t(handled));
}
BENCHMARK(BM_IdleBoardFisus);

}  // namespace

BENCHMARK_MAIN();
