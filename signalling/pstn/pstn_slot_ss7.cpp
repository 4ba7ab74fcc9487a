// The `ss7` alternative of the PSTN slot: an MTP level 2 link on the slot's
// channel, its ioctls, its statistics and its trunk's state.

#include <iostream>

#include "signalling/pstn/pstn_slot.h"
#include "signalling/ss7/slc.h"

PstnSlot* PstnSlot::CreateSs7(const LGCP::SS7Params& params) {
  // The trunk is 1-based here. The link and the channel keep this number, while the slot's
  // trunk_index_ keeps trunk - 1.
  const int trunk = int(params.get_trunk().getValue());
  auto* slot = new PstnSlot(ss7_or_cas, trunk - 1);
  auto* link = new SS7::SLC();
  link->set_channel(&slot->channel_);
  link->trunk = trunk;
  link->slc = int32_t(params.get_slc().getValue());
  link->dpc = int32_t(params.get_dpc().getValue());
  link->opc = int32_t(params.get_opc().getValue());
  link->emergency = bool(params.get_emergency());
  slot->channel_.id = trunk;
  slot->channel_.mode = HDLC::ss7;
  slot->ss7_ = link;
  slot->stack_bottom_ = link;
  slot->add_protocol_tail(link);
  return slot;
}

bool PstnSlot::Ss7UserDataFits(const std::vector<uint8_t>& data) const {
  // Slots without SS7 pass any size. For SS7, 3 octets (min_msu_size) or more pass; 0 to 2 octets
  // are refused.
  if (!ss7_ || data.size() >= SS7::SignalUnit::min_msu_size) return true;
  // On the wire it would read as a FISU or an LSSU.
  std::cerr << "pstn-slot: ss7 user data of " << data.size()
            << " octet(s) refused: an MSU holds at least the SIO and two SIF octets" << std::endl;
  return false;
}

bool PstnSlot::Ss7Ioctl(const LGCP::IoctlParams& params) {
  // A slot without an SS7 link answers false to every ioctl, and so does an ioctl kind not handled
  // below.
  if (!ss7_) return false;
  if (params.is_ss7RqBSN()) {
    LGCP::IoctlResponse response;
    response.set_ss7BSN(int(ss7_->bsn()));
    OnIoctlResponse(response);
    return true;
  }
  if (params.is_ss7Log()) {
    const LGCP::SS7L2Log& l = params.get_ss7Log();
    // All eight flags are overwritten on each ss7Log request, so a flag left out of the request is
    // turned off.
    SS7::SLC::Log& log = ss7_->log;
    log.state = bool(l.get_state());
    log.raw_receive = bool(l.get_raw_receive());
    log.raw_transmit = bool(l.get_raw_transmit());
    log.mtp_transmit = bool(l.get_mtp_transmit());
    log.mtp_receive = bool(l.get_mtp_receive());
    log.mtp_activate = bool(l.get_mtp_activate());
    log.timers = bool(l.get_timers());
    log.msu_processing = bool(l.get_msu_processing());
    return true;
  }
  return false;
}

void PstnSlot::SendSs7Statistics() {
  if (!ss7_) return;
  const SS7::SLC::Statistics& s = ss7_->statistics();
  ACP::SS7LinkInfo info;
  info.set_msuTxCount(int(s.units_sent));
  info.set_msuRxCount(int(s.units_received));
  info.set_octetsTx(int(s.octets_sent));
  info.set_octetsRx(int(s.octets_received));
  // No speed is measured, so both speed fields are always 0.
  info.set_speedRx(0);
  info.set_speedTx(0);
  info.set_overflowCntr(int(s.tb_overflows));
  // statistics() refreshes rtb_size from the current RTB count before this is read.
  info.set_rtbSize(int(s.rtb_size));
  info.set_repeatCntr(int(s.retransmissions));
  info.set_badSeqCntr(int(s.nacks));
  // The SLC's state number is passed unchanged as the ACP::SS7State value.
  info.set_ss7state(ACP::SS7State::Value(ss7_->state()));
  LGCP::IoctlResponse response;
  response.set_ss7LinkInfo(info);
  OnIoctlResponse(response);
}

void PstnSlot::Ss7TrunkStatus(unsigned trunk, const ACP::TrunkState& state) {
  // Compared with the 0-based index: with trunk 1 in the params, only a status for trunk 0 reaches
  // the link.
  if (!ss7_ || int(trunk) != trunk_index_) return;
  // Repeats are dropped, so the link sees only changes. last_trunk_state_ starts as unknown, so
  // the first known state passes. Any state other than normal counts as a failure.
  if (state.asInt() == last_trunk_state_.asInt()) return;
  last_trunk_state_ = state;
  ss7_->OnTrunkHardStatus(state.asInt() == ACP::TrunkState::normal);
}
