#pragma once
// "show agents": the links to the local SNMP agents.

namespace Inspect {
class Registry;
}

void AddAgentsShowCommands(Inspect::Registry& registry);
