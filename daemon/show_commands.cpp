/*
 * Fills the given inspection registry with the show commands of each subsystem. It makes one call
 * per subsystem in the fixed order below and keeps no state of its own.
 */
#include "daemon/show_commands.h"

#include "core/inspect/core_show.h"
#include "core/inspect/show_registry.h"
#include "hardware/inspect/hardware_show.h"
#include "monitoring/agents_show.h"
#include "protocol/ctrl/ctrl_show.h"
#include "signalling/inspect/link_show.h"
#include "slots/slots_show.h"

void AddShowCommands(Inspect::Registry& registry) {
  Inspect::AddCoreShowCommands(registry);
  AddControllerShowCommands(registry);
  AddSlotsShowCommands(registry);
  AddHardwareShowCommands(registry);
  AddLinksShowCommands(registry);
  AddAgentsShowCommands(registry);
}
