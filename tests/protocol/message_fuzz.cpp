// Arbitrary bytes decoded as a whole control or monitoring message, the
// way they arrive from the peer: the decoder must fail cleanly, the printer
// must cope with whatever it accepted, and an accepted value that encodes
// again must decode to an equal value. The written decodes and the
// descriptor walk must agree on every input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "asn1/per/coder_env.h"
#include "tests/asn1/decode_both_ways.h"
#include "protocol/lgcp/LGCP.h"
#include "protocol/mon/MON.h"

#if KELVAD_FUZZ_MON
using Message = MON::Message;
#else
using Message = LGCP::Message;
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ASN1::CoderEnv env(KELVAD_FUZZ_RULE);
  Message value;
  const asn1_test::BothWays both = asn1_test::decodeBothWays(KELVAD_FUZZ_RULE, data, size, value);
  if (!both.agree) std::abort();
  if (!both.written) return 0;
  (void)value.asValueNotation();
  std::vector<std::uint8_t> bytes;
  // A decoded value may still be unencodable (an out-of-range value the
  // sender had no right to send); when it encodes, it must come back equal.
  if (!env.encode(value, std::back_inserter(bytes))) return 0;
  Message again;
  if (!env.decode(bytes.begin(), bytes.end(), again) || value.compare(again) != 0) std::abort();
  std::vector<std::uint8_t> twice;
  if (!env.encode(again, std::back_inserter(twice)) || twice != bytes) std::abort();
  return 0;
}
