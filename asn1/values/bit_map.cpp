/*
 * Copy, move, resize and bulk assignment of BitMap. They keep the rule that every byte bit past
 * the count is zero, which lets any test whole bytes. Copy and assign set the count to zero before
 * resize, so every byte up to the new size is cleared before new bits go in.
 */
#include "asn1/values/bit_map.h"

#include <algorithm>
#include <cstring>

namespace ASN1 {

BitMap::BitMap(const BitMap& other) { *this = other; }

BitMap& BitMap::operator=(const BitMap& other) {
  if (this != &other) {
    bitCount_ = 0;
    resize(other.bitCount_);
    std::memcpy(data(), other.data(), (other.bitCount_ + 7) / 8);
  }
  return *this;
}

BitMap::BitMap(BitMap&& other) noexcept { *this = std::move(other); }

BitMap& BitMap::operator=(BitMap&& other) noexcept {
  if (this != &other) {
    bitCount_ = other.bitCount_;
    heapBytes_ = other.heapBytes_;
    heap_ = std::move(other.heap_);
    // Both the inline bytes and the heap pointer are taken, since whichever is in use holds the
    // bits.
    std::memcpy(inline_, other.inline_, InlineBytes);
    other.bitCount_ = 0;
    other.heapBytes_ = 0;
  }
  return *this;
}

void BitMap::resize(unsigned bits) {
  const unsigned oldBytes = (bitCount_ + 7) / 8;
  const unsigned newBytes = (bits + 7) / 8;
  // A new heap block receives the old bytes, whether they were inline or on the heap. The
  // remaining bytes are cleared below.
  if (newBytes > byteCapacity()) {
    auto grown = std::make_unique<std::uint8_t[]>(newBytes);
    std::memcpy(grown.get(), data(), oldBytes);
    heap_ = std::move(grown);
    heapBytes_ = newBytes;
  }
  std::uint8_t* bytes = data();
  if (bits < bitCount_) {
    // Clear what falls off so that growing again yields clear bits.
    std::fill(bytes + newBytes, bytes + oldBytes, 0);
    // This masks the tail of the last kept byte. For bits 10, 0xFF00 >> 2 is 0x3FC0, which
    // truncates to 0xC0 and keeps the two top bits of byte 1.
    if (bits & 7) bytes[bits >> 3] &= std::uint8_t(0xFF00u >> (bits & 7));
  } else {
    std::fill(bytes + oldBytes, bytes + newBytes, 0);
  }
  bitCount_ = bits;
}

bool BitMap::any() const {
  const std::uint8_t* bytes = data();
  for (unsigned i = 0, n = (bitCount_ + 7) / 8; i < n; ++i)
    if (bytes[i]) return true;
  return false;
}

void BitMap::assign(const std::uint8_t* bytes, unsigned bits) {
  bitCount_ = 0;
  resize(bits);
  const unsigned n = (bits + 7) / 8;
  std::memcpy(data(), bytes, n);
  // The unused low bits of the copied last byte are cleared. For bits 12, n is 2 and the mask is
  // 0xF0.
  if (bits & 7) data()[n - 1] &= std::uint8_t(0xFF00u >> (bits & 7));
}

} // namespace ASN1
