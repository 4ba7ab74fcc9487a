#pragma once
// Channels of the echo buses, addressed by bus and channel. The buses are
// looked for once, when the factory is built; a slot is made only on a bus
// found present.

#include <array>

#include "slots/slot.h"
#include "slots/slot_factory.h"

class EchoSlot : public Slot {
 public:
  explicit EchoSlot(unsigned channel) : channel_(channel) {}

  void IAfterCreate() override;
  bool IBeforeDestroy() override { return true; }
  bool IOnOutputStream() override { return true; }
  bool IOnInputStream() override { return true; }
  int IGetTransmitChannel() override { return int(channel_); }
  int IGetReceiveChannel() override { return int(channel_); }
  const char* GetName() const override { return "echo"; }

 private:
  unsigned channel_;
};

class EchoFactory : public SlotFactory {
 public:
  static constexpr unsigned kBuses = 16;
  static constexpr unsigned kChannelsPerBus = 32;

  static EchoFactory* instance();

  const char* GetName() const override { return "Echo"; }
  Slot* INewSlot(const LGCP::CreateParams& params) override;
  void Query(LGCP::Resources& resources) override;

 private:
  EchoFactory();
  // No bus can be detected on this board: all are marked absent.
  void Scan();

  std::array<bool, kBuses> present_{};
};
