/*
 * Writes the packed encoding of a value tree through bits_, as a ConstVisitor whose do_visit
 * overloads each handle one value kind and return false to abandon the encode. Each overload reads
 * its bounds from the value's descriptor and reduces the value to a few building blocks:
 * constrained whole numbers, normally small numbers, length determinants and open types. Those
 * blocks in turn call putBit, putBits, align and putOctets. aligned_ picks the variant and decides
 * where padding is inserted. A SEQUENCE is written through four hooks (preamble bits, root fields,
 * the extension-addition map, extension fields), which agree on whether extensions go out by
 * calling anyExtensionPresent.
 */
#include "asn1/per/per_encoder.h"

#include "asn1/values/values.h"

namespace ASN1 {
namespace {

// Bounds of a constrained INTEGER: compared as signed numbers only when the
// lower bound is negative, so that 0..4294967295 holds every 32-bit pattern.
std::int64_t asBounded(std::int32_t v, std::int32_t lower) {
  // Example: v = -1 with lower bound 0 becomes 4294967295, so it fails a 0..255 range rather than
  // passing as a negative number.
  return lower < 0 ? std::int64_t(v) : std::int64_t(std::uint32_t(v));
}

// Counts the octets of v's two's-complement form: the bits of the magnitude plus one sign bit,
// rounded up. For example, 127 gives CountBits(128) = 7, plus 1 is 8, so one octet; 128 gives 9
// bits and two octets; -128 takes one octet and -129 takes two.
unsigned unconstrainedOctets(std::int32_t v) {
  // Without this case, 0 would take the negative branch, where CountBits(0) is 32 and would give 5
  // octets.
  if (v == 0) return 1;
  if (v > 0) return (CountBits(std::uint64_t(v) + 1) + 1 + 7) / 8;
  // The negation is done in 64 bits so that INT32_MIN does not overflow: 2^31 needs 31 bits, plus
  // the sign bit, which is 4 octets.
  return (CountBits(std::uint64_t(-std::int64_t(v))) + 1 + 7) / 8;
}

} // namespace

// Writes v - lower. Most ranges take a bit field of the fewest bits that hold every value. In the
// aligned variant, a range of 256 or more values takes one or two aligned octets, or a run of
// octets with a length in front. Returns false when v is out of bounds or the range spans more
// than 2^32 values. A single-value range writes nothing.
bool PEREncoder::encodeConstrainedWholeNumber(std::int64_t v, std::int64_t lower, std::int64_t upper) {
  if (v < lower || v > upper) return false;
  if (lower == upper) return true;
  const std::uint64_t range = std::uint64_t(upper - lower);
  const std::uint64_t offset = std::uint64_t(v - lower);
  if (range > 0xFFFFFFFFull) return false;
  // k bits hold range + 1 values, so 0..255 gives CountBits(256) = 8. A range of all 2^32 values
  // masks to 0, for which CountBits gives 32.
  const unsigned k = CountBits((range + 1) & 0xFFFFFFFFull);
  // range > 254 means at least 256 values; smaller ranges stay a bit field even when aligned.
  if (aligned_ && range > 254) {
    if (k > 16) {
      // Fewest octets that hold offset: 255 gives CountBits(256) = 8 bits, one octet; 256 gives 9
      // bits, two octets.
      const unsigned octets = offset == 0 ? 1 : (CountBits(offset + 1) + 7) / 8;
      // The octet count is itself a constrained number in 1..(octets of the range); a full 32-bit
      // range gives 1..4, which is two bits.
      if (!encodeConstrainedWholeNumber(octets, 1, (k + 7) / 8)) return false;
      bits_.align();
      bits_.putBits(std::uint32_t(offset), octets * 8);
    } else {
      bits_.align();
      bits_.putBits(std::uint32_t(offset), k > 8 ? 16 : 8);
    }
    return true;
  }
  bits_.putBits(std::uint32_t(offset), k);
  return true;
}

// Values 0..63 cost seven bits. A larger value costs a 1 bit, a one-octet length and then the
// minimal unsigned octets; for example, 300 goes out as length 2 followed by 0x012C.
void PEREncoder::encodeNormallySmallNumber(std::uint32_t n) {
  if (n <= 63) {
    bits_.putBits(n, 7); // a 0 bit and six bits of n
    return;
  }
  bits_.putBit(true);
  const unsigned octets = n <= 0xFF ? 1 : n <= 0xFFFF ? 2 : n <= 0xFFFFFF ? 3 : 4;
  // The count is at most 4, so encodeGeneralLength uses its one-octet form and cannot fail here.
  encodeGeneralLength(octets);
  bits_.align();
  bits_.putBits(n, octets * 8);
}

// After aligning, writes 0..127 in one octet and 128..16383 in two octets with the top bit set, so
// 200 becomes 0x80C8. Anything longer returns false.
bool PEREncoder::encodeGeneralLength(std::uint32_t len) {
  bits_.align();
  if (len <= 127) {
    bits_.putBits(len, 8);
    return true;
  }
  if (len <= 16383) { // longer lengths would need fragmentation, which is not supported
    bits_.putBits(0x8000u | len, 16);
    return true;
  }
  return false;
}

// 2147483647 as the upper bound means there is no bound. Unaligned, a bounded length is a bit
// field of len - lower. Aligned, bounds up to 65535 use the constrained whole number form and
// everything else uses the general length.
bool PEREncoder::encodeLengthDeterminant(std::uint32_t len, std::uint32_t lower, std::uint32_t upper) {
  if (len < lower || len > upper) return false;
  if (!aligned_ && upper != 2147483647u) {
    // Example: 3..10 allows 8 lengths, CountBits(8) = 3, so length 5 is written as 2 in three
    // bits.
    bits_.putBits(len - lower, CountBits(std::uint64_t(upper - lower) + 1));
    return true;
  }
  if (upper <= 65535) return encodeConstrainedWholeNumber(len, lower, upper);
  return encodeGeneralLength(len);
}

bool PEREncoder::encodeSize(std::uint32_t len, const ConstrainedInfo* info) {
  // A negative lower bound in the descriptor counts as 0.
  const std::uint32_t lower = std::uint32_t(info->lowerBound < 0 ? 0 : info->lowerBound);
  switch (info->constraintKind) {
  case Fixed:
    return encodeLengthDeterminant(len, lower, info->upperBound);
  case Extensible: {
    // A length outside the root bounds sets the extension bit and is then written without bounds.
    const bool outside = len < lower || len > info->upperBound;
    bits_.putBit(outside);
    return outside ? encodeLengthDeterminant(len, 0, 2147483647u) : encodeLengthDeterminant(len, lower, info->upperBound);
  }
  case LowerBoundOnly:
    if (len < lower) return false;
    [[fallthrough]];
  default:
    return encodeLengthDeterminant(len, 0, 2147483647u);
  }
}

void PEREncoder::encodeUnconstrainedInteger(std::int32_t v) {
  // The content is the low octets*8 bits of v's pattern; -1 in one octet is 0xFF.
  const unsigned octets = unconstrainedOctets(v);
  encodeGeneralLength(octets);
  bits_.putBits(std::uint32_t(v), octets * 8);
}

bool PEREncoder::encodeOpenType(const AbstractData& value) {
  // Open types always go in the aligned variant, as a length-prefixed octet block.
  ByteBuffer inner;
  // A separate encoder with its own buffer, so the inner encoding is complete before its length is
  // written.
  PEREncoder sub(inner, true);
  if (!value.accept(sub)) return false;
  // An empty inner encoding still goes out as one zero octet.
  if (inner.size() == 0) inner.push(0);
  if (!encodeGeneralLength(std::uint32_t(inner.size()))) return false;
  bits_.putOctets(inner.data(), inner.size());
  return true;
}

// Kinds without an overload of their own are refused.
bool PEREncoder::do_visit(const AbstractData&) { return false; }
bool PEREncoder::do_visit(const Null&) { return true; }

bool PEREncoder::do_visit(const BOOLEAN& value) {
  bits_.putBit(value.getValue());
  return true;
}

bool PEREncoder::do_visit(const INTEGER& value) {
  const ConstrainedInfo* ci = value.info();
  const std::int32_t v = value.getValue();
  switch (ci->constraintKind) {
  case Fixed:
    return encodeConstrainedWholeNumber(asBounded(v, ci->lowerBound), ci->lowerBound, upperBoundOf(ci));
  case Extensible: {
    const std::int64_t bv = asBounded(v, ci->lowerBound);
    // A value outside the root range sets the bit and is written as an unconstrained integer of
    // the signed value.
    const bool outside = bv < ci->lowerBound || bv > upperBoundOf(ci);
    bits_.putBit(outside);
    if (!outside) return encodeConstrainedWholeNumber(bv, ci->lowerBound, upperBoundOf(ci));
    encodeUnconstrainedInteger(v);
    return true;
  }
  case LowerBoundOnly:
    // The lower bound is not subtracted on this wire; a value below it
    // could not be told apart from a large one, so it is refused.
    if (asBounded(v, ci->lowerBound) < ci->lowerBound) return false;
    [[fallthrough]];
  default:
    encodeUnconstrainedInteger(v);
    return true;
  }
}

bool PEREncoder::do_visit(const ENUMERATED& value) {
  const EnumeratedInfo* ei = value.info();
  const std::int32_t v = value.asInt();
  if (!ei->extendable) return encodeConstrainedWholeNumber(v, 0, ei->maxValue);
  // Values past maxValue count as extension additions and are flagged by a leading 1 bit.
  const bool above = v > ei->maxValue;
  bits_.putBit(above);
  if (!above) return encodeConstrainedWholeNumber(v, 0, ei->maxValue);
  encodeNormallySmallNumber(std::uint32_t(v) + 1);
  return encodeConstrainedWholeNumber(v, 0, v);
}

bool PEREncoder::do_visit(const OBJECT_IDENTIFIER& value) {
  const std::vector<std::uint8_t> contents = value.contents();
  // The contents octets are preceded by their count, constrained to 0..255, so longer contents
  // fail.
  if (!encodeConstrainedWholeNumber(std::int64_t(contents.size()), 0, 255)) return false;
  bits_.putOctets(contents.data(), contents.size());
  return true;
}

bool PEREncoder::do_visit(const BIT_STRING& value) {
  const unsigned n = value.size();
  if (!encodeSize(n, value.info())) return false;
  if (n == 0) return true;
  const std::uint8_t* bytes = value.bytes().data();
  // Aligned strings over 16 bits go out as whole octets; BIT_STRING keeps the pad bits of its last
  // byte at zero.
  if (aligned_ && n > 16) {
    bits_.putOctets(bytes, (n + 7) / 8);
    return true;
  }
  // Otherwise each byte contributes its top chunk bits; 11 bits take all 8 bits of byte 0, then
  // the top 3 bits of byte 1.
  for (unsigned i = 0; i < n; i += 8) {
    const unsigned chunk = n - i < 8 ? n - i : 8;
    bits_.putBits(unsigned(bytes[i / 8]) >> (8 - chunk), chunk);
  }
  return true;
}

bool PEREncoder::do_visit(const OCTET_STRING& value) {
  const std::size_t n = value.size();
  if (n > 0xFFFFFFFFu || !encodeSize(std::uint32_t(n), value.info())) return false;
  // Up to two octets are written one at a time through putBits; longer contents go through
  // putOctets.
  if (n <= 2) {
    for (std::size_t i = 0; i < n; ++i) bits_.putBits(value[i], 8);
  } else {
    bits_.putOctets(value.data(), n);
  }
  return true;
}

bool PEREncoder::do_visit(const AbstractString& value) {
  const CharacterStringInfo* si = value.info();
  const std::size_t n = value.size();
  if (n > 0xFFFFFFFFu || !encodeSize(std::uint32_t(n), si)) return false;
  const unsigned b = aligned_ ? si->alignedBits : si->unalignedBits;
  // A string that can exceed 16 bits in total, or has no upper bound, is aligned in the aligned
  // variant. With 8 bits per character its bytes are written as they are, bypassing the
  // per-character loop.
  if (si->constraintKind == Unconstrained || std::uint64_t(b) * si->upperBound > 16) {
    if (b == 8) {
      bits_.putOctets(reinterpret_cast<const std::uint8_t*>(value.data()), n);
      return true;
    }
    if (aligned_) bits_.align();
  }
  // A character is sent as its index in the alphabet when fewer bits than the canonical width are
  // used, or when that width is under 5. Otherwise it is sent as its own code.
  const bool byPosition = b < si->canonicalBits || si->canonicalBits < 5;
  for (const char ch : value) {
    const auto code = std::uint8_t(ch);
    if (byPosition) {
      const void* hit = std::memchr(si->alphabet, ch, si->alphabetSize);
      if (!hit) return false;
      // For example, index 3 in a 4-bit field writes 0011.
      bits_.putBits(unsigned(static_cast<const char*>(hit) - si->alphabet), b);
    } else {
      if (b < 8 && code >> b) return false; // would be cut to another character
      bits_.putBits(code, b);
    }
  }
  return true;
}

bool PEREncoder::do_visit(const BMPString& value) {
  const BMPStringInfo* si = value.info();
  const std::size_t n = value.size();
  if (n > 0xFFFFFFFFu || !encodeSize(std::uint32_t(n), si)) return false;
  const unsigned b = aligned_ ? si->alignedBits : si->unalignedBits;
  if (aligned_ && (si->constraintKind == Unconstrained || std::uint64_t(b) * si->upperBound > 16)) bits_.align();
  for (const wchar_t ch : value) {
    // Each code must lie in firstChar..lastChar and is written as its offset from firstChar.
    if (ch < si->firstChar || ch > si->lastChar) return false;
    bits_.putBits(std::uint32_t(ch - si->firstChar), b);
  }
  return true;
}

bool PEREncoder::do_visit(const CHOICE& value) {
  const ChoiceInfo* ci = value.info();
  const int sel = value.selection();
  // Fails when selection is -1 or -2, is past totalCount, or has no value.
  if (sel < 0 || unsigned(sel) >= ci->totalCount || !value.alternative()) return false;
  const bool extension = unsigned(sel) >= ci->rootCount;
  if (ci->extendable) bits_.putBit(extension);
  if (extension) {
    // An extension alternative is written as its position after the root alternatives (the first
    // addition is 0) and then as an open type.
    encodeNormallySmallNumber(unsigned(sel) - ci->rootCount);
    return encodeOpenType(*value.alternative());
  }
  // A root alternative's index takes no bits when there is only one root alternative; the value
  // then follows inline.
  if (!encodeConstrainedWholeNumber(sel, 0, std::int64_t(ci->rootCount) - 1)) return false;
  return value.alternative()->accept(*this);
}

bool PEREncoder::do_visit(const OpenData& value) {
  // A decoded value is encoded again as an open type; otherwise the raw octets that were kept go
  // out unchanged.
  if (value.has_data()) return encodeOpenType(*value.get_data());
  if (!value.has_buf()) return false;
  // Raw contents go out as they came in, so that they decode to the same.
  const OCTET_STRING& raw = *value.get_buf();
  if (!encodeGeneralLength(std::uint32_t(raw.size()))) return false;
  bits_.putOctets(raw.data(), raw.size());
  return true;
}

bool PEREncoder::do_visit(const GeneralizedTime& value) {
  const std::string text = value.get();
  if (!encodeGeneralLength(std::uint32_t(text.size()))) return false;
  bits_.putOctets(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return true;
}

bool PEREncoder::do_visit(const SEQUENCE_OF_Base& value) {
  const std::size_t n = value.size();
  if (n > 0xFFFFFFFFu || !encodeSize(std::uint32_t(n), value.info())) return false;
  // Elements are written in order, and the first one that fails stops the encode.
  for (std::size_t i = 0; i < n; ++i)
    if (!value.element(i).accept(*this)) return false;
  return true;
}

namespace {
// The extension-addition map goes out with one bit per addition the type
// knows of, as X.691 has it: bits a shorter map lacks are 0, and bits past
// the known additions (kept from a newer peer's encoding) are not ours to send.
bool anyExtensionPresent(const SEQUENCE& seq) {
  // Only the first knownExtensions bits of the map count.
  for (unsigned k = 0, n = seq.info()->knownExtensions; k < n; ++k)
    if (seq.extensionMap().test(k)) return true;
  return false;
}
} // namespace

bool PEREncoder::preVisitExtensionRoots(const SEQUENCE& seq) {
  const SequenceInfo* si = seq.info();
  if (si->extendable) bits_.putBit(anyExtensionPresent(seq));
  const std::uint8_t* opt = seq.optionalMap().data();
  // One bit per OPTIONAL component, read MSB-first as in the BIT_STRING loop; 10 optionals take
  // byte 0 and the top 2 bits of byte 1.
  for (unsigned i = 0, n = si->optionalCount; i < n; i += 8) {
    const unsigned chunk = n - i < 8 ? n - i : 8;
    bits_.putBits(unsigned(opt[i / 8]) >> (8 - chunk), chunk);
  }
  return true;
}

bool PEREncoder::visitExtensionRoot(const SEQUENCE& seq, int index) {
  const AbstractData* field = seq.getField(unsigned(index));
  return field && field->accept(*this);
}

bool PEREncoder::preVisitExtensions(const SEQUENCE& seq) {
  // When no known addition is present, nothing is written, which matches a 0 extension bit. This
  // also keeps n - 1 from wrapping when knownExtensions is 0.
  if (!seq.info()->extendable || !anyExtensionPresent(seq)) return true;
  const unsigned n = seq.info()->knownExtensions;
  // The map length is sent as the count minus one (3 additions send 2), followed by one presence
  // bit each.
  encodeNormallySmallNumber(n - 1);
  for (unsigned k = 0; k < n; ++k) bits_.putBit(seq.extensionMap().test(k));
  return true;
}

bool PEREncoder::visitKnownExtension(const SEQUENCE& seq, int index) {
  const AbstractData* field = seq.getField(unsigned(index));
  // Writes only after a 1 extension bit; a null field then fails.
  if (!seq.info()->extendable || !anyExtensionPresent(seq)) return true;
  return field && encodeOpenType(*field);
}

} // namespace ASN1
