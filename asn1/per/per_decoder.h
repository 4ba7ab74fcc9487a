#pragma once
// Packed encoding rules (X.691), aligned or unaligned variant, as a Visitor
// that fills an existing value from a byte range read in place. Every
// count and length is checked against the input and the runtime's limits
// before anything is allocated for it.
#include <cstdint>

#include "asn1/per/per_bits.h"
#include "asn1/values/visitors.h"

namespace ASN1 {

class CoderEnv;
struct ConstrainedInfo;

class PERDecoder : public Visitor {
public:
  PERDecoder(const std::uint8_t* first, const std::uint8_t* last, bool aligned, const CoderEnv* env = nullptr)
      : bits_(first, last), aligned_(aligned), env_(env) {}

  // Decodes one value of value's type into value.
  bool decode(AbstractData& value);
  // Bits of the input not read yet (after a decode: what follows the value).
  std::size_t bitsLeft() const { return bits_.bitsAvailable(); }

  bool do_visit(Null& value) override;
  bool do_visit(BOOLEAN& value) override;
  bool do_visit(INTEGER& value) override;
  bool do_visit(ENUMERATED& value) override;
  bool do_visit(OBJECT_IDENTIFIER& value) override;
  bool do_visit(OCTET_STRING& value) override;
  bool do_visit(BIT_STRING& value) override;
  bool do_visit(AbstractString& value) override;
  bool do_visit(BMPString& value) override;
  bool do_visit(CHOICE& value) override;
  bool do_visit(SEQUENCE_OF_Base& value) override;
  bool do_visit(OpenData& value) override;
  bool do_revisit(OpenData& value) override;
  bool do_visit(TypeConstrainedOpenData& value) override;
  bool do_visit(GeneralizedTime& value) override;
  VisitSeqResult preVisitExtensionRoots(SEQUENCE& seq) override;
  VisitSeqResult visitExtensionRoot(SEQUENCE& seq, int index, int optionalBit) override;
  VisitSeqResult preVisitExtensions(SEQUENCE& seq) override;
  VisitSeqResult visitKnownExtension(SEQUENCE& seq, int index, int optionalBit) override;
  bool visitUnknownExtensions(SEQUENCE& seq) override;

  // Ranges that make a plain bit field (every range in the unaligned
  // variant, fewer than 255 values in the aligned one) or one or two whole
  // octets are read inline: choice indices, enumerations and small numbers
  // are nearly all of them.
  [[gnu::always_inline]] bool decodeConstrainedWholeNumber(std::int64_t lower, std::int64_t upper, std::int64_t& v) {
    if (upper > lower && std::uint64_t(upper - lower) <= 65535) {
      std::uint32_t offset = 0;
      if (!decodeSmallOffset(std::uint32_t(upper - lower), offset)) return false;
      v = lower + std::int64_t(offset);
      return true;
    }
    return decodeOtherWholeNumber(lower, upper, v);
  }
  // The offset of a number in a range of 2 to 65536 values, 0..range:
  // a bit field, or in the aligned variant above 255 values one or two whole
  // octets. Bit patterns beyond the range belong to no value of the type.
  [[gnu::always_inline]] bool decodeSmallOffset(std::uint32_t range, std::uint32_t& offset) {
    if (range <= 254 || !aligned_) {
      if (!bits_.getBits(32 - unsigned(__builtin_clz(range)), offset)) return false;
    } else {
      const std::uint8_t* bytes = bits_.takeOctets(range > 255 ? 2 : 1);
      if (!bytes) return false;
      offset = range > 255 ? std::uint32_t(bytes[0]) << 8 | bytes[1] : bytes[0];
    }
    return offset <= range;
  }
  bool decodeNormallySmallNumber(std::uint32_t& n);
  bool decodeLengthDeterminant(std::uint32_t lower, std::uint32_t upper, std::uint32_t& len);
  bool decodeGeneralLength(std::uint32_t& len);

  // Off: every type through the walk over its descriptor, even where the
  // schema compiler wrote a decode for it (to check one against the other).
  void useGeneratedDecoders(bool on) { generated_ = on; }

  // The steps of the decodes the schema compiler writes (per_generated.h).
  // The extension bit and the optional map into seq, whose descriptor says
  // `extendable` and `optionalCount` (constants in a written decode);
  // `present` receives the optional bits MSB first (bit 31 is optional bit 0)
  // when there are at most 32 of them. CONTINUE when extension additions follow.
  inline VisitSeqResult decodeSequencePreamble(SEQUENCE& seq, bool extendable, unsigned optionalCount,
                                               std::uint32_t& present);
  // The extension additions of a SEQUENCE whose preamble said CONTINUE.
  bool decodeSequenceExtensions(SEQUENCE& seq);
  // A CHOICE's extension bit and index: the index in `index`, and for an
  // extension alternative its open type's length in `len`.
  enum class ChoiceIndex { Fail, Root, Extension };
  template <bool Extendable, unsigned Roots, unsigned Total>
  ChoiceIndex decodeChoiceIndex(std::uint32_t& index, std::uint32_t& len);
  // An extension alternative: made, then filled from its open type.
  bool decodeChoiceExtension(CHOICE& value, std::uint32_t index, std::uint32_t len);
  bool decodeInteger(INTEGER& value);
  inline bool decodeBoolean(BOOLEAN& value);
  bool decodeBit() { return bits_.getBit(); }
  // An INTEGER's unconstrained form: a length octet, then 1 to 4 octets.
  inline bool decodeIntegerOctets(std::uint32_t& raw, unsigned& octets);
  static std::int32_t signExtended(std::uint32_t raw, unsigned octets) {
    const unsigned unused = 32 - 8 * octets; // from the top octet sent
    return std::int32_t(raw << unused) >> unused;
  }
  // An ENUMERATED after its extension bit: a root index, or (bit set) the
  // extension form.
  inline bool decodeEnumeratedRoot(ENUMERATED& value, int maxValue);
  bool decodeEnumeratedExtension(ENUMERATED& value, int maxValue);

protected:
  // Off in a subclass that follows components through the visits and hooks:
  // with it on, the decoder fills components by their descriptor's kind and
  // calls no virtual visit for the built-in kinds it knows.
  bool byKind_ = true;

  // The SEQUENCE preamble alone (extension bit, optional map); the
  // components then follow through the SEQUENCE's walk, one hook each. The
  // decoder's own preVisitExtensionRoots decodes the whole SEQUENCE at once.
  VisitSeqResult decodeSequencePreamble(SEQUENCE& seq);

private:
  // One value, by its descriptor's kind where byKind_ allows, else through
  // its virtual visit.
  bool decodeValue(AbstractData& value);
  bool decodeChoice(CHOICE& value);
  // Preamble and every component of a SEQUENCE.
  bool decodeSequence(SEQUENCE& seq);
  bool decodeOtherWholeNumber(std::int64_t lower, std::int64_t upper, std::int64_t& v);
  bool decodeSize(const ConstrainedInfo* info, std::uint32_t& len);
  // Decodes value from the open type's contents [position, position + len),
  // then moves past them.
  bool decodeOpenTypeContents(AbstractData& value, std::uint32_t len);

  BitReader bits_;
  bool aligned_;
  bool generated_ = true;
  const CoderEnv* env_;
};

} // namespace ASN1
