#pragma once
// The inspection commands of the hardware services: "show trunks" (E1 and
// BRI states and counters, CAS timeslots, the bus clock) and "show rtp"
// (the RTP engine's sessions).

namespace Inspect {
class Registry;
}

void AddHardwareShowCommands(Inspect::Registry& registry);
