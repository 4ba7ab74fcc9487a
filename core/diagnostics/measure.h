#pragma once
// Duration statistics in microseconds, shown in the status dump.

#include <cstdint>
#include <ostream>

class Measure {
 public:
  void begin();
  void end();
  // The same with a stamp of Mux::microseconds() the caller already took:
  // back-to-back callbacks share one clock read between them.
  void begin(uint32_t now_us) { start_ = now_us; }
  void end(uint32_t now_us);
  // "min=.. max=.. avg=.. counter=..": avg is the most recent duration.
  void put(std::ostream& out) const;

  uint32_t min() const { return min_; }
  uint32_t max() const { return max_; }
  uint32_t last() const { return last_; }
  uint32_t counter() const { return counter_; }

 private:
  uint32_t min_ = 0, max_ = 0, last_ = 0;
  bool first_ = true;
  uint32_t start_ = 0;
  uint32_t counter_ = 0;
};

inline std::ostream& operator<<(std::ostream& out, const Measure& m) {
  m.put(out);
  return out;
}
