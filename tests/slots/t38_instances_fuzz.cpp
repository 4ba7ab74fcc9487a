// libFuzzer target: any first line the T.38 relay may print for its
// resource count. The count is never negative and takes no more than the
// leading digits.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "slots/t38/t38_soft.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const int count = T38SoftFactory::ParseInstances(line);
  if (count < 0) std::abort();
  // Digits glued to the end of a line without any change nothing.
  if (!line.empty() && (line.back() < '0' || line.back() > '9') && T38SoftFactory::ParseInstances(std::string(line) + "x") != count)
    std::abort();
  return 0;
}
