/*
 * Wraps the DSP data device's requests. AddB and RemoveB each send an eight-byte record of two
 * big-endian words, index then channel. For AddB the driver writes the granted channel into the
 * second word; Channel's answer is the request's return value.
 */
#include "signalling/isdn/dsp_data_channel.h"

#include <cerrno>

#include "platform/byte_order.h"
#include "platform/device_io.h"

namespace DspDataChannel {

int Channel(const Fd& device) { return platform::devices().ioctl(device, kChannel, uintptr_t(0)); }

int AddB(const Fd& device, int index) {
  uint8_t record[8];
  platform::be::put32(record, uint32_t(index));
  // This is preset to -1, so a driver that succeeds without writing a channel is caught by the
  // check below.
  platform::be::put32(record + 4, uint32_t(-1));
  if (platform::devices().ioctl(device, kAddB, record) < 0) return -1;
  const int32_t channel = platform::be::get32s(record + 4);
  // A driver that says yes but names no channel gave nothing usable.
  if (channel < 0) {
    errno = EIO;
    return -1;
  }
  return channel;
}

bool RemoveB(const Fd& device, int index, int channel) {
  uint8_t record[8];
  platform::be::put32(record, uint32_t(index));
  platform::be::put32(record + 4, uint32_t(channel));
  return platform::devices().ioctl(device, kRemoveB, record) >= 0;
}

}  // namespace DspDataChannel
