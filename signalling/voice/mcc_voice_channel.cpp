/*
 * Wraps two driver requests: the allocate request gets its five words packed into a 20-byte
 * big-endian record, and the timeslot request passes no argument.
 */
#include "signalling/voice/mcc_voice_channel.h"

#include "platform/byte_order.h"
#include "platform/device_io.h"

namespace MccVoiceChannel {

int Allocate(const Fd& device, const int32_t (&words)[5]) {
  uint8_t record[20];
  for (int i = 0; i < 5; ++i) platform::be::put32(record + 4 * i, uint32_t(words[i]));
  return platform::devices().ioctl(device, kAllocate, record);
}

int Timeslot(const Fd& device) { return platform::devices().ioctl(device, kTimeslot, uintptr_t(0)); }

}  // namespace MccVoiceChannel
