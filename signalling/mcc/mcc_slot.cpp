#include "signalling/mcc/mcc_slot.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <poll.h>

#include "platform/device_io.h"
#include "slots/mcc_requests.h"

MccSlot::MccSlot(Fd channel) : channel_(Mcc::Timeslot(channel)) {
  event_.Bind("MccSlot::OnEvent", &MccSlot::OnEvent, this);
  event_.Schedule(std::move(channel), POLLIN);
}

void MccSlot::OnEvent(int, short revents) {
  if (revents & POLLIN) DoRead();
}

void MccSlot::DoRead() {
  uint8_t buffer[kReadSize];
  for (;;) {
    const ssize_t n = platform::devices().read(event_.fd(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // A read of nothing ends the pass too: reading again could spin forever
    // on a channel that keeps answering 0. Nothing is sent for it.
    if (n == 0) return;
    if (n < 0) {
      // Drained is the usual end; any other failure is the channel's and said.
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        const int error = errno;
        PutHeader(std::cerr);
        std::cerr << "MCC channel read fail: " << std::strerror(error) << std::endl;
      }
      return;
    }
    OnUserData(std::vector<uint8_t>(buffer, buffer + n));
  }
}

bool MccSlot::IUserData(const std::vector<uint8_t>& octets) {
  // A failed write is not reported: the channel's data is the controller's to check.
  (void)platform::devices().write(event_.fd(), octets.data(), octets.size());
  return true;
}
