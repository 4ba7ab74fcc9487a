// Arbitrary text read as a control or monitoring message, the way a user
// types one (the constraint checks on): the reader must refuse cleanly, and
// whatever it reads must print and read again to an equal value; when that
// value encodes and decodes, it decodes equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "asn1/per/coder_env.h"
#include "asn1/values/avn_decoder.h"
#include "protocol/lgcp/LGCP.h"
#include "protocol/mon/MON.h"

#if KELVAD_FUZZ_MON
using Message = MON::Message;
#else
using Message = LGCP::Message;
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Message value;
  ASN1::AVNError error;
  if (!ASN1::readValueNotation(text, value, &error, ASN1::AVNCheck::WithinConstraints)) {
    if (error.line == 0 || error.column == 0 || error.expected.empty()) std::abort();
    return 0;
  }
  const std::string printed = value.asValueNotation();
  Message again;
  if (!ASN1::readValueNotation(printed, again, &error, ASN1::AVNCheck::WithinConstraints)) std::abort();
  if (value.compare(again) != 0 || again.asValueNotation() != printed) std::abort();
  const ASN1::CoderEnv env(ASN1::CoderEnv::per_Aligned);
  std::vector<std::uint8_t> bytes;
  if (!env.encode(value, std::back_inserter(bytes))) return 0;
  // A list longer than the decoder takes encodes but does not come back.
  Message decoded;
  if (env.decode(bytes.begin(), bytes.end(), decoded) && decoded.compare(value) != 0) std::abort();
  return 0;
}
