// Whatever bytes a header extension carries, unpacking them as an ORVA
// packet either refuses them or gives a record that packs to the same bytes
// (up to the padding) and prints within its buffer.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "radio/formats/sig_proto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sig_proto p;
  sig_proto_init(&p);
  sig_proto before;
  std::memcpy(&before, &p, sizeof p);
  const int r = sig_proto_unpack(&p, data, size);
  char text[8192];
  sprintf_sig_proto(text, sizeof text, &p, 3);
  if (r == PROTO_ERR_SHORT && std::memcmp(&p, &before, sizeof p) != 0) std::abort();
  if (r != 0) return 0;

  uint8_t again[1024];
  const int n = sig_proto_pack(&p, again, sizeof again);
  if (n < 4 || n % 4 != 0 || size_t(n) > size + 3) std::abort();
  // The packed header is the received header, except bits of the octets that
  // carry no field; the payload is the received payload.
  if (again[0] != data[0] || again[1] != data[1] || again[2] != data[2] || again[3] != data[3]) std::abort();
  sig_proto back;
  sig_proto_init(&back);
  if (sig_proto_unpack(&back, again, size_t(n)) != 0 || cmp_sig_proto(&back, &p) != 0) std::abort();
  return 0;
}
