#pragma once
// Seeds for the daemon's own random numbers (the reference of a TEI
// request, for one), drawn from the kernel's entropy pool: two gateways
// started at the same moment, or the same gateway started again, draw
// different numbers.

#include <cstdint>

namespace platform {

// 64 bits from getrandom(2); should the kernel not offer it, the clocks,
// the process id and an address mixed together.
uint64_t random_seed();

}  // namespace platform
