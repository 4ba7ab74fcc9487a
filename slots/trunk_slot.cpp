/*
 * Implements trunk and BRI timeslot slots with a fixed set of factories, one per E1 trunk and one
 * per BRI line. Each factory keeps a table from timeslot to the slot that holds it. INewSlot
 * checks the parameter kind, and Take replaces any older holder of the timeslot and records the
 * new slot. IBeforeDestroy clears the entry again through ReleaseTrunkSlot.
 */
#include "slots/trunk_slot.h"

#include <iostream>

#include "slots/slots.h"
#include "slots/tdm_channel.h"

void TrunkSlot::IAfterCreate() {
  OnChangeOutputStream(true);
  OnChangeInputStream(true);
}

bool TrunkSlot::IBeforeDestroy() {
  if (auto* owner = dynamic_cast<TrunkFactory*>(factory())) owner->ReleaseTrunkSlot(this);
  return true;
}

namespace {

// Each factory starts at channel TrunkChannel(trunk, 0), and Take adds the timeslot to that first
// channel.
TrunkFactory trunks[Tdm::kTrunks] = {
    {0, Tdm::TrunkChannel(0, 0)}, {1, Tdm::TrunkChannel(1, 0)}, {2, Tdm::TrunkChannel(2, 0)},
    {3, Tdm::TrunkChannel(3, 0)}};

TrunkBRIFactory lines[Tdm::kBriLines] = {
    {0, Tdm::BriChannel(0, 0)}, {1, Tdm::BriChannel(1, 0)}, {2, Tdm::BriChannel(2, 0)},
    {3, Tdm::BriChannel(3, 0)}, {4, Tdm::BriChannel(4, 0)}, {5, Tdm::BriChannel(5, 0)},
    {6, Tdm::BriChannel(6, 0)}, {7, Tdm::BriChannel(7, 0)}};

}  // namespace

// The index is not checked here; callers keep trunk below Tdm::kTrunks and line below
// Tdm::kBriLines.
TrunkFactory& TrunkFactory::instance(int trunk) { return trunks[trunk]; }
TrunkBRIFactory& TrunkBRIFactory::instance(int line) { return lines[line]; }

Slot* TrunkFactory::INewSlot(const LGCP::CreateParams& params) {
  if (!params.is_trunk()) return nullptr;
  const LGCP::TrunkParams& trunk = params.get_trunk();
  return Take(trunk.get_trunk().getValue(), trunk.get_timeslot().getValue());
}

Slot* TrunkBRIFactory::INewSlot(const LGCP::CreateParams& params) {
  if (!params.is_trunk_bri()) return nullptr;
  const LGCP::TrunkParams& line = params.get_trunk_bri();
  return Take(line.get_trunk().getValue(), line.get_timeslot().getValue());
}

Slot* TrunkFactory::Take(unsigned trunk, unsigned timeslot) {
  // A trunk number other than this factory's, or a timeslot past the table (32 on a trunk, 4 on a
  // BRI line), gets null.
  if (trunk != unsigned(trunk_) || timeslot >= table_.size()) return nullptr;
  if (TrunkSlot* old = table_[timeslot]) {
    std::cerr << "trunk-slot: two slots require the same timeslot, remove old." << std::endl
              << " old slot " << *old << std::endl;
    // The older holder is destroyed so that one timeslot never keeps two slots.
    Slots::instance()->Destroy(old);
  }
  TrunkSlot* slot = MakeSlot(first_channel_ + int(timeslot));
  table_[timeslot] = slot;
  return slot;
}

void TrunkFactory::ReleaseTrunkSlot(TrunkSlot* slot) {
  const auto timeslot = size_t(slot->GetTimeSlot());
  // The entry is cleared only while it still points at this slot, so releasing a slot that was
  // already replaced leaves the newer holder in place.
  if (timeslot < table_.size() && table_[timeslot] == slot) table_[timeslot] = nullptr;
}
