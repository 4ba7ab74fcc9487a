/*
 * Packs the mixer driver's request arguments as fixed records of 32-bit words in field order,
 * unpacks the unit information answer, and sends each request through a device opened only for
 * that request.
 */
#include "hardware/mixer/mixer_ctl.h"

#include <cerrno>
#include <fcntl.h>

#include "platform/device_io.h"
#include "slots/device_names.h"

namespace Mixer {

// Three words: unit, kind and number at offsets 0, 4 and 8, twelve bytes in all.
Driver::Record<12> Pack(const mix_slot& slot) {
  Driver::Record<12> r{};
  Driver::put32<0>(r, uint32_t(slot.dev_no));
  Driver::put32<4>(r, uint32_t(slot.type));
  Driver::put32<8>(r, uint32_t(slot.number));
  return r;
}

Driver::Record<28> PackRoute(const mix_slot& destination, const mix_slot& source, int32_t gain) {
  Driver::Record<28> r{};
  Driver::put32<0>(r, uint32_t(destination.dev_no));
  Driver::put32<4>(r, uint32_t(destination.type));
  Driver::put32<8>(r, uint32_t(destination.number));
  Driver::put32<12>(r, uint32_t(source.dev_no));
  Driver::put32<16>(r, uint32_t(source.type));
  Driver::put32<20>(r, uint32_t(source.number));
  Driver::put32<24>(r, uint32_t(gain));
  return r;
}

Driver::Record<16> Pack(const UnitInfo& info) {
  Driver::Record<16> r{};
  Driver::put32<0>(r, uint32_t(info.unit));
  Driver::put32<4>(r, uint32_t(info.tdm_channels));
  Driver::put32<8>(r, uint32_t(info.reserved));
  Driver::put32<12>(r, uint32_t(info.mixer_inputs));
  return r;
}

// Reads the four words back as signed values in the same order that Pack(UnitInfo) wrote them.
UnitInfo UnpackInfo(const Driver::Record<16>& r) {
  return {Driver::get32s<0>(r), Driver::get32s<4>(r), Driver::get32s<8>(r), Driver::get32s<12>(r)};
}

int mixer_ctl(uint32_t request, uint8_t* argument) {
  const int fd = platform::devices().open(GetMixerDevName(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int result = platform::devices().ioctl(fd, request, reinterpret_cast<uintptr_t>(argument));
  // close may change errno, so errno is saved here and restored afterwards, and the caller sees
  // the request's own error.
  const int kept = errno;
  platform::devices().close(fd);
  errno = kept;
  return result;
}

}  // namespace Mixer
