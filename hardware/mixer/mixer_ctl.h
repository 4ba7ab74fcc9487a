#pragma once
// The requests of the conference mixer driver ("/dev/mixer") and the one
// door through which they go. The device is opened and closed around every
// request, so a driver that comes or goes between requests is seen at once.

#include <cstdint>

#include "slots/driver_record.h"

namespace Mixer {

// A mixer endpoint: unit, kind (0: TDM channel, the only kind used), number.
struct mix_slot {
  int32_t dev_no = 0;
  int32_t type = 0;
  int32_t number = 0;
};

inline constexpr int32_t kTdmType = 0;
inline constexpr int32_t kFullGain = 0x7FFF;

inline constexpr uint32_t MIX_RX_CLEAR = Driver::Request(Driver::Dir::write, 'M', 2, 12);
inline constexpr uint32_t MIX_RX_ADD = Driver::Request(Driver::Dir::write, 'M', 3, 28);
inline constexpr uint32_t MIX_RX_REMOVE = Driver::Request(Driver::Dir::write, 'M', 4, 28);
inline constexpr uint32_t MIX_TDM = Driver::Request(Driver::Dir::write, 'M', 6, 12);
inline constexpr uint32_t MIX_INFO = Driver::Request(Driver::Dir::write, 'M', 7, 16);
static_assert(MIX_RX_CLEAR == 0x800C4D02 && MIX_RX_ADD == 0x801C4D03 && MIX_RX_REMOVE == 0x801C4D04 &&
              MIX_TDM == 0x800C4D06 && MIX_INFO == 0x80104D07);
// The driver version on "/dev/voice": five words.
inline constexpr uint32_t VOICE_VERSION = Driver::Request(Driver::Dir::read, 'V', 10, 20);
static_assert(VOICE_VERSION == 0x4014560A);

Driver::Record<12> Pack(const mix_slot& slot);
// Destination, source, gain: the argument of MIX_RX_ADD and MIX_RX_REMOVE.
Driver::Record<28> PackRoute(const mix_slot& destination, const mix_slot& source, int32_t gain);

// What MIX_INFO answers about one unit.
struct UnitInfo {
  int32_t unit = -1;
  int32_t tdm_channels = 0;
  int32_t reserved = 0;
  int32_t mixer_inputs = 0;
};
Driver::Record<16> Pack(const UnitInfo& info);
UnitInfo UnpackInfo(const Driver::Record<16>& bytes);

// Opens "/dev/mixer" read-only, issues the request, closes the device
// keeping the request's errno; the request's result (-1 when the device
// cannot be opened).
int mixer_ctl(uint32_t request, uint8_t* argument);

}  // namespace Mixer
