/*
 * Fills an existing value tree from PER bytes read in place through the BitReader bits_.
 * decodeValue picks each value's reader by its descriptor's kind, or through the virtual accept,
 * and every reader pulls bits from the same position. Sizes, lengths, whole numbers and choice
 * indices share the helpers decodeSize, decodeLengthDeterminant, decodeGeneralLength and
 * decodeConstrainedWholeNumber. Open types and extension additions are decoded with the reader's
 * end narrowed to their length and the aligned variant forced, and both are restored afterwards. A
 * SEQUENCE reads its preamble, then its root components in order, then its extension map and
 * additions.
 */
#include "asn1/per/per_decoder.h"

#include <string>
#include <vector>

#include "asn1/per/per_encoder.h"
#include "asn1/per/per_generated.h"
#include "asn1/values/values.h"

namespace ASN1 {

// Inline in every caller: the switch costs less than the call it saves.
[[gnu::always_inline]] inline bool PERDecoder::decodeValue(AbstractData& value) {
  // With byKind_ off, every value goes through its virtual visit, so a subclass sees each one. A
  // Null kind reads no bits at all.
  if (byKind_) {
    switch (value.info()->kind) {
    case ValueKind::Null:
      return true;
    case ValueKind::Boolean:
      return PERDecoder::do_visit(static_cast<BOOLEAN&>(value));
    case ValueKind::Integer:
      return decodeInteger(static_cast<INTEGER&>(value));
    case ValueKind::Enumerated:
      return PERDecoder::do_visit(static_cast<ENUMERATED&>(value));
    case ValueKind::OctetString:
      return PERDecoder::do_visit(static_cast<OCTET_STRING&>(value));
    case ValueKind::BitString:
      return PERDecoder::do_visit(static_cast<BIT_STRING&>(value));
    case ValueKind::String:
      return PERDecoder::do_visit(static_cast<AbstractString&>(value));
    case ValueKind::Choice:
      // The schema compiler's written decode is used only while generated_ is on.
      // useGeneratedDecoders(false) sends the value through the descriptor walk below.
      if (const PerDecodeFun written = value.info()->perDecode; written && generated_) return written(*this, value);
      return decodeChoice(static_cast<CHOICE&>(value));
    case ValueKind::Sequence:
      if (const PerDecodeFun written = value.info()->perDecode; written && generated_) return written(*this, value);
      return decodeSequence(static_cast<SEQUENCE&>(value));
    case ValueKind::SequenceOf:
      return PERDecoder::do_visit(static_cast<SEQUENCE_OF_Base&>(value));
    // Kinds not handled here fall through to the virtual visit.
    case ValueKind::Other:
      break;
    }
  }
  return value.accept(*this);
}

bool PERDecoder::decode(AbstractData& value) { return decodeValue(value); }

// Handles only what the inline path in decodeConstrainedWholeNumber leaves: a one-value range
// reads no bits, reversed bounds fail, and ranges of more than 65536 values are read here.
bool PERDecoder::decodeOtherWholeNumber(std::int64_t lower, std::int64_t upper, std::int64_t& v) {
  if (lower == upper) {
    v = lower;
    return true;
  }
  if (upper < lower) return false;
  // range is the number of values minus one. Above 2^32-1 it cannot fit the 32-bit offset and is
  // rejected.
  const std::uint64_t range = std::uint64_t(upper - lower);
  if (range > 0xFFFFFFFFull) return false;
  std::uint32_t offset = 0;
  // Ranges of up to 65536 values are read inline by decodeConstrainedWholeNumber.
  if (aligned_ && range > 65535) { // the octet count first, as a number in 1..octets of the range
    // k is the bit width of range. Example: 0..100000 gives range 100000, so k is 17 and the octet
    // count lies in 1..3. That count is read as a 2-bit offset, and then that many aligned octets
    // are read big-endian.
    const unsigned k = 64 - unsigned(__builtin_clzll(range));
    std::int64_t count = 0;
    if (!decodeConstrainedWholeNumber(1, (k + 7) / 8, count)) return false;
    const std::uint8_t* bytes = bits_.takeOctets(unsigned(count));
    if (!bytes) return false;
    for (unsigned i = 0; i < unsigned(count); ++i) offset = (offset << 8) | bytes[i];
  } else if (!bits_.getBits(64 - unsigned(__builtin_clzll(range)), offset)) {
    return false;
  }
  // Bit patterns beyond the range belong to no value of the type.
  if (offset > range) return false;
  v = lower + std::int64_t(offset);
  return true;
}

// A 0 bit is followed by a 6-bit value 0..63, so 0 000101 gives 5. A 1 bit is followed by a
// general length of 1 to 4 octets and then those octets, aligned.
bool PERDecoder::decodeNormallySmallNumber(std::uint32_t& n) {
  if (!bits_.getBit()) return bits_.getBits(6, n);
  std::uint32_t octets = 0;
  if (!decodeGeneralLength(octets) || octets == 0 || octets > 4) return false;
  bits_.align();
  return bits_.getBits(octets * 8, n);
}

// A first octet with a clear top bit is the length, 0..127. The 10 prefix carries 14 bits: 0x81
// 0x2C gives 300. takeOctets aligns first, so the length starts on an octet boundary in either
// variant.
bool PERDecoder::decodeGeneralLength(std::uint32_t& len) {
  // Whole aligned octets: taken as such, not as bit fields.
  const std::uint8_t* first = bits_.takeOctets(1);
  if (!first) return false;
  if (!(*first & 0x80)) {
    len = *first;
    return true;
  }
  if (*first & 0x40) return false; // fragmented lengths are not supported
  const std::uint8_t* second = bits_.takeOctets(1);
  if (!second) return false;
  len = (std::uint32_t(*first & 0x3F) << 8) | *second;
  return true;
}

bool PERDecoder::decodeLengthDeterminant(std::uint32_t lower, std::uint32_t upper, std::uint32_t& len) {
  // In the unaligned variant, any upper bound other than 2147483647 gives a bit-field offset from
  // lower, which must not pass upper - lower. An upper of 2147483647 takes the paths below.
  if (!aligned_ && upper != 2147483647u) {
    std::uint32_t offset = 0;
    if (!bits_.getBits(CountBits(std::uint64_t(upper - lower) + 1), offset)) return false;
    if (offset > upper - lower) return false;
    len = lower + offset;
    return true;
  }
  // Example: SIZE(1..4) reads a 2-bit offset. SIZE(4) reads no bits, since lower equals upper.
  if (upper <= 65535) {
    std::int64_t v = 0;
    if (!decodeConstrainedWholeNumber(lower, upper, v)) return false;
    len = std::uint32_t(v);
    return true;
  }
  // Larger bounds use a general length, checked against both bounds.
  return decodeGeneralLength(len) && len >= lower && len <= upper;
}

bool PERDecoder::decodeSize(const ConstrainedInfo* info, std::uint32_t& len) {
  // A size without upper bound is a general length in both variants (no
  // general length exceeds the largest size).
  switch (info->constraintKind) {
  case Fixed:
    // A negative lower bound is treated as 0 for a size.
    return decodeLengthDeterminant(std::uint32_t(info->lowerBound < 0 ? 0 : info->lowerBound), info->upperBound, len);
  case Extensible:
    // A set extension bit means the size lies outside the root. It is read as a general length and
    // is not checked against the bounds.
    if (bits_.getBit()) return decodeGeneralLength(len);
    return decodeLengthDeterminant(std::uint32_t(info->lowerBound < 0 ? 0 : info->lowerBound), info->upperBound, len);
  case LowerBoundOnly:
    return decodeGeneralLength(len) && len >= std::uint32_t(info->lowerBound < 0 ? 0 : info->lowerBound);
  default:
    return decodeGeneralLength(len);
  }
}

bool PERDecoder::decodeOpenTypeContents(AbstractData& value, std::uint32_t len) {
  bits_.align();
  const std::uint8_t* start = bits_.position();
  const std::uint8_t* outerEnd = bits_.end();
  const std::uint8_t* stop = std::size_t(outerEnd - start) < len ? outerEnd : start + len;
  // The contents are decoded on their own: in the aligned variant, and never
  // reading past their own length.
  const bool outerAligned = aligned_;
  aligned_ = true;
  bits_.setEnd(stop);
  const bool ok = decodeValue(value);
  bits_.setEnd(outerEnd);
  aligned_ = outerAligned;
  bits_.seek(stop);
  return ok;
}

bool PERDecoder::do_visit(Null&) { return true; }

bool PERDecoder::do_visit(BOOLEAN& value) { return decodeBoolean(value); }

bool PERDecoder::do_visit(INTEGER& value) { return decodeInteger(value); }

// Only Fixed, and Extensible with a clear bit, use the constrained whole number. Unconstrained,
// LowerBoundOnly and Extensible with a set bit use the length-prefixed octets.
bool PERDecoder::decodeInteger(INTEGER& value) {
  const ConstrainedInfo* ci = value.info();
  std::int64_t v = 0;
  bool unconstrainedForm = ci->constraintKind == Unconstrained || ci->constraintKind == LowerBoundOnly;
  if (ci->constraintKind == Extensible) unconstrainedForm = bits_.getBit();
  if (!unconstrainedForm) {
    if (!decodeConstrainedWholeNumber(ci->lowerBound, upperBoundOf(ci), v)) return false;
    // Only the low 32 bits of v are kept.
    value.setValue(std::int32_t(std::uint32_t(v)));
    return true;
  }
  std::uint32_t raw = 0;
  unsigned octets = 0;
  if (!decodeIntegerOctets(raw, octets)) return false;
  // A non-negative lower bound means the value was sent without a sign.
  if (ci->constraintKind == LowerBoundOnly && ci->lowerBound >= 0) {
    // Example: lower bound 0 and raw 0x80000000 fail, because the value kept is a signed 32-bit
    // number.
    if ((raw >> 31) || std::int64_t(raw) < ci->lowerBound) return false; // too wide for the value kept, or below
    value.setValue(std::int32_t(raw));
    return true;
  }
  // Two's complement over the octets sent. One octet 0xFF gives -1 and 0x7F gives 127, while two
  // octets 0xFF80 give -128.
  const std::int32_t result = signExtended(raw, octets);
  if (ci->constraintKind == LowerBoundOnly && result < ci->lowerBound) return false;
  value.setValue(result);
  return true;
}

bool PERDecoder::do_visit(ENUMERATED& value) {
  const EnumeratedInfo* ei = value.info();
  // The extension bit is read only when the type is extendable.
  if (ei->extendable && bits_.getBit()) return decodeEnumeratedExtension(value, ei->maxValue);
  return decodeEnumeratedRoot(value, ei->maxValue);
}

bool PERDecoder::decodeEnumeratedExtension(ENUMERATED& value, int maxValue) {
  std::uint32_t n = 0;
  if (!decodeNormallySmallNumber(n)) return false;
  // An index of 0 is decoded as a root value. Otherwise a second number in 0..n-1 becomes the
  // value; n of 1 gives 0 with no further bits.
  if (n == 0) return decodeEnumeratedRoot(value, maxValue);
  std::int64_t v = 0;
  if (!decodeConstrainedWholeNumber(0, std::int64_t(n) - 1, v) || v > 2147483647) return false;
  value.setValue(std::int32_t(v));
  return true;
}

bool PERDecoder::do_visit(OBJECT_IDENTIFIER& value) {
  std::int64_t len = 0;
  // 0..255 is 8 bits in the unaligned variant and one whole octet in the aligned one. The contents
  // follow aligned, and setContents decides whether they are acceptable.
  if (!decodeConstrainedWholeNumber(0, 255, len)) return false;
  const std::uint8_t* contents = bits_.takeOctets(std::size_t(len));
  return contents && value.setContents(contents, std::size_t(len));
}

bool PERDecoder::do_visit(OCTET_STRING& value) {
  std::uint32_t n = 0;
  // The size is checked against MaximumStringSize before anything is allocated.
  if (!decodeSize(value.info(), n) || n > MaximumStringSize) return false;
  // Sizes up to 2 are read as 8-bit fields straight after the length, without aligning. Longer
  // contents are taken as aligned octets in place.
  if (n <= 2) {
    std::uint32_t b[2] = {0, 0};
    for (std::uint32_t i = 0; i < n; ++i)
      if (!bits_.getBits(8, b[i])) return false;
    value.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) value[i] = std::uint8_t(b[i]);
    return true;
  }
  const std::uint8_t* bytes = bits_.takeOctets(n);
  if (!bytes) return false;
  value.assign(bytes, bytes + n);
  return true;
}

bool PERDecoder::do_visit(BIT_STRING& value) {
  std::uint32_t n = 0;
  if (!decodeSize(value.info(), n) || n > MaximumStringSize) return false;
  if (n == 0) {
    value.resize(0);
    return true;
  }
  // Example: 20 bits in the aligned variant take 3 aligned octets, and the last 4 bits are
  // padding.
  if (aligned_ && n > 16) {
    const std::uint8_t* bytes = bits_.takeOctets((n + 7) / 8);
    if (!bytes) return false;
    value.assign(bytes, n);
    return true;
  }
  // The whole string is checked against the input before the buffer is allocated.
  if (bits_.bitsAvailable() < n) return false;
  std::vector<std::uint8_t> bytes((n + 7) / 8);
  for (std::uint32_t i = 0; i < n; i += 8) {
    const unsigned chunk = n - i < 8 ? n - i : 8;
    std::uint32_t v = 0;
    if (!bits_.getBits(chunk, v)) return false;
    // Each chunk is left-justified in its octet. For n 11 the second chunk is 3 bits, stored
    // shifted left by 5.
    bytes[i / 8] = std::uint8_t(v << (8 - chunk));
  }
  value.assign(bytes.data(), n);
  return true;
}

bool PERDecoder::do_visit(AbstractString& value) {
  const CharacterStringInfo* si = value.info();
  std::uint32_t n = 0;
  if (!decodeSize(si, n) || n > MaximumStringSize) return false;
  // The descriptor gives the character width for each variant.
  const unsigned b = aligned_ ? si->alignedBits : si->unalignedBits;
  // An unconstrained string, or one whose longest form exceeds 16 bits, starts on an octet
  // boundary in the aligned variant. With 8-bit characters, the octets are copied as they are,
  // with no alphabet lookup.
  if (si->constraintKind == Unconstrained || std::uint64_t(b) * si->upperBound > 16) {
    if (b == 8) {
      const std::uint8_t* bytes = bits_.takeOctets(n);
      if (!bytes) return false;
      value.assign(reinterpret_cast<const char*>(bytes), n);
      return true;
    }
    if (aligned_) bits_.align();
  }
  if (bits_.bitsAvailable() < std::uint64_t(n) * b) return false;
  // When the width is narrower than the canonical one, or the canonical width is under 5, codes
  // are positions in the alphabet: code 3 gives alphabet[3], and codes from alphabetSize up fail.
  // Otherwise the code is the character itself.
  const bool byPosition = b < si->canonicalBits || si->canonicalBits < 5;
  value.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint32_t code = 0;
    if (!bits_.getBits(b, code)) return false;
    if (byPosition) {
      if (code >= si->alphabetSize) return false;
      value[i] = si->alphabet[code];
    } else {
      value[i] = char(code);
    }
  }
  return true;
}

bool PERDecoder::do_visit(BMPString& value) {
  const BMPStringInfo* si = value.info();
  std::uint32_t n = 0;
  if (!decodeSize(si, n) || n > MaximumStringSize) return false;
  const unsigned b = aligned_ ? si->alignedBits : si->unalignedBits;
  if (aligned_ && (si->constraintKind == Unconstrained || std::uint64_t(b) * si->upperBound > 16)) bits_.align();
  if (bits_.bitsAvailable() < std::uint64_t(n) * b) return false;
  value.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint32_t code = 0;
    if (!bits_.getBits(b, code)) return false;
    // Codes are offsets from firstChar: with firstChar 0x20, code 1 gives 0x21. The result must
    // not pass lastChar.
    const std::uint64_t ch = std::uint64_t(code) + std::uint64_t(si->firstChar);
    if (ch > std::uint64_t(si->lastChar)) return false;
    value[i] = wchar_t(ch);
  }
  return true;
}

bool PERDecoder::do_visit(CHOICE& value) { return decodeChoice(value); }

bool PERDecoder::decodeChoice(CHOICE& value) {
  const ChoiceInfo* ci = value.info();
  const unsigned roots = ci->rootCount;
  bool extension = false;
  if (ci->extendable) {
    // An extendable CHOICE needs at least its extension bit, so empty input fails rather than
    // reading a 0.
    if (bits_.atEnd()) return false;
    extension = bits_.getBit();
  }
  std::uint32_t index = 0;
  std::uint32_t len = 0;
  if (extension) {
    std::uint32_t n = 0;
    if (!decodeNormallySmallNumber(n) || !decodeGeneralLength(len)) return false;
    // Example: 3 roots and 5 alternatives in total. n 1 gives index 4, and n 2 would give 5 and
    // fails.
    if (std::uint64_t(n) + roots >= ci->totalCount) return false; // an alternative this module does not know
    index = n + roots;
  } else if (roots >= 2 && roots <= 65536) { // the common case, read inline
    if (!decodeSmallOffset(roots - 1, index)) return false;
  } else if (roots > 65536) {
    std::int64_t v = 0;
    if (!decodeConstrainedWholeNumber(0, std::int64_t(roots) - 1, v)) return false;
    index = std::uint32_t(v);
  } else if (roots == 0) {
    return false;
  }
  if (extension) return decodeChoiceExtension(value, index, len);
  // One root alternative: the index takes no bits, and the CHOICE may
  // legitimately sit at the very end of the input.
  if (int(index) != value.selection() || !value.alternative()) {
    // One call that makes the alternative, rather than select's two.
    const AbstractInfo* alt = ci->selectionInfos[index];
    if (!alt) return value.select(int(index)); // marks the selection unknown
    value.setSelection(int(index), alt->create(alt));
  }
  return decodeValue(*value.alternative());
}

bool PERDecoder::decodeChoiceExtension(CHOICE& value, std::uint32_t index, std::uint32_t len) {
  if (int(index) != value.selection() || !value.alternative()) {
    const AbstractInfo* alt = value.info()->selectionInfos[index];
    if (!alt) return value.select(int(index));
    value.setSelection(int(index), alt->create(alt));
  }
  // The alternative is read from its open type, so its own decode cannot pass len octets.
  return decodeOpenTypeContents(*value.alternative(), len);
}

bool PERDecoder::do_visit(SEQUENCE_OF_Base& value) {
  std::uint32_t n = 0;
  // The count is checked against MaximumArraySize before resize allocates the elements.
  if (!decodeSize(value.info(), n) || n > MaximumArraySize) return false;
  value.resize(n);
  for (std::uint32_t i = 0; i < n; ++i)
    if (!decodeValue(value.element(i))) {
      value.erase(i, n);
      return false;
    }
  return true;
}

bool PERDecoder::do_visit(OpenData& value) {
  std::uint32_t len = 0;
  if (!decodeGeneralLength(len)) return false;
  const std::uint8_t* bytes = bits_.takeOctets(len);
  if (!bytes) return false;
  // The contents are kept as raw octets and handed to value. do_revisit decodes them later into
  // the value's data.
  auto* raw = new OCTET_STRING();
  raw->assign(bytes, bytes + len);
  value.grab(raw);
  return true;
}

bool PERDecoder::do_revisit(OpenData& value) {
  if (!value.has_buf() || !value.has_data()) return false;
  const OCTET_STRING& raw = *value.get_buf();
  // The kept octets are decoded in the aligned variant, with env_ passed on. env_ is null when
  // CoderEnv's caller kept keepNoReference true.
  PERDecoder inner(raw.data(), raw.data() + raw.size(), true, env_);
  return value.get_data()->accept(inner);
}

bool PERDecoder::do_visit(TypeConstrainedOpenData& value) {
  std::uint32_t len = 0;
  if (!decodeGeneralLength(len)) return false;
  const AbstractInfo* ti = value.info()->typeInfo;
  // The inner value is created from the descriptor's type and decoded in place through the open
  // type.
  AbstractData* inner = ti->create(ti);
  value.grab(inner);
  return decodeOpenTypeContents(*inner, len);
}

bool PERDecoder::do_visit(GeneralizedTime& value) {
  std::uint32_t len = 0;
  if (!decodeGeneralLength(len)) return false;
  const std::uint8_t* bytes = bits_.takeOctets(len);
  // The length counts octets of time text, and value.set decides whether they are acceptable.
  return bytes && value.set(std::string(reinterpret_cast<const char*>(bytes), len));
}

bool PERDecoder::decodeSequence(SEQUENCE& seq) {
  // The components are filled here, without a hook call per component.
  std::uint32_t present = 0;
  const VisitSeqResult preamble = decodeSequencePreamble(seq, seq.info()->extendable, seq.info()->optionalCount, present);
  if (preamble == FAIL) return false;
  const SequenceInfo* si = seq.info();
  const int* ids = si->fieldIds;
  // More than 32 optional components do not fit in present, so the SEQUENCE's own optional map is
  // tested instead.
  const bool wideMap = si->optionalCount > 32;
  for (unsigned i = 0, n = si->rootCount; i < n; ++i) {
    // fieldIds gives each root component's optional bit, negative for mandatory components.
    const int bit = ids[i];
    // present keeps optional bit 0 in bit 31. For bit 2 and present 0x20000000, the left shift
    // gives 0x80000000 and the right shift by 31 gives 1.
    if (bit >= 0 && !(wideMap ? seq.optionalMap().test(unsigned(bit)) : (present << bit) >> 31)) continue;
    // Mandatory components exist from construction: no call to make one.
    AbstractData* field = seq.getField(i);
    if (!decodeValue(field ? *field : seq.fieldOrCreate(i))) return false;
  }
  // Extension additions are read only when the preamble reported an extension.
  return preamble == NO_EXTENSION || decodeSequenceExtensions(seq);
}

bool PERDecoder::decodeSequenceExtensions(SEQUENCE& seq) {
  const SequenceInfo* si = seq.info();
  if (PERDecoder::preVisitExtensions(seq) != CONTINUE) return false;
  // The known additions take optional bits from optionalCount on and field indices from rootCount
  // on.
  for (unsigned k = 0; k < si->knownExtensions; ++k)
    if (PERDecoder::visitKnownExtension(seq, int(si->rootCount + k), int(si->optionalCount + k)) != CONTINUE)
      return false;
  return PERDecoder::visitUnknownExtensions(seq);
}

Visitor::VisitSeqResult PERDecoder::preVisitExtensionRoots(SEQUENCE& seq) {
  // The decoder decodes the whole SEQUENCE here and returns STOP, so the walk does not visit the
  // components again.
  return decodeSequence(seq) ? STOP : FAIL;
}

Visitor::VisitSeqResult PERDecoder::decodeSequencePreamble(SEQUENCE& seq) {
  std::uint32_t present = 0;
  return decodeSequencePreamble(seq, seq.info()->extendable, seq.info()->optionalCount, present);
}

Visitor::VisitSeqResult PERDecoder::visitExtensionRoot(SEQUENCE& seq, int index, int optionalBit) {
  // Used when a subclass walks the components: an absent optional component is skipped and reads
  // nothing.
  if (optionalBit >= 0 && !seq.optionalMap().test(unsigned(optionalBit))) return CONTINUE;
  return decodeValue(seq.fieldOrCreate(unsigned(index))) ? CONTINUE : FAIL;
}

Visitor::VisitSeqResult PERDecoder::preVisitExtensions(SEQUENCE& seq) {
  std::uint32_t n = 0;
  if (!decodeNormallySmallNumber(n) || n >= MaximumArraySize) return FAIL;
  // The count is sent minus one: n 2 means 3 presence bits.
  const unsigned size = n + 1;
  // The bits are checked against the input before the map is resized.
  if (bits_.bitsAvailable() < size) return FAIL;
  BitMap& map = seq.extensionMap();
  map.resize(size);
  for (unsigned k = 0; k < size; ++k) {
    if (bits_.getBit())
      map.set(k);
    else
      map.clear(k);
  }
  return CONTINUE;
}

Visitor::VisitSeqResult PERDecoder::visitKnownExtension(SEQUENCE& seq, int index, int optionalBit) {
  if (!seq.hasOptionalField(unsigned(optionalBit))) return CONTINUE;
  std::uint32_t len = 0;
  if (!decodeGeneralLength(len)) return FAIL;
  return decodeOpenTypeContents(seq.fieldOrCreate(unsigned(index)), len) ? CONTINUE : FAIL;
}

bool PERDecoder::visitUnknownExtensions(SEQUENCE& seq) {
  const BitMap& map = seq.extensionMap();
  // Each present addition beyond the known ones is skipped by its length, and its contents are
  // dropped.
  for (unsigned k = seq.info()->knownExtensions; k < map.size(); ++k) {
    if (!map.test(k)) continue;
    std::uint32_t len = 0;
    if (!decodeGeneralLength(len) || !bits_.takeOctets(len)) return false;
  }
  return true;
}

} // namespace ASN1
