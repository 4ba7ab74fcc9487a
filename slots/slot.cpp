/*
 * Gives every slot its shared behaviour: default hardware connection through the mux, building and
 * sending unsolicited controller signals, tracking stream state, and keeping the source/receivers
 * graph. Signals go out through the slot manager, which adds the slot's number. Destruction runs
 * in two steps: BeforeDestroy, then, for a slot that needs more time, on_release.
 */
#include "slots/slot.h"

#include <algorithm>
#include <iomanip>
#include <iostream>

#include "slots/connection.h"
#include "slots/slot_factory.h"
#include "slots/slots.h"

Slot::~Slot() = default;

// MuxConnect always takes the transmitter first, so the receiver-side overload swaps the
// arguments.
bool Slot::IHwConnectTransmitter(Slot& receiver) { return MuxConnect(*this, receiver); }
bool Slot::IHwConnectReceiver(Slot& transmitter) { return MuxConnect(transmitter, *this); }
// MuxDisconnect is given the receiving slot on both sides, since each receiver has one source.
bool Slot::IHwDisconnectTransmitter(Slot& receiver) { return MuxDisconnect(receiver); }
bool Slot::IHwDisconnectReceiver(Slot&) { return MuxDisconnect(*this); }

void Slot::SendSignal(const LGCP::Signal& signal) { Slots::instance()->SendSlotSignal(*this, signal); }

namespace {

// Builds the signal around one alternative and sends it from the slot.
template <class Value>
void Emit(Slot& slot, void (LGCP::Signal::*set)(const Value&), const Value& value) {
  // A fresh signal carries exactly the one alternative set by the member pointer.
  LGCP::Signal signal;
  (signal.*set)(value);
  slot.SendSignal(signal);
}

template <class Value>
Value Of(const auto& content) {
  Value value;
  value = content;
  return value;
}

}  // namespace

void Slot::OnTonecEvent(const LGCP::TonecEvent& event) { Emit(*this, &LGCP::Signal::set_tonec, event); }
void Slot::OnNumber(const std::string& number) {
  Emit(*this, &LGCP::Signal::set_number, Of<LGCP::Signal::number::value_type>(number));
}
void Slot::OnModem(const TERM::ModemProceeding& proceeding) {
  Emit(*this, &LGCP::Signal::set_modemProceeding, proceeding);
}
void Slot::OnModem(const TERM::ModemInformation& information) {
  Emit(*this, &LGCP::Signal::set_modemInformation, information);
}
void Slot::OnActivated() { Emit(*this, &LGCP::Signal::set_activated, ASN1::Null()); }
void Slot::OnDeactivated() {
  // The deactivated signal always carries networkError as its cause.
  Emit(*this, &LGCP::Signal::set_deactivated, LGCP::DeactivateCause(LGCP::DeactivateCause::networkError));
}
void Slot::OnAbort(int cause) { Emit(*this, &LGCP::Signal::set_abort, Of<ASN1::INTEGER>(cause)); }
void Slot::OnUserData(const std::vector<uint8_t>& data) {
  Emit(*this, &LGCP::Signal::set_userData, ASN1::OCTET_STRING(data));
}
void Slot::OnIoctlResponse(const LGCP::IoctlResponse& response) { Emit(*this, &LGCP::Signal::set_ioctl, response); }
void Slot::OnRtpRadioEvent(const TERM::RtpRadioRequest& request) { Emit(*this, &LGCP::Signal::set_rtpExt, request); }
void Slot::OnVADEvent(const LGCP::VADEvent& event) { Emit(*this, &LGCP::Signal::set_vad, event); }
void Slot::OnProtoOrvaEvent(const ORVAGW::ProtoOrvaPackets& packets) {
  Emit(*this, &LGCP::Signal::set_protoOrva, packets);
}
void Slot::OnSDEvent(const LGCP::SDEvent& event) { Emit(*this, &LGCP::Signal::set_sd, event); }
void Slot::OnRtpEvent(const LGCP::RtpEvent& event) { Emit(*this, &LGCP::Signal::set_rtp, event); }

void Slot::OnChangeInputStream(bool active) {
  // Unchanged state sends nothing, so repeated reports give the controller one signal per change.
  if (input_active_ == active) return;
  LGCP::Signal signal;
  if (active) {
    signal.get_receiver().get_active() = IGetReceiveChannel();
  } else {
    // An input going inactive first drops this slot's feed from its source.
    Disconnect(*this);
    signal.get_receiver().get_inactive();
  }
  input_active_ = active;
  SendSignal(signal);
}

void Slot::OnChangeOutputStream(bool active) {
  if (output_active_ == active) return;
  LGCP::Signal signal;
  if (active) {
    signal.get_transmitter().get_active() = IGetTransmitChannel();
  } else {
    // An output going inactive cuts off every receiver before the controller hears of it.
    DisconnectReceivers("mux: internal error: expected slots not exists.");
    signal.get_transmitter().get_inactive();
  }
  output_active_ = active;
  SendSignal(signal);
}

void Slot::DisconnectReceivers(const char* message) {
  // Disconnect takes the receiver off this list; count first so that a list
  // that does not shrink cannot loop for ever.
  for (size_t n = receivers_.size(); n > 0; --n) {
    // Reached when the list ran empty before n disconnects were done, i.e. it shrank by more than
    // one at a time.
    if (receivers_.empty()) {
      std::cerr << message << std::endl;
      return;
    }
    Disconnect(*receivers_.front());
  }
}

void Slot::LogicalConnect(Slot& source) {
  source_ = &source;
  auto& list = source.receivers_;
  list.push_back(this);
  // Sorting by pointer and then unique keeps each receiver in the list once, even if it connects
  // to the same source twice.
  std::sort(list.begin(), list.end(), std::less<Slot*>());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

void Slot::LogicalDisconnect() {
  // A slot without a source does nothing here.
  if (!source_) return;
  auto& list = source_->receivers_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  source_ = nullptr;
}

bool Slot::BeforeDestroy() {
  // When IBeforeDestroy says false, the slot stays in its factory's list until on_release removes
  // it.
  if (!IBeforeDestroy()) return false;
  if (factory_)
    factory_->Remove(this);
  else
    std::cerr << "slot: internal error!!! BeforeDestroy() not connected to factory" << std::endl;
  return true;
}

void Slot::on_release() {
  // Ignored unless a destroy is under way, so an early on_release from the slot cannot delete it.
  if (!destroying_) return;
  if (factory_) factory_->Remove(this);
  Slots::instance()->on_release(this);
}

void Slot::Put(std::ostream& out) const {
  // For example, number 5 prints "05", 123 prints "123", -1 prints "na", and 2000 prints "i2000";
  // the fill is put back to blank afterwards.
  if (number_ >= 0 && number_ < Slots::kSlotCount)
    out << std::setw(2) << std::setfill('0') << number_ << std::setfill(' ');
  else if (number_ == -1)
    out << "na";
  else
    out << 'i' << number_;
  out << ':' << GetName();
}

std::ostream& operator<<(std::ostream& out, const Slot& slot) {
  slot.Put(out);
  return out;
}
