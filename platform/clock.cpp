#include "platform/clock.h"

namespace platform {
namespace {
int64_t advance_us = 0;
bool held = false;
int64_t held_real_us = 0;

int64_t ToMicros(const struct timeval& tv) { return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec; }
}  // namespace

int gettimeofday(struct timeval* tv) {
  int rc = ::gettimeofday(tv, nullptr);
  if (rc == 0 && (advance_us != 0 || held)) {
    const int64_t us = (held ? held_real_us : ToMicros(*tv)) + advance_us;
    tv->tv_sec = time_t(us / 1000000);
    tv->tv_usec = suseconds_t(us % 1000000);
  }
  return rc;
}

void hold_real_time(bool hold) {
  struct timeval now {};
  ::gettimeofday(&now, nullptr);
  held_real_us = ToMicros(now);
  held = hold;
}

bool real_time_held() { return held; }

void advance_clock(uint32_t ms) { advance_us += int64_t(ms) * 1000; }

int64_t clock_advance_us() { return advance_us; }

}  // namespace platform
