#pragma once
// Gathers every subsystem's inspection commands into the registry that the
// inspection socket serves.

namespace Inspect {
class Registry;
}

void AddShowCommands(Inspect::Registry& registry);
