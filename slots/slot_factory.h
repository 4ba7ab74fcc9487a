#pragma once
// The base of every slot factory. Factories form one registry, newest
// first: a create command is offered to them in that order, and the first
// that makes a slot wins.

#include <vector>

#include "protocol/lgcp/LGCP.h"

class Slot;

class SlotFactory {
 public:
  SlotFactory();  // pushes the factory at the head of the registry
  SlotFactory(const SlotFactory&) = delete;
  SlotFactory& operator=(const SlotFactory&) = delete;
  virtual ~SlotFactory();  // leaves the registry

  virtual const char* GetName() const = 0;
  // Null when the parameters are not of this factory's kind or the slot
  // could not be made.
  virtual Slot* INewSlot(const LGCP::CreateParams& params) = 0;
  // Writes this factory's share of the resources report.
  virtual void Query(LGCP::Resources& resources) = 0;
  virtual void SelfSignal(const LGCP::Signal&) {}

  Slot* NewSlot(const LGCP::CreateParams& params);
  void Remove(Slot* slot);
  // Passes a trunkStatus signal to every slot of this factory as
  // OnTrunkStatus; other signals are not for slots.
  void SignalTrunkStatusToSlots(const LGCP::Signal& signal);

  const std::vector<Slot*>& slots() const { return slots_; }
  SlotFactory* next() const { return next_; }

 private:
  std::vector<Slot*> slots_;
  SlotFactory* next_ = nullptr;
};

// Head of the registry: the most recently constructed factory.
extern constinit SlotFactory* firstFactory;
