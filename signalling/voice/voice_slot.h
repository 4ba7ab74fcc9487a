#pragma once
// Voice slots move raw channel audio between a TDM channel and something
// outside the switch, through one transparent channel of the MCC: what is
// written to the channel's descriptor goes out on its TDM channel, what
// arrives on that channel can be read from the descriptor.

#include <ostream>

#include "core/loop/fd.h"
#include "slots/slot.h"

class VoiceSlot : public Slot {
 public:
  // Connect limit toward a TCP peer.
  static constexpr unsigned kConnectMs = 5000;

  // "player[1025]: "
  void PutHeader(std::ostream& out) const { out << GetName() << "[" << channel_ << "]: "; }
  int channel() const { return channel_; }
  void IDescribe(std::ostream& out) override;
  const Fd& device() const { return device_; }

 protected:
  VoiceSlot(Fd device, int channel) : device_(std::move(device)), channel_(channel) {}

  Fd device_;    // the MCC channel
  int channel_;  // its TDM switch channel; negative when the driver gave none
};

// A player: its output is the MCC channel's transmit side.
class PlaySlotGeneric : public VoiceSlot {
 public:
  int IGetTransmitChannel() override { return channel_; }
  bool IBeforeDestroy() override;
  const char* GetName() const override { return "player"; }

 protected:
  // Asks the driver again which TDM channel the MCC channel has.
  explicit PlaySlotGeneric(Fd device);
};
