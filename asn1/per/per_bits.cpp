/*
 * Holds the out-of-line parts of the bit codec. ByteBuffer grows past its stack octets, and
 * BitReader reads bit fields that cross an octet boundary.
 */
#include "asn1/per/per_bits.h"

namespace ASN1 {

void ByteBuffer::grow(std::size_t needed) {
  // Doubling, unless one step needs more. From 256: a need of 300 gives 512, and 600 gives 600.
  std::size_t cap = capacity_ * 2;
  if (cap < needed) cap = needed;
  auto bigger = std::make_unique<std::uint8_t[]>(cap);
  std::memcpy(bigger.get(), data_, size_);
  heap_ = std::move(bigger);
  data_ = heap_.get();
  capacity_ = cap;
}

bool BitReader::getSpanningBits(unsigned n, std::uint32_t& v) {
  // Example: bitsLeft_ 3 and n 7 give left 4. The 16-bit window shifted right 4 and masked to 7
  // bits yields the open octet's 3 low bits followed by the next octet's 4 high bits.
  if (n <= bitsLeft_ + 8 && end_ - cur_ >= 2) { // into the next octet only: one 16-bit window
    const unsigned left = bitsLeft_ + 8 - n;    // of the next octet, fewer than 8
    v = ((std::uint32_t(cur_[0]) << 8 | cur_[1]) >> left) & ((1u << n) - 1);
    ++cur_;
    bitsLeft_ = left;
    if (left == 0) {
      bitsLeft_ = 8;
      ++cur_;
    }
    return true;
  }
  if (n > 32 || bitsAvailable() < n) return false;
  std::uint64_t r = 0;
  if (bitsLeft_ != 8 && n) { // the rest of the open octet first
    const unsigned take = n < bitsLeft_ ? n : bitsLeft_;
    bitsLeft_ -= take;
    n -= take;
    r = (*cur_ >> bitsLeft_) & ((1u << take) - 1);
    if (bitsLeft_ == 0) {
      bitsLeft_ = 8;
      ++cur_;
    }
  }
  while (n >= 8) {
    r = (r << 8) | *cur_++;
    n -= 8;
  }
  if (n) {
    bitsLeft_ = 8 - n;
    r = (r << n) | (*cur_ >> bitsLeft_);
  }
  v = std::uint32_t(r);
  return true;
}

} // namespace ASN1
