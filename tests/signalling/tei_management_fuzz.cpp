// Arbitrary frames from the terminals, layer-3 messages and timer expiries
// into the network side of a basic-rate line: no crash, no two links with
// one TEI, the queues within their bounds, and once the layer is gone no
// packet buffer is kept.
//
// Input: records of one length octet L and L octets. L < 250 is a frame from
// below; 250 activates, 251 deactivates; 252 takes one octet C and sends a
// message with call reference C (a SETUP when C is 0xFF); 253, 254 and 255
// wait for the answer, check and idle times.

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "core/loop/multiplexer.h"
#include "platform/clock.h"
#include "signalling/lapd/lapd_nt.h"
#include "transport/protocol.h"

namespace {

class Chain : public ProtocolsList {
 public:
  void transmit(Packet& frame) override {
    if (frame.length() < 3) std::abort();
  }
};

void CheckLinks(const ISDN::LAPD_NT& nt) {
  for (unsigned i = 0; i < ISDN::LAPD_NT::terminals; ++i) {
    const ISDN::LAPD_NT_user& l = nt.link(i);
    if (l.unacknowledged() > 7 || l.pending() > ISDN::LAPD_NT_user::pending_limit) std::abort();
    if ((l.VS() - l.VA()).value() > ISDN::LAPD_NT_user::k) std::abort();
    if (!l.is_assigned()) continue;
    if (l.tei() > 126) std::abort();
    for (unsigned j = i + 1; j < ISDN::LAPD_NT::terminals; ++j)
      if (nt.link(j).is_assigned() && nt.link(j).tei() == l.tei()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::ostringstream sink;
  static std::streambuf* quiet = (std::clog.rdbuf(sink.rdbuf()), sink.rdbuf());
  (void)quiet;
  sink.str("");
  const size_t free_at_start = packet_pool.available();
  {
    Chain chain;
    auto* nt = new ISDN::LAPD_NT;
    chain.add_protocol_tail(nt);
    nt->set_log(4);
    size_t at = 0;
    while (at < size) {
      const uint8_t length = data[at++];
      if (length < 250) {
        const size_t n = std::min<size_t>(length, size - at);
        Packet frame;
        frame.reserve_head(0);
        frame.put(data + at, n);
        nt->on_hdlc_receive(frame);
        at += n;
      } else if (length == 250) {
        nt->activate();
      } else if (length == 251) {
        nt->deactivate();
      } else if (length == 252) {
        if (at >= size) break;
        const uint8_t cr = data[at++];
        const uint8_t bytes[] = {0x08, 0x01, cr, uint8_t(cr == 0xFF ? 0x05 : 0x4D)};
        Packet m;
        nt->prepare_head(m);
        m.put(bytes, sizeof bytes);
        nt->message(m);
      } else {
        const unsigned ms = length == 253 ? ISDN::LAPD_NT_user::answer_ms
                            : length == 254 ? ISDN::LAPD_NT_user::check_ms
                                            : ISDN::LAPD_NT_user::idle_ms;
        platform::advance_clock(ms);
        multiplexer.timers_schedule();
      }
      CheckLinks(*nt);
    }
  }
  if (packet_pool.available() != free_at_start) std::abort();
  return 0;
}
