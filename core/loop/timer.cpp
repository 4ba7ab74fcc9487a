/*
 * Keeps each TimerEvent linked in the multiplexer at most once, unlinking it before relinking or
 * when it is destroyed.
 */
#include "core/loop/timer.h"

#include "core/loop/multiplexer.h"
#include "core/loop/mux_clock.h"

TimerEvent::~TimerEvent() {
  if (listed_) multiplexer.reset(this);
}

void TimerEvent::schedule(uint32_t ms) {
  if (listed_) multiplexer.reset(this);
  // Unsigned addition may wrap; TimerEvent::compare orders deadlines by their signed difference.
  deadline = Mux::milliseconds() + ms;
  multiplexer.set(this);
}

void TimerEvent::reset() {
  if (listed_) multiplexer.reset(this);
}
