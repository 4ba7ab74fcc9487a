#pragma once
// The requests of the DSP data device ("/dev/dsp-data"): each open file is
// one D-channel on a TDM channel of the DSP, with up to three B channels
// beside it.

#include <cstdint>

#include "core/loop/fd.h"

namespace DspDataChannel {

inline constexpr uint32_t kChannel = 0x40044211;  // no argument; the D-channel's TDM channel
inline constexpr uint32_t kAddB = 0x8008420F;     // two words: index, -1; the driver writes the channel
inline constexpr uint32_t kRemoveB = 0x80084210;  // two words: index, channel
inline constexpr int kBChannels = 3;

// DSP_DATA_CHANNEL: the D-channel's TDM switch channel; negative with errno set on failure.
int Channel(const Fd& device);
// DSP_DATA_ADD_B: the new B channel's TDM switch channel; negative with errno set on failure.
int AddB(const Fd& device, int index);
// DSP_DATA_REMOVE_B; false when the driver did not take the channel back.
bool RemoveB(const Fd& device, int index, int channel);

}  // namespace DspDataChannel
