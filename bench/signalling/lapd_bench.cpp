// I frames per second through one data link in multiple-frame operation: the
// daemon's LAPD against the simulated board's Q.921 far end, in-process,
// frames carried by a queue in each direction (nothing of a real channel's
// cost is included). items_per_second counts I frames sent and acknowledged;
// "frames" counts every frame crossing the link (I frames and the far end's
// RR acknowledgements). A 64 kbit/s D-channel carries roughly 220 frames of
// 30 octets a second (flags, address, control and FCS included).

#include <benchmark/benchmark.h>

#include <deque>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/sim/lines/line_peer.h"
#include "signalling/hdlc/generic_hdlc.h"
#include "signalling/lapd/lapd.h"

namespace {

class Wire : public GenericHDLC {
 public:
  explicit Wire(unsigned log) : link(ISDN::Side::user, log) {
    link.set_channel(this);
    peer = platform::sim::make_lapd_peer(true, false, [this](std::vector<uint8_t> f) { to_link.push_back(std::move(f)); });
    link.local_activate();
    pump();
  }
  bool hdlc_transmit(Packet& frame) override {
    to_peer.emplace_back(frame.data(), frame.data() + frame.length());
    return true;
  }
  bool is_open() const override { return true; }
  bool is_ready() const override { return true; }
  void pump() {
    while (!to_peer.empty() || !to_link.empty()) {
      for (; !to_peer.empty(); to_peer.pop_front(), ++frames) peer->receive(to_peer.front());
      for (; !to_link.empty(); to_link.pop_front(), ++frames) {
        Packet p;
        p.reserve_head(0);
        p.put(to_link.front().data(), to_link.front().size());
        link.on_hdlc_receive(p);
      }
    }
  }
  void send_message() {
    static const uint8_t setup[30] = {0x08, 0x01, 0x01, 0x05, 0x04, 0x03, 0x80, 0x90, 0xA3, 0x18,
                                      0x03, 0xA9, 0x83, 0x81, 0x70, 0x05, 0x81, 0x31, 0x32, 0x33,
                                      0x34, 0x6C, 0x05, 0x21, 0x80, 0x35, 0x36, 0x37, 0xA1, 0x00};
    Packet m;
    link.prepare_head(m);
    m.put(setup, sizeof setup);
    link.message(m);
  }

  ISDN::LAPD link;
  std::unique_ptr<platform::sim::LinePeer> peer;
  std::deque<std::vector<uint8_t>> to_peer, to_link;
  uint64_t frames = 0;
};

void Run(benchmark::State& state, unsigned log, int burst) {
  std::ostringstream sink;
  std::streambuf* saved = std::clog.rdbuf(sink.rdbuf());
  Wire wire(log);
  if (wire.link.state() != ISDN::LAPDState::multiple_frame_established) state.SkipWithError("link not up");
  uint64_t sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < burst; ++i) wire.send_message();
    wire.pump();
    sent += uint64_t(burst);
    if (sink.tellp() > (1 << 20)) sink.str("");
  }
  if (wire.link.queued_out() + wire.link.queued_ack() != 0) state.SkipWithError("frames left unacknowledged");
  state.SetItemsProcessed(int64_t(sent));
  state.counters["frames"] = benchmark::Counter(double(wire.frames), benchmark::Counter::kIsRate);
  std::clog.rdbuf(saved);
}

// One message at a time: I frame out, RR back.
void BM_LapdOneFrameAtATime(benchmark::State& state) { Run(state, 0, 1); }
// A full window of seven before the far end answers.
void BM_LapdWindowOfSeven(benchmark::State& state) { Run(state, 0, 7); }
// One at a time with every frame traced and decoded (log level 3).
void BM_LapdOneFrameTraced(benchmark::State& state) { Run(state, 3, 1); }

BENCHMARK(BM_LapdOneFrameAtATime);
BENCHMARK(BM_LapdWindowOfSeven);
BENCHMARK(BM_LapdOneFrameTraced);

}  // namespace

BENCHMARK_MAIN();
