// Whatever bytes a header extension carries, unpacking them as an R2S record
// of either direction stays inside the data and the record, and a record
// that unpacks whole packs and unpacks to the same record.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "radio/formats/r2s_proto.h"

namespace {

bool same(const r2s_proto& a, const r2s_proto& b) {
  if (a.type != b.type || a.ptt_type != b.ptt_type || a.squ != b.squ || a.ptt_id != b.ptt_id || a.pm != b.pm ||
      a.ptts != b.ptts || a.sct != b.sct || a.additionals_count != b.additionals_count)
    return false;
  for (uint32_t i = 0; i < a.additionals_count; ++i)
    if (std::memcmp(&a.additionals[i], &b.additionals[i], sizeof a.additionals[i]) != 0) return false;
  return true;
}

void check(const uint8_t* data, size_t size, bool rx) {
  r2s_proto p;
  r2s_proto_init(&p, 0);
  const int r = rx ? r2s_proto_unpack_rx(&p, data, size) : r2s_proto_unpack_tx(&p, data, size);
  if (r != 0 && r != PROTO_ERR_SHORT) std::abort();
  if (p.additionals_count > R2S_PROTO_MAX_ADDITIONALS) std::abort();
  if (r != 0) return;
  uint8_t again[1024];
  const int n = r2s_proto_pack(&p, again, sizeof again);
  if (n < 2) std::abort();
  r2s_proto back;
  r2s_proto_init(&back, 0);
  const int r2 = rx ? r2s_proto_unpack_rx(&back, again, size_t(n)) : r2s_proto_unpack_tx(&back, again, size_t(n));
  if (r2 != 0 || !same(back, p)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check(data, size, true);
  check(data, size, false);
  return 0;
}
