#pragma once
// External equipment patched into the switch through a pair of shared-bus
// channels: the slot transmits on one and receives on the other. Its input
// exists only while the controller has it activated.

#include "slots/slot.h"
#include "slots/slot_factory.h"

class ExtSlot : public Slot {
 public:
  ExtSlot(int transmit_channel, int receive_channel)
      : transmit_channel_(transmit_channel), receive_channel_(receive_channel) {}

  void IAfterCreate() override;
  bool IBeforeDestroy() override;
  bool IActivate(const TERM::TermActivateParams& params) override;
  bool IDeactivate() override;
  bool IOnOutputStream() override { return true; }
  bool IOnInputStream() override { return input_active(); }
  int IGetTransmitChannel() override { return transmit_channel_; }
  int IGetReceiveChannel() override { return receive_channel_; }
  const char* GetName() const override { return "bri"; }

 private:
  int transmit_channel_;
  int receive_channel_;
};

class ExtFactory : public SlotFactory {
 public:
  static constexpr int kSharedBase = 8192;
  static constexpr int kSharedChannels = 2048;

  static ExtFactory* instance();

  const char* GetName() const override { return "Ext"; }
  Slot* INewSlot(const LGCP::CreateParams& params) override;
  void Query(LGCP::Resources&) override {}

 private:
  ExtFactory() = default;
};
