#include "platform/clock.h"

#include <ctime>

// A 32-bit time_t ends in January 2038, within the life of a gateway installed
// today; the board build defines _TIME_BITS=64 for every file.
static_assert(sizeof(time_t) == 8, "build with -D_TIME_BITS=64");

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

bool set_clock(int64_t unix_us) {
  struct timeval now {};
  if (platform::gettimeofday(&now) != 0) return false;
  const int64_t current = ToMicros(now);
  if (unix_us < current) return false;
  advance_us += unix_us - current;
  return true;
}

int64_t clock_advance_us() { return advance_us; }

}  // namespace platform
