// libFuzzer target: any bytes as the value of an address or allow-list key.
// What parses must print back to text that parses to the same entries.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/config/inet4_prefix.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  INet4::Host host;
  INet4::ParseConfigValue(text, host);
  if (std::optional<INet4::PrefixList> list = INet4::PrefixList::Parse(text)) {
    if (list->empty()) std::abort();
    std::optional<INet4::PrefixList> again = INet4::PrefixList::Parse(list->Text());
    if (!again || again->Text() != list->Text()) std::abort();
    for (const INet4::Prefix& prefix : list->prefixes())
      if (!list->Contains(prefix.network)) std::abort();
  }
  return 0;
}
