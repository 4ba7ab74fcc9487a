/*
 * Keeps the loop's time as 64-bit seconds plus microseconds, and converts, adds, subtracts and
 * compares such values. Every reader of the time goes through mux_gettimeofday, which returns the
 * cached time once mux_settimeofday has stored one, else the system clock. milliseconds() and
 * microseconds() truncate the total to 32 bits, so they wrap. timeval_timer pairs a stamp with a
 * period in milliseconds, for a check against a given now and an advance by one period.
 */
#include "core/loop/mux_clock.h"

#include <cstdio>
#include <ctime>

#include "platform/clock.h"

namespace Mux {
namespace {
// A zero value here counts as nothing cached, and mux_gettimeofday then falls back to the system
// clock.
timeval cached;

// Moves whole seconds between the fields until tv_usec is in [0, 1000000), e.g. {5, 1500000}
// becomes {6, 500000} and {5, -200000} becomes {4, 800000}.
void normalise(timeval& tv) {
  while (tv.tv_usec >= 1000000) {
    tv.tv_usec -= 1000000;
    ++tv.tv_sec;
  }
  while (tv.tv_usec < 0) {
    tv.tv_usec += 1000000;
    --tv.tv_sec;
  }
}

void system_time(timeval& tv) {
  struct ::timeval now;
  platform::gettimeofday(&now);
  tv.tv_sec = int64_t(now.tv_sec);
  tv.tv_usec = int32_t(now.tv_usec);
}
}  // namespace

void mux_gettimeofday(timeval& tv) {
  if (cached.tv_sec != 0 || cached.tv_usec != 0) {
    tv = cached;
    return;
  }
  system_time(tv);
}

void mux_settimeofday() { system_time(cached); }

uint32_t milliseconds() {
  timeval tv;
  mux_gettimeofday(tv);
  // The 64-bit microsecond total is divided first and only then truncated to 32 bits.
  return uint32_t((tv.tv_sec * 1000000 + tv.tv_usec) / 1000);
}

uint32_t microseconds() {
  timeval tv;
  mux_gettimeofday(tv);
  // Truncated to 32 bits, this wraps roughly every 71.6 minutes.
  return uint32_t(tv.tv_sec * 1000000 + tv.tv_usec);
}

int64_t seconds() {
  timeval tv;
  mux_gettimeofday(tv);
  return tv.tv_sec;
}

std::string timevaltostring(const timeval& tv) {
  time_t t = tv.tv_sec;
  struct tm local;
  localtime_r(&t, &local);
  char date[32];
  strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
  char out[64];
  snprintf(out, sizeof out, "%s.%06ld", date, long(tv.tv_usec));
  return out;
}

timeval make_from_msec(uint32_t ms) {
  timeval tv;
  tv.tv_sec = int64_t(ms / 1000);
  tv.tv_usec = int32_t((ms % 1000) * 1000);
  return tv;
}

timeval make_from_usec(uint32_t us) {
  timeval tv;
  tv.tv_sec = int64_t(us / 1000000);
  tv.tv_usec = int32_t(us % 1000000);
  return tv;
}

void timevaladd(timeval& a, const timeval& b) {
  a.tv_sec += b.tv_sec;
  a.tv_usec += b.tv_usec;
  normalise(a);
}

void timevalsub(timeval& a, const timeval& b) {
  a.tv_sec -= b.tv_sec;
  a.tv_usec -= b.tv_usec;
  normalise(a);
}

void timevaladd2(const timeval& a, const timeval& b, timeval& out) {
  out = a;
  timevaladd(out, b);
}

void timevalsub2(const timeval& a, const timeval& b, timeval& out) {
  out = a;
  timevalsub(out, b);
}

void timevalset(timeval& tv, uint64_t ms) {
  tv.tv_sec = int64_t(ms / 1000);
  tv.tv_usec = int32_t((ms % 1000) * 1000);
}

int timevalcompare(const timeval& a, const timeval& b) {
  if (a.tv_sec != b.tv_sec) return a.tv_sec < b.tv_sec ? -1 : 1;
  if (a.tv_usec != b.tv_usec) return a.tv_usec < b.tv_usec ? -1 : 1;
  return 0;
}

uint32_t timevaldiff(const timeval& a, const timeval& b) {
  // A later a gives 0 rather than a negative count.
  if (timevalcompare(b, a) < 0) return 0;
  // Example: a {1, 900000}, b {3, 100000} gives 2000000 - 800000 = 1200000 us, so 1200 ms.
  int64_t us = (b.tv_sec - a.tv_sec) * 1000000 + (int64_t(b.tv_usec) - a.tv_usec);
  return uint32_t(us / 1000);
}

bool timeval_timer::is_expired(const timeval& now) const {
  // A zero or negative period never expires.
  if (period <= 0) return false;
  timeval deadline = stamp;
  timevaladd(deadline, make_from_msec(uint32_t(period)));
  // Strictly later: a now exactly at stamp + period is not yet expired.
  return timevalcompare(now, deadline) > 0;
}

void timeval_timer::inc() { timevaladd(stamp, make_from_msec(uint32_t(period))); }

}  // namespace Mux
