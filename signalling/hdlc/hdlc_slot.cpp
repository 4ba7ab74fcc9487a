/*
 * Runs a slot over one HDLC channel. Packages from hdlcPackages ioctls are framed with address and
 * sequence, queued, and written while the channel is ready. Received frames with the slot's
 * address collect in pending_ and go back as one ioctl response when a frame without the more flag
 * arrives or the flush timer fires. Connecting to a peer gives the channel its TDM channel and
 * activates it, and disconnecting deactivates it.
 */
#include "signalling/hdlc/hdlc_slot.h"

#include <iostream>

#include "core/diagnostics/trace_ctl.h"
#include "signalling/hdlc/hdlc_link_info.h"
#include "signalling/hdlc/hdlc_slot_frame.h"

HdlcSlot* HdlcSlot::Create(const LGCP::HdlcParams& params) {
  const int address = params.get_address().getValue();
  // The address is narrowed to 16 bits, so 70000 is refused here rather than wrapping to 4464.
  if (address < 0 || address > 0xFFFF) {
    std::cerr << "hdlc-slot: address out of range (0..65535): " << address << std::endl;
    return nullptr;
  }
  return new HdlcSlot(params.get_trunk().getValue(), params.get_log().getValue(), uint16_t(address));
}

// trunk_ is stored zero-based, while the channel's id keeps the trunk as given.
HdlcSlot::HdlcSlot(int trunk, int log, uint16_t address) : trunk_(trunk - 1), address_(address) {
  channel_.bind(this);
  channel_.id = trunk;
  channel_.log = log;
  statistics_.set(kStatisticsMs, &HdlcSlot::Statistics, this);
  ClearPending();
  if (traces.hdlc) {
    PutHeader(std::clog);
    std::clog << "trunk=" << trunk_ << ", address=" << address_ << std::endl;
  }
}

HdlcSlot::~HdlcSlot() {
  // Unbinding first keeps the channel from calling back into a slot being destroyed.
  channel_.unbind();
  channel_.deactivate();
}

void HdlcSlot::PutHeader(std::ostream& out) const { out << "HdlcSlot[" << trunk_ << "/*]" << ": "; }

void HdlcSlot::ClearPending() {
  pending_.set_hdlcPackages(LGCP::IoctlResponse::hdlcPackages::value_type());
}

void HdlcSlot::iactivate() {
  // HDLC::activate deactivates first, so activating again rebuilds the channel; a failure is
  // passed on through OnDeactivated.
  if (!channel_.activate()) OnDeactivated();
}

bool HdlcSlot::IHwConnectTransmitter(Slot& receiver) {
  channel_.tdm = receiver.IGetReceiveChannel();
  channel_.mode = HDLC::primary_rate;
  // A peer without a channel (-1) leaves the channel inactive.
  if (channel_.tdm != -1) iactivate();
  return true;
}

bool HdlcSlot::IHwConnectReceiver(Slot& transmitter) {
  channel_.tdm = transmitter.IGetTransmitChannel();
  channel_.mode = HDLC::primary_rate;
  if (channel_.tdm != -1) iactivate();
  return true;
}

bool HdlcSlot::IHwDisconnectTransmitter(Slot& receiver) {
  Slot::IHwDisconnectTransmitter(receiver);
  channel_.deactivate();
  return true;
}

bool HdlcSlot::IHwDisconnectReceiver(Slot& transmitter) {
  Slot::IHwDisconnectReceiver(transmitter);
  channel_.deactivate();
  return true;
}

bool HdlcSlot::IActivate(const TERM::TermActivateParams&) {
  iactivate();
  return true;
}

bool HdlcSlot::IDeactivate() {
  // Deactivation sends a last statistics report, which also re-arms the timer.
  Statistics();
  return true;
}

bool HdlcSlot::Ioctl(const LGCP::IoctlParams& params) {
  if (!params.is_hdlcPackages()) return false;
  for (const LGCP::HdlcPackage& package : params.get_hdlcPackages()) {
    const auto& body = package.get_body();
    const uint8_t sequence = HdlcSlotFrame::sequence_byte(send_sequence_, receive_sequence_);
    ++send_sequence_;
    // The channel takes frames of at most the size it was allocated with;
    // a longer one would stay first in the queue for ever.
    if (body.size() + HdlcSlotFrame::kHeaderSize > size_t(HDLC::kAllocateWords[0])) {
      PutHeader(std::cerr);
      std::cerr << "package too long, dropped: " << body.size() << " octets" << std::endl;
      continue;
    }
    Packet frame = HdlcSlotFrame::build(address_, sequence, body);
    if (traces.hdlc) {
      PutHeader(std::clog);
      std::clog << "enqueue package: " << frame.text() << std::endl;
    }
    queue_.put(frame);
  }
  // Sends at once only when the channel is ready; otherwise on_hdlc_ready drains the queue when
  // the channel can take frames again.
  if (!queue_.empty() && channel_.is_ready()) on_hdlc_ready();
  return true;
}

void HdlcSlot::on_hdlc_ready() {
  Packet frame;
  // A frame is removed only after the channel accepts it, so a refused frame stays first and is
  // retried on the next ready call.
  while (queue_.preview(&frame)) {
    if (!channel_.hdlc_transmit(frame)) break;
    queue_.get(nullptr);
    if (traces.hdlc) {
      PutHeader(std::clog);
      std::clog << "on_hdlc_ready " << frame.text() << std::endl;
    }
  }
}

void HdlcSlot::on_hdlc_receive(Packet& frame) {
  if (traces.hdlc) {
    PutHeader(std::clog);
    std::clog << "on_hdlc_receive " << frame.text() << std::endl;
  }
  const auto parsed = HdlcSlotFrame::parse({frame.data(), frame.length()});
  if (!parsed) {
    // Too short for address and sequence: nothing in it is a package.
    PutHeader(std::cerr);
    std::cerr << "short frame dropped: " << frame.text() << std::endl;
  } else if (parsed->address == address_) {
    // The peer's send sequence sits in the top three bits, so byte 0x25 gives 1, which later
    // sequence bytes echo back.
    receive_sequence_ = uint8_t(parsed->sequence >> 5);
    LGCP::HdlcPackage package;
    package.get_body().assign(parsed->body.begin(), parsed->body.end());
    pending_.get_hdlcPackages().push_back(package);
  }
  // The more flag counts even on frames for other addresses. The first such frame sets the flush
  // timer, so collection lasts at most kFlushMs from it. A frame without the flag cancels the
  // timer and flushes now.
  if (parsed && parsed->more) {
    if (!flush_.get()) flush_.set(kFlushMs, &HdlcSlot::flushResponce, this);
    return;
  }
  flush_.reset();
  flushResponce();
}

void HdlcSlot::flushResponce() {
  const size_t count = pending_.get_hdlcPackages().size();
  if (traces.hdlc) {
    PutHeader(std::clog);
    std::clog << "flushResponce: " << count << std::endl;
  }
  if (count > 0) OnIoctlResponse(pending_);
  ClearPending();
}

void HdlcSlot::on_hdlc_error(Cause::Type) {
  PutHeader(std::clog);
  std::clog << "on_hdlc_error" << std::endl;
}

void HdlcSlot::Statistics() {
  statistics_.set(kStatisticsMs, &HdlcSlot::Statistics, this);
  OnIoctlResponse(HdlcLinkInfoResponse(channel_.counters()));
}

HdlcSlotFactory* HdlcSlotFactory::instance() {
  static HdlcSlotFactory factory;
  return &factory;
}

Slot* HdlcSlotFactory::INewSlot(const LGCP::CreateParams& params) {
  if (!params.is_hdlcParams()) return nullptr;
  return HdlcSlot::Create(params.get_hdlcParams());
}

void HdlcSlotFactory::SelfSignal(const LGCP::Signal& signal) {
  SignalTrunkStatusToSlots(signal);
}
