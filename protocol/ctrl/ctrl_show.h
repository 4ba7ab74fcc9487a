#pragma once
// "show controller": the controller connection as the control server sees
// it, with what has passed on it and the heartbeat watchdog.

namespace Inspect {
class Registry;
}

void AddControllerShowCommands(Inspect::Registry& registry);
