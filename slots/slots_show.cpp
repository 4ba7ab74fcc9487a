/*
 * Renders the slot manager's state as text for the inspection registry. ShowSlots prints a count,
 * a header and one row per live slot through PutSlotRow. ShowSlot prints every common field of one
 * slot, then the slot's own IDescribe output. Both handlers take the words after the command as
 * args and write either their report or a one-line complaint to out, returning false with the
 * complaint. The small helpers turn absent values into "-" so that an empty column still shows
 * something.
 */
#include "slots/slots_show.h"

#include <cstdlib>
#include <iomanip>
#include <sstream>

#include "core/inspect/show_registry.h"
#include "slots/slot.h"
#include "slots/slot_factory.h"
#include "slots/slots.h"

namespace {

// Negative channel numbers print as "-". For example, -1 gives "-" and 7 gives "7".
std::string Channel(int channel) { return channel < 0 ? "-" : std::to_string(channel); }

// Joins the receivers' slot numbers with commas, so receivers 4 and 9 give "4,9". A slot with no
// receivers gives "-".
std::string Receivers(const Slot& slot) {
  if (slot.receivers().empty()) return "-";
  std::string text;
  // text is empty only before the first number, so every number but the first gets a leading
  // comma.
  for (const Slot* r : slot.receivers()) text += (text.empty() ? "" : ",") + std::to_string(r->number());
  return text;
}

// Gives "out", "in", "out in", or "-" when neither stream is active.
std::string Streams(const Slot& slot) {
  std::string text;
  if (slot.output_active()) text += "out";
  if (slot.input_active()) text += text.empty() ? "in" : " in";
  return text.empty() ? "-" : text;
}

// Handler of "show slots". It takes no arguments and names the first one given when there are any.
bool ShowSlots(const std::vector<std::string>& args, std::ostream& out) {
  if (!args.empty()) {
    out << "unexpected \"" << args[0] << "\"";
    return false;
  }
  const auto& live = Slots::instance()->live();
  // The header's widths and alignment switches mirror those in PutSlotRow, so a column width
  // changed in one place must be changed in both.
  out << "slots: " << live.size() << '\n';
  out << std::setw(4) << "slot" << "  " << std::left << std::setw(10) << "kind" << "  " << std::setw(10) << "state"
      << "  " << std::setw(6) << "source" << "  " << std::setw(12) << "receivers" << std::right << std::setw(6) << "tx"
      << ' ' << std::setw(6) << "rx" << "  " << "streams" << '\n';
  for (Slot* slot : live) {
    // PutSlotRow writes no newline, so the loop adds one after each row.
    PutSlotRow(out, *slot);
    out << '\n';
  }
  return true;
}

// Handler of "show slot N". It needs exactly one argument, a decimal slot number from 0 to
// kSlotCount - 1.
bool ShowSlot(const std::vector<std::string>& args, std::ostream& out) {
  if (args.size() != 1) {
    out << (args.empty() ? "a slot number is needed" : "one slot number only");
    return false;
  }
  char* end = nullptr;
  const long number = std::strtol(args[0].c_str(), &end, 10);
  // strtol leaves end on the first unparsed character, so a non-zero *end rejects trailing text
  // such as "3x". The empty argument is refused separately because strtol would read it as 0 with
  // end already at the terminator.
  if (args[0].empty() || *end || number < 0 || number >= Slots::kSlotCount) {
    out << "no slot number: \"" << args[0] << "\" (0 to " << Slots::kSlotCount - 1 << ")";
    return false;
  }
  // A number in range may still name no slot, and a null from at() is reported as a free slot.
  Slot* slot = Slots::instance()->at(int(number));
  if (!slot) {
    out << "slot " << number << " is free";
    return false;
  }
  out << "slot: " << slot->number() << '\n'
      << "kind: " << slot->GetName() << '\n'
      << "factory: " << (slot->factory() ? slot->factory()->GetName() : "-") << '\n'
      << "state: " << (slot->destroying() ? "destroying" : "live") << '\n'
      << "source: " << (slot->source() ? std::to_string(slot->source()->number()) : "-") << '\n'
      << "receivers: " << Receivers(*slot) << '\n'
      << "transmit channel: " << Channel(slot->IGetTransmitChannel()) << '\n'
      << "receive channel: " << Channel(slot->IGetReceiveChannel()) << '\n'
      << "output stream: " << (slot->output_active() ? "announced" : "-") << '\n'
      << "input stream: " << (slot->input_active() ? "announced" : "-") << '\n';
  // Only slots with a trunk number of 0 or more get the trunk line.
  if (slot->GetTrunk() >= 0) out << "trunk: " << slot->GetTrunk() << " timeslot " << slot->GetTrunkTimeSlot() << '\n';
  // The slot appends its kind-specific details after the common fields.
  slot->IDescribe(out);
  return true;
}

}  // namespace

// Uses the same columns, widths and alignment as the header in ShowSlots. The number is
// right-aligned in 4, kind, state, source and receivers are left-aligned, and the two channels are
// right-aligned in 6.
void PutSlotRow(std::ostream& out, Slot& slot) {
  out << std::setw(4) << slot.number() << "  " << std::left << std::setw(10) << slot.GetName() << "  "
      << std::setw(10) << (slot.destroying() ? "destroying" : "live") << "  " << std::setw(6)
      << (slot.source() ? std::to_string(slot.source()->number()) : "-") << "  " << std::setw(12) << Receivers(slot)
      << std::right << std::setw(6) << Channel(slot.IGetTransmitChannel()) << ' ' << std::setw(6)
      << Channel(slot.IGetReceiveChannel()) << "  " << Streams(slot);
}

// The second argument is empty for "show slots" and "N" for "show slot", matching the argument
// counts each handler accepts.
void AddSlotsShowCommands(Inspect::Registry& registry) {
  registry.Add("show slots", "", "every live slot: kind, state, connections, switch channels, streams", ShowSlots);
  registry.Add("show slot", "N", "everything slot N knows: parameters, counters, its link or session", ShowSlot);
}
