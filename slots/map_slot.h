#pragma once
// A slot that names shared bus channels: one it transmits from and one it
// receives into. Two map slots never share a bus channel index, whatever
// their directions: the newer one replaces the older.

#include <array>

#include "slots/slot.h"
#include "slots/slot_factory.h"
#include "slots/tdm_channel.h"

class MapSlot : public Slot {
 public:
  MapSlot(int transmit_channel, int receive_channel)
      : transmit_channel_(transmit_channel), receive_channel_(receive_channel) {}

  int IGetTransmitChannel() override { return transmit_channel_; }
  int IGetReceiveChannel() override { return receive_channel_; }
  bool IOnOutputStream() override { return transmit_channel_ != -1; }
  bool IOnInputStream() override { return receive_channel_ != -1; }
  void IAfterCreate() override;
  bool IBeforeDestroy() override;
  const char* GetName() const override { return "map"; }

 private:
  int transmit_channel_;
  int receive_channel_;
};

class MapFactory : public SlotFactory {
 public:
  static MapFactory* instance();

  const char* GetName() const override { return "Map"; }
  Slot* INewSlot(const LGCP::CreateParams& params) override;
  void Query(LGCP::Resources&) override {}
  void ReleaseMapSlot(MapSlot* slot);

  // The slot holding shared channel 8192 + index, either direction.
  MapSlot* at(int index) const { return table_[size_t(index)]; }

 private:
  void Claim(int channel, MapSlot* slot);

  std::array<MapSlot*, Tdm::kSharedCount> table_{};
};
