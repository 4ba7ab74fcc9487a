// Arbitrary frames, layer-3 requests and timer expiries into one data link:
// no crash, the window and the queues stay within their bounds, and once the
// link is gone no packet buffer is kept.
//
// Input: octet 0 chooses side and line (bit 0 network, bit 1 basic rate,
// bit 2 the channel refuses frames now and then); then records of one
// length octet L and L octets. L < 250 is a received frame; 250 a DL-ESTABLISH,
// 251 a DL-RELEASE, 252 a message of 3 octets, 253 a T200-long wait,
// 254 a T203-long wait, 255 a ready channel.

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "core/loop/multiplexer.h"
#include "platform/clock.h"
#include "signalling/hdlc/generic_hdlc.h"
#include "signalling/lapd/lapd.h"

namespace {

class Channel : public GenericHDLC {
 public:
  bool hdlc_transmit(Packet&) override { return !refuse || (++sent % 3) != 0; }
  bool is_open() const override { return true; }
  bool is_ready() const override { return true; }
  bool refuse = false;
  unsigned sent = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::ostringstream sink;
  static std::streambuf* quiet = (std::clog.rdbuf(sink.rdbuf()), sink.rdbuf());
  (void)quiet;
  sink.str("");
  if (size == 0) return 0;
  const size_t free_at_start = packet_pool.available();
  {
    Channel channel;
    channel.refuse = data[0] & 4;
    ISDN::LAPD link(data[0] & 1 ? ISDN::Side::network : ISDN::Side::user, 4);
    link.set_channel(&channel);
    if (data[0] & 2) link.change_to_bri();
    size_t at = 1;
    while (at < size) {
      const uint8_t length = data[at++];
      if (length < 250) {
        const size_t n = std::min<size_t>(length, size - at);
        Packet frame;
        frame.reserve_head(0);
        frame.put(data + at, n);
        link.on_hdlc_receive(frame);
        at += n;
      } else if (length == 250) {
        link.local_activate();
      } else if (length == 251) {
        link.local_deactivate();
      } else if (length == 252) {
        Packet m;
        link.prepare_head(m);
        const uint8_t bytes[] = {0x08, 0x01, 0x05};
        m.put(bytes, sizeof bytes);
        link.message(m);
      } else if (length == 253 || length == 254) {
        platform::advance_clock(length == 253 ? ISDN::LAPD::T200 : ISDN::LAPD::T203);
        multiplexer.timers_schedule();
      } else {
        link.on_hdlc_ready();
      }
      const auto& s = link.full_state();
      if ((s.VS - s.VA).value() > ISDN::LAPD::k) std::abort();
      if (link.queued_ack() > 7 || link.queued_out() > 135) std::abort();
      if (s.state > ISDN::LAPDState::timer_recovery) std::abort();
    }
  }
  if (packet_pool.available() != free_at_start) std::abort();
  return 0;
}
