#pragma once
// The inspection commands of the process core: "show version", "show loop"
// (what the status dump writes) and "show children".

namespace Inspect {
class Registry;
void AddCoreShowCommands(Registry& registry);
}  // namespace Inspect
