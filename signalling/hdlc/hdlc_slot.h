#pragma once
// An HDLC slot: the controller exchanges addressed frames on a TDM channel.
// Frames go out when an hdlcPackages ioctl arrives; frames that arrive with
// the slot's address go back as hdlcPackages ioctl responses, collected for
// at most 100 ms while the sender announces more. Link statistics every 3 s.

#include <cstdint>
#include <ostream>

#include "core/loop/timer.h"
#include "signalling/hdlc/clean_queue.h"
#include "signalling/hdlc/hdlc.h"
#include "slots/slot.h"
#include "slots/slot_factory.h"

class HdlcSlot : public Slot, public HDLC::Notify {
 public:
  static constexpr unsigned kStatisticsMs = 3000;
  static constexpr unsigned kFlushMs = 100;
  static constexpr size_t kQueueSize = 120;

  // Null (logged) for parameters out of range.
  static HdlcSlot* Create(const LGCP::HdlcParams& params);
  ~HdlcSlot() override;

  bool IHwConnectTransmitter(Slot& receiver) override;
  bool IHwConnectReceiver(Slot& transmitter) override;
  bool IHwDisconnectTransmitter(Slot& receiver) override;
  bool IHwDisconnectReceiver(Slot& transmitter) override;
  bool IActivate(const TERM::TermActivateParams&) override;
  bool IDeactivate() override;
  bool Ioctl(const LGCP::IoctlParams& params) override;
  bool IOnOutputStream() override { return true; }
  bool IOnInputStream() override { return true; }
  int GetConnectionPriority() override { return 1; }
  void OnTrunkStatus(unsigned, const ACP::TrunkState&) override {}
  const char* GetName() const override { return "hdlc-slot"; }
  void IDescribe(std::ostream& out) override;

  void on_hdlc_receive(Packet& frame) override;
  void on_hdlc_error(Cause::Type cause) override;
  void on_hdlc_ready() override;

  void PutHeader(std::ostream& out) const;

  // Inspection.
  const HDLC& channel() const { return channel_; }
  uint16_t address() const { return address_; }
  uint8_t send_sequence() const { return send_sequence_; }
  uint8_t receive_sequence() const { return receive_sequence_; }
  size_t queued() const { return queue_.count(); }
  bool flush_pending() const { return flush_.get() != nullptr; }
  void set_sequences(uint8_t send, uint8_t receive) { send_sequence_ = send, receive_sequence_ = receive; }

 private:
  HdlcSlot(int trunk, int log, uint16_t address);
  void iactivate();
  void flushResponce();
  void Statistics();
  void ClearPending();

  HDLC channel_;
  LGCP::IoctlResponse pending_;
  int trunk_;
  Timer statistics_;
  Timer flush_;
  CleanQueue<Packet, kQueueSize> queue_;
  uint16_t address_;
  uint8_t send_sequence_ = 0;
  uint8_t receive_sequence_ = 0;
};

class HdlcSlotFactory : public SlotFactory {
 public:
  static HdlcSlotFactory* instance();

  const char* GetName() const override { return "HdlcSlotFactory"; }
  Slot* INewSlot(const LGCP::CreateParams& params) override;
  void Query(LGCP::Resources&) override {}
  void SelfSignal(const LGCP::Signal& signal) override;

 private:
  HdlcSlotFactory() = default;
};
