#pragma once
// The inspection commands of the slot manager: "show slots" (one line per
// live slot) and "show slot N" (everything the slot knows).

#include <ostream>

class Slot;
namespace Inspect {
class Registry;
}

void AddSlotsShowCommands(Inspect::Registry& registry);
// The line of one slot in "show slots", without its newline.
void PutSlotRow(std::ostream& out, Slot& slot);
