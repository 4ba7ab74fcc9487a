/*
 * Records durations from begin()/end() pairs. The first duration sets min, max and last, and later
 * ones are folded into them.
 */
#include "core/diagnostics/measure.h"

#include "core/loop/mux_clock.h"

void Measure::begin() { start_ = Mux::microseconds(); }

void Measure::end() { end(Mux::microseconds()); }

void Measure::end(uint32_t now_us) {
  // Unsigned subtraction survives clock wrap: a start of 4294967290 and a now of 6 give 12.
  uint32_t elapsed = now_us - start_;
  if (first_) {
    first_ = false;
    min_ = max_ = last_ = elapsed;
    counter_ = 1;
    return;
  }
  ++counter_;
  if (elapsed < min_) min_ = elapsed;
  if (elapsed > max_) max_ = elapsed;
  last_ = elapsed;
}

void Measure::put(std::ostream& out) const {
  out << "min=" << min_ << " max=" << max_ << " avg=" << last_ << " counter=" << counter_;
}
