#pragma once
// A PSTN slot: a signalling link on the timeslot of the trunk slot connected
// to it. The SS7 MTP level 2 link or the ISDN data link (primary rate, or a
// basic-rate line; on the network side of one with TEI management) runs on an
// HDLC channel; layer-3 messages pass between the link and the controller as
// user data; link statistics every 3 s. A `cas` slot holds an empty stack: CAS itself is commanded
// through the E1 control service.

#include <memory>
#include <ostream>

#include "core/loop/timer.h"
#include "signalling/hdlc/hdlc.h"
#include "signalling/lapd/lapd.h"
#include "signalling/ss7/slc.h"
#include "signalling/lapd/lapd_nt.h"
#include "slots/slot.h"
#include "slots/slot_factory.h"
#include "transport/protocol.h"

class PstnSlot : public Slot, public ProtocolsFamily, public ISDN::LAPD::Notify, public HDLC::Notify {
 public:
  static constexpr unsigned kStatisticsMs = 3000;
  // Link modes: which channel mode and which connections the link needs.
  enum LinkMode { ss7_or_cas = 0, primary_rate = 1, basic_rate = 2, basic_rate_tei_network = 3 };

  // Null (logged) for a kind of link this build does not run.
  static PstnSlot* Create(const LGCP::PstnParams& params);
  ~PstnSlot() override;

  // Slot.
  void OnTrunkStatus(unsigned trunk, const ACP::TrunkState& state) override;
  bool IActivate(const TERM::TermActivateParams&) override;
  bool IDeactivate() override;
  bool IUserData(const std::vector<uint8_t>& data) override;
  bool Ioctl(const LGCP::IoctlParams& params) override;
  int GetConnectionPriority() override { return 1; }
  bool IHwConnectTransmitter(Slot& receiver) override;
  bool IHwConnectReceiver(Slot& transmitter) override;
  bool IHwDisconnectTransmitter(Slot& receiver) override;
  bool IHwDisconnectReceiver(Slot& transmitter) override;
  bool IOnOutputStream() override { return true; }
  bool IOnInputStream() override { return true; }
  const char* GetName() const override { return "pstn"; }
  void IDescribe(std::ostream& out) override;

  // The stack's reports.
  void on_activate() override;
  void on_deactivate(const Protocol_status& status) override;
  void on_message(Packet& packet) override;
  const Protocol_name& name() const override { return name_; }
  // Frames from a link that sends through the chain go to the channel.
  void transmit(Packet& frame) override;

  // ISDN::LAPD::Notify.
  void OnLAPD_FlowStatusChange(ISDN::LAPD* link) override;

  // HDLC::Notify: handed unchanged to the bottom of the stack.
  void on_hdlc_receive(Packet& frame) override;
  void on_hdlc_error(Cause::Type cause) override;
  void on_hdlc_ready() override;

  // Inspection.
  const HDLC& channel() const { return channel_; }
  LinkMode link_mode() const { return link_mode_; }
  int trunk_index() const { return trunk_index_; }
  const ISDN::LAPD* isdn_link() const { return isdn_; }
  const SS7::SLC* ss7_link() const { return ss7_; }
  const ISDN::LAPD_NT* isdn_network_link() const { return isdn_network_; }

 private:
  PstnSlot(LinkMode mode, int trunk_index);
  static PstnSlot* CreateBriNetwork(const LGCP::IsdnParams& params);
  void iactivate();
  void CloseChannel();
  void Statistics();
  void SendLinkStatistics();
  void SendHdlcStatistics();
  // The ss7 alternative (pstn_slot_ss7.cpp).
  static PstnSlot* CreateSs7(const LGCP::SS7Params& params);
  bool Ss7UserDataFits(const std::vector<uint8_t>& data) const;
  bool Ss7Ioctl(const LGCP::IoctlParams& params);
  void SendSs7Statistics();
  void Ss7TrunkStatus(unsigned trunk, const ACP::TrunkState& state);

  HDLC channel_;
  LinkMode link_mode_;
  int trunk_index_;
  ISDN::LAPD* isdn_ = nullptr;             // owned by the family
  SS7::SLC* ss7_ = nullptr;                // owned by the family
  ISDN::LAPD_NT* isdn_network_ = nullptr;  // owned by the family
  GenericHDLC::Notify* stack_bottom_ = nullptr;
  ACP::TrunkState last_trunk_state_;
  bool closing_ = false;
  Timer statistics_;
  Protocol_name_str name_{"PSTN"};
};

class PstnFactory : public SlotFactory {
 public:
  static PstnFactory* instance();

  const char* GetName() const override { return "PSTN"; }
  Slot* INewSlot(const LGCP::CreateParams& params) override;
  void Query(LGCP::Resources&) override {}
  void SelfSignal(const LGCP::Signal& signal) override;

 private:
  PstnFactory() = default;
};
