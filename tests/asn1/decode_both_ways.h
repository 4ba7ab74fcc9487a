#pragma once
// Decodes the same octets with the decodes the schema compiler wrote and with
// the decoder's walk over the descriptors. The two must agree on whether the
// input is a value and, when it is, on the value.
#include <cstddef>
#include <cstdint>

#include "asn1/per/coder_env.h"
#include "asn1/per/per_decoder.h"

namespace asn1_test {

struct BothWays {
  bool written = false; // what the written decodes said
  bool walked = false;  // what the walk said
  bool agree = false;   // same verdict, and the same value when both accepted
};

// `value` receives the written decodes' result.
template <class T>
BothWays decodeBothWays(int rule, const std::uint8_t* data, std::size_t size, T& value) {
  const bool aligned = rule == ASN1::CoderEnv::per_Aligned;
  BothWays r;
  ASN1::PERDecoder written(data, data + size, aligned);
  r.written = written.decode(value);
  T reference;
  ASN1::PERDecoder walk(data, data + size, aligned);
  walk.useGeneratedDecoders(false);
  r.walked = walk.decode(reference);
  r.agree = r.written == r.walked && (!r.written || value.compare(reference) == 0);
  return r;
}

} // namespace asn1_test
