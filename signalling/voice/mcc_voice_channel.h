#pragma once
// The driver requests that give a voice slot its transparent MCC channel.

#include <cstdint>

#include "core/loop/fd.h"

namespace MccVoiceChannel {

inline constexpr uint32_t kAllocate = 0x40144D00;  // five 32-bit words
inline constexpr uint32_t kTimeslot = 0x20004D02;  // no argument; the channel's TDM channel

// Transparent channel of 1024-byte blocks, transmitting (player) or
// receiving (recorder).
inline constexpr int32_t kPlayerWords[5] = {2, 1024, 0, 0, 5};
inline constexpr int32_t kRecorderWords[5] = {2, 1024, 0, 5, 0};

// MCC_ALLOCATE with the five words; negative with errno set on failure.
int Allocate(const Fd& device, const int32_t (&words)[5]);
// MCC_TIMESLOT: the channel's TDM switch channel, negative on failure.
int Timeslot(const Fd& device);

}  // namespace MccVoiceChannel
