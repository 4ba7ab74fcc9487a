#pragma once
// An ISDN D-channel slot the controller creates directly: the slot holds an
// HDLC resource of its own (an MCC channel, or the DSP data device for the
// ATS kind) from birth to destruction and exposes its TDM channel, so the
// controller connects it to a trunk slot like any media slot. The slot is
// the frame channel under its ISDN data link; layer-3 messages pass between
// the link and the controller as user data.

#include <ostream>

#include "core/loop/event.h"
#include "signalling/hdlc/generic_hdlc.h"
#include "signalling/lapd/lapd.h"
#include "slots/slot.h"
#include "transport/protocol.h"

class IsdnSlot : public Slot, public ProtocolsFamily, public ISDN::LAPD::Notify, public GenericHDLC {
 public:
  // Takes over `device` (a duplicate is watched, the given one closed) and
  // the link; `channel` is the resource's TDM switch channel.
  IsdnSlot(Fd device, int channel, ISDN::LAPD* link, const char* event_name);
  ~IsdnSlot() override;

  // Slot.
  bool IActivate(const TERM::TermActivateParams&) override;
  bool IDeactivate() override;
  bool IUserData(const std::vector<uint8_t>& data) override;
  bool Ioctl(const LGCP::IoctlParams&) override { return false; }
  int IGetTransmitChannel() override { return channel_; }
  int IGetReceiveChannel() override { return channel_; }
  bool IOnOutputStream() override { return true; }
  bool IOnInputStream() override { return true; }
  // The slot goes: an established link says goodbye while its route still
  // stands, so the far end does not keep it up. A disconnect alone only
  // moves the route; the link stays as it is.
  void IOnLeaving() override;
  const char* GetName() const override { return "MCC"; }
  void IDescribe(std::ostream& out) override;

  // The chain's reports.
  void on_activate() override;
  void on_deactivate(const Protocol_status& status) override;
  void on_message(Packet& packet) override;
  // The link writes into the slot's frame channel directly.
  void transmit(Packet&) override {}
  const Protocol_name& name() const override { return name_; }

  // ISDN::LAPD::Notify.
  void OnLAPD_FlowStatusChange(ISDN::LAPD*) override {}

  // GenericHDLC.
  bool hdlc_transmit(Packet& frame) override;
  bool is_open() const override { return event_.fd().valid(); }
  bool is_ready() const override { return ready_; }

  void PutHeader(std::ostream& out) const { out << "isdn-slot[" << channel_ << "]: "; }

  // Inspection.
  const ISDN::LAPD& link() const { return *link_; }
  int channel() const { return channel_; }
  const Fd& descriptor() const { return event_.fd(); }

 protected:
  // Says goodbye on an established link (if IOnLeaving has not), then
  // closes the descriptor and takes the channel off the switch; nothing the
  // link reports from then on reaches the controller.
  void Close();

 private:
  void OnEvent(int fd, short events);
  void UpdateISDN_Statistics();
  void ReleaseEstablishedLink();

  int channel_;
  Event event_;
  bool ready_ = false;
  bool closing_ = false;
  ISDN::LAPD* link_;  // owned by the family
  Protocol_name_str name_{"ISDN/HDLC"};
};
