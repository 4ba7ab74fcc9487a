#include "asn1/values/value_pool.h"

namespace ASN1::ValuePool::detail {
#ifndef KELVAD_ASN1_NO_POOL

FreeBlock* refill(std::size_t cls) {
  // Chunks are never given back: the lists only grow to the peak number of
  // live values, which the decoder limits keep small.
  constexpr std::size_t ChunkBytes = 16384;
  const std::size_t blockBytes = (cls + 1) * Granule;
  char* chunk = static_cast<char*>(::operator new(ChunkBytes));
  FreeBlock* first = nullptr;
  for (std::size_t off = ChunkBytes / blockBytes * blockBytes; off >= blockBytes;) {
    off -= blockBytes;
    auto* b = reinterpret_cast<FreeBlock*>(chunk + off);
    b->next = first;
    first = b;
  }
  return first;
}

#endif
} // namespace ASN1::ValuePool::detail
