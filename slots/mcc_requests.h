#pragma once
// Requests of the multi-channel HDLC controller ("/dev/mcc/ctl") that give
// a slot a channel of its own, and the count of free channels.

#include <array>
#include <cstdint>

namespace Mcc {

inline constexpr uint32_t kAllocate = 0x40144D00;  // five 32-bit words
inline constexpr uint32_t kTimeslot = 0x20004D02;  // no argument; the channel's TDM channel
inline constexpr uint32_t kInfo = 0x80104D03;      // four 32-bit words filled by the driver

// Channel kinds, the first word of an allocation.
enum Kind : int32_t { kData = 0, kBri = 1, kTransparent = 2, kSs7 = 3 };

// MCC_ALLOCATE with {kind, rx packet size, 0, rx threshold, tx threshold};
// negative with errno set on failure.
int Allocate(int fd, const std::array<int32_t, 5>& words);
// MCC_TIMESLOT: the channel's TDM switch channel, negative on failure.
int Timeslot(int fd);
// MCC_INFO: free channels of kinds data, BRI and transparent; false on failure.
bool Info(int fd, std::array<int32_t, 3>& free);

}  // namespace Mcc
