#pragma once
// One endpoint of the gateway, addressed by the controller as a number from
// 0 to 1023. A slot joins the logical connection graph (one source, any
// number of receivers) and tells the controller when its streams come and
// go. Slots are made by their factory and deleted only by the slot manager.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/lgcp/LGCP.h"

class SlotFactory;

class Slot {
 public:
  Slot() = default;
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  virtual ~Slot();

  virtual int GetTrunk() { return -1; }
  virtual int GetTrunkTimeSlot() { return -1; }
  virtual void OnTrunkStatus(unsigned /*trunk*/, const ACP::TrunkState& /*state*/) {}
  // Called once, after the create command was answered with success.
  virtual void IAfterCreate() {}
  // False: the slot needs more time and calls on_release() itself.
  virtual bool IBeforeDestroy() { return true; }
  // The slot is about to be taken out of the connection graph for good (its
  // destroy; on controller loss every slot hears it before any goes) while
  // its connections still stand: a slot that talks to a far end through them
  // says goodbye now.
  virtual void IOnLeaving() {}
  virtual bool IActivate(const TERM::TermActivateParams&) { return false; }
  virtual bool IDeactivate() { return false; }
  virtual bool IUserData(const std::vector<uint8_t>&) { return false; }
  virtual bool Ioctl(const LGCP::IoctlParams&) { return false; }
  // The side with the higher priority drives a connection's hardware.
  virtual int GetConnectionPriority() { return 0; }
  virtual bool IHwConnectTransmitter(Slot& receiver);
  virtual bool IHwConnectReceiver(Slot& transmitter);
  virtual bool IHwDisconnectTransmitter(Slot& receiver);
  virtual bool IHwDisconnectReceiver(Slot& transmitter);
  // False: the slot has no output (input).
  virtual bool IOnOutputStream() { return false; }
  virtual bool IOnInputStream() { return false; }
  virtual void IOnOutputRelease() {}
  virtual void IOnInputRelease() {}
  // TDM switch channel of the output (input); -1 none.
  virtual int IGetTransmitChannel() { return -1; }
  virtual int IGetReceiveChannel() { return -1; }
  virtual const char* GetName() const = 0;
  // What the slot knows beyond the manager's view, for the operator: its
  // parameters, counters, link or session, as lines "name: value". Reads
  // only.
  virtual void IDescribe(std::ostream&) {}

  // Sent as an unsolicited signal carrying this slot's number.
  void SendSignal(const LGCP::Signal& signal);
  void OnTonecEvent(const LGCP::TonecEvent& event);
  void OnNumber(const std::string& number);
  void OnModem(const TERM::ModemProceeding& proceeding);
  void OnModem(const TERM::ModemInformation& information);
  void OnActivated();
  void OnDeactivated();
  void OnAbort(int cause);
  void OnUserData(const std::vector<uint8_t>& data);
  void OnChangeInputStream(bool active);
  void OnChangeOutputStream(bool active);
  void OnIoctlResponse(const LGCP::IoctlResponse& response);
  void OnRtpRadioEvent(const TERM::RtpRadioRequest& request);
  void OnVADEvent(const LGCP::VADEvent& event);
  void OnProtoOrvaEvent(const ORVAGW::ProtoOrvaPackets& packets);
  void OnSDEvent(const LGCP::SDEvent& event);
  void OnRtpEvent(const LGCP::RtpEvent& event);

  void LogicalConnect(Slot& source);
  void LogicalDisconnect();

  bool BeforeDestroy();
  // A slot whose IBeforeDestroy said false reports here that it may go now.
  // The slot is deleted inside: the caller must not touch it afterwards.
  void on_release();

  // "05:trunk", "123:map", "na:rtp" before numbering.
  void Put(std::ostream& out) const;
  void PutHeader(std::ostream& out) const { Put(out); out << ": "; }

  int number() const { return number_; }
  const std::vector<Slot*>& receivers() const { return receivers_; }
  Slot* source() const { return source_; }
  SlotFactory* factory() const { return factory_; }
  bool input_active() const { return input_active_; }
  bool output_active() const { return output_active_; }
  bool destroying() const { return destroying_; }
  uint32_t delayed_sequence() const { return delayed_sequence_; }

 private:
  friend class Slots;
  friend class SlotFactory;
  // Drops every receiver's feed; `message` names an inconsistent list.
  void DisconnectReceivers(const char* message);

  int32_t number_ = -1;
  std::vector<Slot*> receivers_;
  Slot* source_ = nullptr;
  SlotFactory* factory_ = nullptr;
  bool input_active_ = false;
  bool output_active_ = false;
  bool destroying_ = false;
  // The seq of the destroy command whose answer waits for the release; 0 when
  // no destroy command started it.
  uint32_t delayed_sequence_ = 0;
};

std::ostream& operator<<(std::ostream& out, const Slot& slot);
