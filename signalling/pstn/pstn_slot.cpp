/*
 * Builds PSTN slots and joins their link stack to the HDLC channel and to the controller. Create
 * picks the link from the params: none for CAS, an SS7 link, a LAPD link for ISDN, or the BRI
 * network side. That link becomes both the family's tail and stack_bottom_, which receives every
 * HDLC channel event. Connecting hardware fills the channel's trunk, timeslot and TDM fields and
 * then activates it. The link's reports turn into controller signals unless closing_ is set, which
 * happens once destruction starts. A timer sends HDLC and link statistics every kStatisticsMs.
 */
#include "signalling/pstn/pstn_slot.h"

#include <iostream>

#include "signalling/hdlc/hdlc_link_info.h"

PstnSlot* PstnSlot::Create(const LGCP::PstnParams& params) {
  // A CAS slot gets no link: stack_bottom_ stays null, so the on_hdlc_* methods drop every channel
  // event.
  if (params.is_cas()) return new PstnSlot(ss7_or_cas, 0);
  if (params.is_ss7()) return CreateSs7(params.get_ss7());
  if (!params.is_isdn()) return nullptr;
  const LGCP::IsdnParams& isdn = params.get_isdn();
  const bool bri = isdn.get_type().asInt() == LGCP::IsdnType::bri;
  const bool network = isdn.get_side().is_network();
  if (bri && network) return CreateBriNetwork(isdn);
  // The params number trunks from 1, while the slot keeps a 0-based index: trunk 2 gives index 1.
  const int trunk = int(isdn.get_trunk().getValue());
  const int log = int(isdn.get_log().getValue());
  auto* slot = new PstnSlot(bri ? basic_rate : primary_rate, trunk - 1);
  // A negative log level is passed to the link as 0, while channel_.log keeps the raw value.
  auto* link = new ISDN::LAPD(network ? ISDN::Side::network : ISDN::Side::user, unsigned(log < 0 ? 0 : log));
  link->set_channel(&slot->channel_);
  link->set_id(uint32_t(trunk));
  link->set_notify(slot);
  if (bri) link->change_to_bri();
  slot->channel_.log = log;
  slot->channel_.id = trunk;
  slot->channel_.mode = bri ? HDLC::basic_rate : HDLC::primary_rate;
  slot->isdn_ = link;
  slot->stack_bottom_ = link;
  slot->add_protocol_tail(link);
  return slot;
}

PstnSlot::PstnSlot(LinkMode mode, int trunk_index) : link_mode_(mode), trunk_index_(trunk_index) {
  last_trunk_state_ = ACP::TrunkState::unknown;
  channel_.bind(this);
  // The channel mode stays ss7 until IHwConnectReceiver sets it from link_mode_.
  channel_.mode = HDLC::ss7;
  statistics_.set(kStatisticsMs, &PstnSlot::Statistics, this);
}

PstnSlot::~PstnSlot() {
  // A link that is up says goodbye to its far end before the channel goes;
  // nothing it reports on the way reaches the controller.
  closing_ = true;
  // Only a link in multiple-frame-established or timer-recovery state is deactivated, and only
  // while the channel is still open.
  if (isdn_ && channel_.is_open()) {
    const auto state = isdn_->state();
    if (state == ISDN::LAPDState::multiple_frame_established || state == ISDN::LAPDState::timer_recovery) isdn_->local_deactivate();
  }
  channel_.unbind();
  delete isdn_;  // leaves the family
  isdn_ = nullptr;
  delete ss7_;
  ss7_ = nullptr;
  delete isdn_network_;
  isdn_network_ = nullptr;
  // With stack_bottom_ null, any channel event that still arrives is dropped by the on_hdlc_*
  // forwarders.
  stack_bottom_ = nullptr;
  CloseChannel();
}

// The channel's switch routes go with it (HDLC::deactivate).
void PstnSlot::CloseChannel() {
  if (channel_.is_open()) channel_.deactivate();
}

void PstnSlot::iactivate() {
  // An open channel is closed first, so a second activation restarts it. A failed activate is
  // reported as a deactivation unless the slot is being destroyed.
  CloseChannel();
  if (!channel_.activate()) {
    if (!closing_) OnDeactivated();
    return;
  }
  activate();
}

bool PstnSlot::IHwConnectReceiver(Slot& transmitter) {
  // Only SS7/CAS and primary-rate slots take a trunk and timeslot from the transmitter. Accepted
  // ranges are trunk 0 to 3 and timeslot 0 to 31.
  if (link_mode_ == ss7_or_cas || link_mode_ == primary_rate) {
    const int trunk = transmitter.GetTrunk();
    if (trunk < 0 || trunk > 3) {
      std::cerr << "pstn-slot: invalid trunk number: " << trunk << std::endl;
      return false;
    }
    const int timeslot = transmitter.GetTrunkTimeSlot();
    if (timeslot < 0 || timeslot > 31) {
      std::cerr << "pstn-slot: invalid timeslot: " << timeslot << std::endl;
      return false;
    }
    channel_.trunk = trunk;
    channel_.timeslot = timeslot;
  }
  channel_.tdm = transmitter.IGetTransmitChannel();
  channel_.mode = link_mode_ == ss7_or_cas ? HDLC::ss7 : link_mode_ == primary_rate ? HDLC::primary_rate : HDLC::basic_rate;
  // SS7/CAS and primary rate activate at once. Basic rate needs both directions, so it activates
  // here only if IHwConnectTransmitter has already set channel_.second to something other than -1.
  if (link_mode_ == ss7_or_cas || link_mode_ == primary_rate || channel_.second != -1) iactivate();
  return true;
}

bool PstnSlot::IHwConnectTransmitter(Slot& receiver) {
  if (link_mode_ == ss7_or_cas || link_mode_ == primary_rate) return true;
  channel_.second = receiver.IGetReceiveChannel();
  // This is the other half of the basic-rate pair: activation waits until the receiver connection
  // has set channel_.tdm.
  if (channel_.tdm != -1) iactivate();
  return true;
}

bool PstnSlot::IHwDisconnectReceiver(Slot& transmitter) {
  deactivate();
  Slot::IHwDisconnectReceiver(transmitter);
  return true;
}

bool PstnSlot::IHwDisconnectTransmitter(Slot& receiver) {
  // Only the basic-rate modes use the transmitter connection, so only they go down when it is
  // disconnected.
  if (link_mode_ == basic_rate || link_mode_ == basic_rate_tei_network) deactivate();
  Slot::IHwDisconnectTransmitter(receiver);
  return true;
}

bool PstnSlot::IActivate(const TERM::TermActivateParams&) {
  iactivate();
  return true;
}

bool PstnSlot::IDeactivate() {
  deactivate();
  return true;
}

bool PstnSlot::IUserData(const std::vector<uint8_t>& data) {
  // A too-short unit on an SS7 slot is refused with false. Data too long for the packet is logged
  // and dropped, yet still returns true.
  if (!Ss7UserDataFits(data)) return false;
  Packet packet;
  prepare_head(packet);
  prepare_tail(packet);
  if (data.size() > packet.tailroom()) {
    std::cerr << "pstn-slot: user data too long, dropped: " << data.size() << " octets" << std::endl;
    return true;
  }
  packet.put(data.data(), data.size());
  message(packet);
  return true;
}

bool PstnSlot::Ioctl(const LGCP::IoctlParams& params) {
  // ss7RqBSN and ss7Log need an SS7 link.
  return Ss7Ioctl(params);
}

void PstnSlot::on_activate() {
  if (closing_) return;
  SendLinkStatistics();
  OnActivated();
}

void PstnSlot::on_deactivate(const Protocol_status&) {
  if (closing_) return;
  SendLinkStatistics();
  // A deactivation restarts the statistics period and sends HDLC and link statistics before the
  // controller hears of it.
  statistics_.set(kStatisticsMs, &PstnSlot::Statistics, this);
  SendHdlcStatistics();
  SendLinkStatistics();
  OnDeactivated();
}

void PstnSlot::on_message(Packet& packet) {
  if (closing_) return;
  OnUserData(std::vector<uint8_t>(packet.data(), packet.data() + packet.length()));
}

void PstnSlot::OnLAPD_FlowStatusChange(ISDN::LAPD* link) {
  if (closing_) return;
  LGCP::IoctlResponse response;
  // The controller sees congested while the link's flow is busy, and normal otherwise.
  response.set_isdnLinkStatus(LGCP::IsdnLinkStatus(link->flow_status() == ISDN::LAPD::FlowStatus::busy
                                                       ? LGCP::IsdnLinkStatus::congested
                                                       : LGCP::IsdnLinkStatus::normal));
  OnIoctlResponse(response);
}

void PstnSlot::on_hdlc_receive(Packet& frame) {
  if (stack_bottom_) stack_bottom_->on_hdlc_receive(frame);
}

void PstnSlot::on_hdlc_error(Cause::Type cause) {
  if (stack_bottom_) stack_bottom_->on_hdlc_error(cause);
}

void PstnSlot::on_hdlc_ready() {
  if (stack_bottom_) stack_bottom_->on_hdlc_ready();
}

void PstnSlot::OnTrunkStatus(unsigned trunk, const ACP::TrunkState& state) {
  // Only an SS7 link follows the trunk's state.
  Ss7TrunkStatus(trunk, state);
}

void PstnSlot::Statistics() {
  // The timer is set again on each call, which keeps reports coming every kStatisticsMs (3000 ms).
  statistics_.set(kStatisticsMs, &PstnSlot::Statistics, this);
  SendHdlcStatistics();
  SendLinkStatistics();
}

void PstnSlot::SendHdlcStatistics() {
  OnIoctlResponse(HdlcLinkInfoResponse(channel_.counters()));
}

void PstnSlot::SendLinkStatistics() {
  ACP::IsdnLinkInfo info;
  // ISDN info is sent only when a LAPD link exists and GetInfo succeeds. SendSs7Statistics returns
  // on its own when there is no SS7 link.
  if (isdn_ && isdn_->GetInfo(info)) {
    LGCP::IoctlResponse response;
    response.set_isdnLinkInfo(info);
    OnIoctlResponse(response);
  }
  SendSs7Statistics();
}

PstnFactory* PstnFactory::instance() {
  static PstnFactory factory;
  return &factory;
}

Slot* PstnFactory::INewSlot(const LGCP::CreateParams& params) {
  if (!params.is_pstn()) return nullptr;
  return PstnSlot::Create(params.get_pstn());
}

void PstnFactory::SelfSignal(const LGCP::Signal& signal) {
  // A trunk status signal is passed on to the slots, each of which receives it through
  // OnTrunkStatus.
  SignalTrunkStatusToSlots(signal);
}
