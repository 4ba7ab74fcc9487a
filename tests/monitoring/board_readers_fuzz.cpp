// Driver and file texts the monitoring reads: framer status files, the
// driver version line, configuration archive names, the temperature line.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "monitoring/board_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto framer = Monitoring::ParseFramerStatus(text);
  if (framer.negativeSlips && *framer.negativeSlips < 0) __builtin_trap();
  (void)Monitoring::DriverBuildText(text);
  if (auto version = Monitoring::ParseConfigArchiveName(text))
    if (Monitoring::ConfigVersionText(*version).size() != 25) __builtin_trap();
  (void)Monitoring::TemperatureText(text);
  return 0;
}
