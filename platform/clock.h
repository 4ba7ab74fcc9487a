#pragma once
// The wall clock every daemon timer derives from. On the real board this is
// gettimeofday() and nothing else; the simulated board can move it forward so
// that long timers (heartbeat, link and monitoring timers) run in milliseconds.

#include <cstdint>
#include <sys/time.h>

namespace platform {

// gettimeofday() plus whatever the clock has been advanced by.
int gettimeofday(struct timeval* tv);

// Moves the daemon's clock forward by the given milliseconds (never back).
void advance_clock(uint32_t ms);

// Moves the daemon's clock forward to the given date, in microseconds since
// 1970-01-01 UTC, at once (a test of far dates, such as those after January
// 2038). False, and the clock left alone, when the clock is past it already.
// Timers armed before the jump see it as any other step of the clock.
bool set_clock(int64_t unix_us);

// Total advance so far, in microseconds.
int64_t clock_advance_us();

// While held, real time stops flowing into the clock and only advance_clock()
// moves it, so that timers fire exactly where a test puts them however
// slowly it runs. Releasing lets real time flow again (the clock jumps
// forward, never back).
void hold_real_time(bool held);
bool real_time_held();

}  // namespace platform
