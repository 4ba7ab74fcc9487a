#pragma once
// Slots that name one timeslot of an E1 trunk or of a BRI line. They own no
// hardware: other slots reach the timeslot by being connected to them.

#include <vector>

#include "slots/slot.h"
#include "slots/slot_factory.h"

class TrunkSlot : public Slot {
 public:
  explicit TrunkSlot(int channel) : channel_(channel) {}

  int GetTrunk() override { return channel_ >> 5; }
  virtual int GetTimeSlot() { return channel_ & 31; }
  int GetTrunkTimeSlot() override { return GetTimeSlot(); }
  int IGetTransmitChannel() override { return channel_; }
  int IGetReceiveChannel() override { return channel_; }
  bool IOnOutputStream() override { return true; }
  bool IOnInputStream() override { return true; }
  // A timeslot carries both streams from birth.
  void IAfterCreate() override;
  bool IBeforeDestroy() override;
  const char* GetName() const override { return "trunk"; }

 protected:
  int channel() const { return channel_; }

 private:
  int channel_;
};

class TrunkBRISlot : public virtual TrunkSlot {
 public:
  explicit TrunkBRISlot(int channel) : TrunkSlot(channel) {}

  int GetTrunk() override { return channel() >> 2; }
  int GetTimeSlot() override { return channel() & 3; }
  int GetTrunkTimeSlot() override { return GetTimeSlot(); }
  const char* GetName() const override { return "trunkBRI"; }
};

// One E1 trunk's 32 timeslots.
class TrunkFactory : public SlotFactory {
 public:
  // The four trunks' factories, built before the process entry.
  static TrunkFactory& instance(int trunk);

  TrunkFactory(int trunk, int first_channel) : TrunkFactory(trunk, first_channel, 32) {}

  const char* GetName() const override { return "Trunks"; }
  Slot* INewSlot(const LGCP::CreateParams& params) override;
  void Query(LGCP::Resources&) override {}
  virtual void ReleaseTrunkSlot(TrunkSlot* slot);

  TrunkSlot* at(int timeslot) const { return table_[size_t(timeslot)]; }

 protected:
  TrunkFactory(int trunk, int first_channel, int timeslots)
      : trunk_(trunk), first_channel_(first_channel), table_(size_t(timeslots), nullptr) {}
  // Takes the timeslot for a new slot, replacing an older one.
  Slot* Take(unsigned trunk, unsigned timeslot);
  virtual TrunkSlot* MakeSlot(int channel) { return new TrunkSlot(channel); }

 private:
  int trunk_;
  int first_channel_;
  std::vector<TrunkSlot*> table_;
};

// One BRI line's 4 timeslots.
class TrunkBRIFactory : public virtual TrunkFactory {
 public:
  static TrunkBRIFactory& instance(int line);

  TrunkBRIFactory(int line, int first_channel) : TrunkFactory(line, first_channel, 4) {}

  const char* GetName() const override { return "TrunksBRI"; }
  Slot* INewSlot(const LGCP::CreateParams& params) override;

 protected:
  TrunkSlot* MakeSlot(int channel) override { return new TrunkBRISlot(channel); }
};
