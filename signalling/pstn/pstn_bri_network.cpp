// The network side of a basic-rate line with TEI management: the terminals'
// links run in ISDN::LAPD_NT, which sends its frames down the slot's chain.

#include <iostream>

#include "signalling/pstn/pstn_slot.h"

PstnSlot* PstnSlot::CreateBriNetwork(const LGCP::IsdnParams& params) {
  const int trunk = int(params.get_trunk().getValue());
  const int log = int(params.get_log().getValue());
  auto* slot = new PstnSlot(basic_rate_tei_network, trunk - 1);
  auto* link = new ISDN::LAPD_NT;
  link->set_log(unsigned(log < 0 ? 0 : log));
  slot->channel_.log = log;
  slot->channel_.id = trunk;
  slot->channel_.mode = HDLC::basic_rate;
  slot->isdn_network_ = link;
  slot->stack_bottom_ = link;
  slot->add_protocol_tail(link);
  return slot;
}

void PstnSlot::transmit(Packet& frame) {
  if (!channel_.hdlc_transmit(frame) && isdn_network_)
    std::clog << "pstn-slot: channel refused a frame of " << frame.length() << " octets" << std::endl;
}
