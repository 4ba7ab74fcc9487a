#pragma once
// Words of the board's commands that several driver models read the same way.

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/sim/board/device_model.h"

namespace platform::sim {

// A decimal number 0..max; signs, blanks and hex are not numbers here.
inline bool parse_number(std::string_view text, long long max, long long& out) {
  if (text.empty() || text.size() > 12) return false;
  long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > max) return false;
  out = v;
  return true;
}

inline bool on_off(std::string_view word, bool& out) {
  if (word == "on") return out = true, true;
  if (word == "off") return out = false, true;
  return false;
}

// A whole word as a number of type T (from_chars rules: no sign for unsigned, no blanks).
template <class T>
bool parse_whole(std::string_view text, T& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace platform::sim
