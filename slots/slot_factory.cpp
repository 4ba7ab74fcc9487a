/*
 * Keeps the registry of all factories as a linked list threaded through the factories themselves,
 * and tracks the slots each factory made. NewSlot wraps a subclass's INewSlot so that every slot
 * it makes knows its factory and is listed; Remove takes it back off that list when the slot goes.
 */
#include "slots/slot_factory.h"

#include <algorithm>

#include "slots/slot.h"

constinit SlotFactory* firstFactory = nullptr;

// New factories are pushed at the head, so the newest one is offered create commands first.
SlotFactory::SlotFactory() : next_(firstFactory) { firstFactory = this; }

SlotFactory::~SlotFactory() {
  // Walks the links themselves, so unlinking the head and unlinking an inner factory take the same
  // step; a factory not found leaves the list unchanged.
  for (SlotFactory** link = &firstFactory; *link; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
}

Slot* SlotFactory::NewSlot(const LGCP::CreateParams& params) {
  Slot* slot = INewSlot(params);
  if (!slot) return nullptr;
  // A null result leaves both the slot list and the factory link untouched.
  slot->factory_ = this;
  slots_.push_back(slot);
  return slot;
}

// Removes every occurrence; a slot not in the list is a no-op.
void SlotFactory::Remove(Slot* slot) { slots_.erase(std::remove(slots_.begin(), slots_.end(), slot), slots_.end()); }

void SlotFactory::SignalTrunkStatusToSlots(const LGCP::Signal& signal) {
  if (!signal.is_trunkStatus()) return;
  const ACP::TrunkStatus& status = signal.get_trunkStatus();
  for (Slot* slot : slots_) slot->OnTrunkStatus(unsigned(status.get_trunk().getValue()), status.get_state());
}
