/*
 * Wraps the MCC control requests. Allocate packs its five words big-endian into a 20-byte record.
 * Info reads the first three of the four big-endian words the driver fills.
 */
#include "slots/mcc_requests.h"

#include "platform/byte_order.h"
#include "platform/device_io.h"

namespace Mcc {

int Allocate(int fd, const std::array<int32_t, 5>& words) {
  uint8_t record[20];
  for (size_t i = 0; i < words.size(); ++i) platform::be::put32(record + 4 * i, uint32_t(words[i]));
  return platform::devices().ioctl(fd, kAllocate, record);
}

int Timeslot(int fd) { return platform::devices().ioctl(fd, kTimeslot, uintptr_t(0)); }

bool Info(int fd, std::array<int32_t, 3>& free) {
  uint8_t record[16] = {};
  if (platform::devices().ioctl(fd, kInfo, record) < 0) return false;
  for (size_t i = 0; i < free.size(); ++i) free[i] = platform::be::get32s(record + 4 * i);
  return true;
}

}  // namespace Mcc
