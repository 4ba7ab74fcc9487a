// Arbitrary signal units, level-3 requests and timer expiries into one MTP
// level 2 link: no crash, the buffers and sequence numbers stay within their
// bounds, and once the link is gone no packet buffer is kept.
//
// Input: octet 0 chooses the setup (bit 0 emergency, bit 1 the channel
// refuses units now and then, bit 2 start in service by a scripted
// alignment); then records of one length octet L and L octets. L < 250 is a
// received unit; 250 a start, 251 a stop, 252 an MSU of 4 octets, 253 a
// T4-long wait, 254 a T7-long wait, 255 a ready channel.

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "core/loop/multiplexer.h"
#include "platform/clock.h"
#include "signalling/hdlc/generic_hdlc.h"
#include "signalling/ss7/slc.h"

namespace {

class Channel : public GenericHDLC {
 public:
  bool hdlc_transmit(Packet& unit) override {
    if (unit.length() < 3) std::abort();  // every unit sent has its header
    return !refuse || (++sent % 3) != 0;
  }
  bool is_open() const override { return true; }
  bool is_ready() const override { return true; }
  bool refuse = false;
  unsigned sent = 0;
};

void Receive(SS7::SLC& link, const uint8_t* d, size_t n) {
  Packet unit;
  unit.reserve_head(0);
  if (n) unit.put(d, n);
  link.on_hdlc_receive(unit);
}

void Wait(unsigned ms) {
  platform::advance_clock(ms);
  multiplexer.timers_schedule();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::ostringstream sink;
  static std::streambuf* quiet_log = (std::clog.rdbuf(sink.rdbuf()), sink.rdbuf());
  static std::streambuf* quiet_err = (std::cerr.rdbuf(sink.rdbuf()), sink.rdbuf());
  (void)quiet_log;
  (void)quiet_err;
  sink.str("");
  if (size == 0) return 0;
  const size_t free_at_start = packet_pool.available();
  {
    Channel channel;
    channel.refuse = data[0] & 2;
    SS7::SLC link;
    link.emergency = data[0] & 1;
    link.log = {true, true, true, true, true, true, true, true};
    link.set_channel(&channel);
    if (data[0] & 4) {
      const uint8_t sio[] = {0xFF, 0xFF, 0x01, 0x00}, sin[] = {0xFF, 0xFF, 0x01, 0x01}, fisu[] = {0xFF, 0xFF, 0x00};
      link.local_activate();
      Receive(link, sio, sizeof sio);
      Receive(link, sin, sizeof sin);
      Wait(SS7::SLC::T4n);
      Receive(link, fisu, sizeof fisu);
    }
    size_t at = 1;
    while (at < size) {
      const uint8_t length = data[at++];
      if (length < 250) {
        const size_t n = std::min<size_t>(length, size - at);
        Receive(link, data + at, n);
        at += n;
      } else if (length == 250) {
        link.local_activate();
      } else if (length == 251) {
        link.local_deactivate();
      } else if (length == 252) {
        Packet m;
        link.prepare_head(m);
        const uint8_t bytes[] = {0x83, 0x01, 0x02, 0x03};
        m.put(bytes, sizeof bytes);
        link.message(m);
      } else if (length == 253 || length == 254) {
        Wait(length == 253 ? SS7::SLC::T4n : SS7::SLC::T7);
      } else {
        link.on_hdlc_ready();
      }
      if (link.rtb_count() > 127 || link.tb_count() > 327) std::abort();
      if (link.state() > SS7::SLC::worked) std::abort();
      if (link.state() != SS7::SLC::worked && link.rtb_count() != 0) std::abort();
    }
  }
  if (packet_pool.available() != free_at_start) std::abort();
  return 0;
}
