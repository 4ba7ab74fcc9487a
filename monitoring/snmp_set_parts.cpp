#include "monitoring/snmp_set_parts.h"

#include <algorithm>

#include "asn1/values/limits.h"

std::vector<MON::Command> SnmpSetParts(const MON::SnmpSetCommands& settings) {
  const auto& all = settings.get_commands();
  std::vector<MON::Command> parts;
  for (size_t first = 0; first < all.size(); first += ASN1::MaximumArraySize) {
    const size_t end = std::min(all.size(), first + size_t(ASN1::MaximumArraySize));
    MON::Command part;
    auto& list = part.get_snmp_set().get_commands();
    for (size_t i = first; i < end; ++i) list.push_back(all[i]);
    parts.push_back(std::move(part));
  }
  return parts;
}
