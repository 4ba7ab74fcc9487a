#pragma once
// The two message protocols kelvad-ctl speaks by hand: LGCP (as the
// gateway's controller) and MON (as the gateway, to an SNMP agent). Both
// carry one Message per TPKT frame in aligned PER, and both Messages hold a
// `pdu` that is a command, a response or a signal.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "asn1/values/abstract_data.h"

namespace ctl {

enum class PduKind { command, response, signal, other };

struct Dialect {
  const char* name;  // "LGCP", "MON"
  std::unique_ptr<ASN1::AbstractData> (*make)();
  PduKind (*kind)(const ASN1::AbstractData& message);
};

const Dialect& LgcpDialect();
const Dialect& MonDialect();

const char* PduKindName(PduKind kind);

// Aligned PER; false when the value does not encode.
bool EncodeMessage(const ASN1::AbstractData& message, std::vector<uint8_t>& octets);
// The value-notation text with every run of blanks and line ends made one
// blank: the form expectations are matched against.
std::string OneLine(const std::string& text);
// "0a ff 12"
std::string HexOctets(const std::vector<uint8_t>& octets);

}  // namespace ctl
