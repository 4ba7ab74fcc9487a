#pragma once
// What the PER decodes written by the schema compiler are made of. A written
// decode of a SEQUENCE or CHOICE knows its components' classes, so it fills
// each one by a direct call chosen here at compile time, where the decoder's
// walk looks the kind up in the component's descriptor. The two must give
// the same result for every input; the fuzz targets compare them.
#include <cstdint>
#include <type_traits>

#include "asn1/per/per_decoder.h"
#include "asn1/values/values.h"

namespace ASN1 {

[[gnu::always_inline]] inline Visitor::VisitSeqResult
PERDecoder::decodeSequencePreamble(SEQUENCE& seq, bool extendable, unsigned optionalCount, std::uint32_t& present) {
  bool extension = false;
  if (extendable) {
    if (bits_.atEnd()) return FAIL;
    extension = bits_.getBit();
  }
  if (const unsigned n = optionalCount) {
    BitMap& map = seq.optionalMap();
    if (n <= 8) { // nearly every SEQUENCE: one bit field
      std::uint32_t v = 0;
      if (!bits_.getBits(n, v)) return FAIL;
      if (map.size() != n) map.resize(n);
      map.data()[0] = std::uint8_t(v << (8 - n));
      present = v << (32 - n);
    } else {
      if (bits_.bitsAvailable() < n) return FAIL;
      if (map.size() != n) map.resize(n);
      std::uint8_t* bytes = map.data();
      for (unsigned i = 0; i < n; i += 8) {
        const unsigned chunk = n - i < 8 ? n - i : 8;
        std::uint32_t v = 0;
        bits_.getBits(chunk, v);
        bytes[i / 8] = std::uint8_t(v << (8 - chunk));
        if (i < 32) present |= std::uint32_t(bytes[i / 8]) << (24 - i);
      }
    }
  }
  if (!extension && seq.extensionMap().size()) seq.extensionMap().resize(0);
  return extension ? CONTINUE : NO_EXTENSION;
}

[[gnu::always_inline]] inline bool PERDecoder::decodeBoolean(BOOLEAN& value) {
  if (bits_.atEnd()) return false;
  value.setValue(bits_.getBit());
  return true;
}

[[gnu::always_inline]] inline bool PERDecoder::decodeIntegerOctets(std::uint32_t& raw, unsigned& octets) {
  // A longer length than 4, including every two-octet length, fails.
  const std::uint8_t* length = bits_.takeOctets(1);
  if (!length) return false;
  octets = *length;
  if (octets - 1 > 3) return false; // 0 or more than 4
  const std::uint8_t* content = bits_.takeOctets(octets);
  if (!content) return false;
  raw = content[0];
  for (unsigned i = 1; i < octets; ++i) raw = (raw << 8) | content[i];
  return true;
}

[[gnu::always_inline]] inline bool PERDecoder::decodeEnumeratedRoot(ENUMERATED& value, int maxValue) {
  std::int64_t v = 0;
  if (!decodeConstrainedWholeNumber(0, maxValue, v)) return false;
  value.setValue(std::int32_t(v));
  return true;
}

template <bool Extendable, unsigned Roots, unsigned Total>
[[gnu::always_inline]] inline PERDecoder::ChoiceIndex PERDecoder::decodeChoiceIndex(std::uint32_t& index,
                                                                                     std::uint32_t& len) {
  static_assert(Roots >= 1 && Roots <= 65536 && Total >= Roots);
  if constexpr (Extendable) {
    if (bits_.atEnd()) return ChoiceIndex::Fail;
    if (bits_.getBit()) {
      std::uint32_t n = 0;
      if (!decodeNormallySmallNumber(n) || !decodeGeneralLength(len)) return ChoiceIndex::Fail;
      if (std::uint64_t(n) + Roots >= Total) return ChoiceIndex::Fail; // an alternative this module does not know
      index = n + Roots;
      return ChoiceIndex::Extension;
    }
  }
  index = 0;
  // One root alternative: the index takes no bits.
  if constexpr (Roots >= 2)
    if (!decodeSmallOffset(Roots - 1, index)) return ChoiceIndex::Fail;
  return ChoiceIndex::Root;
}

namespace generated {

// An INTEGER whose class carries its root range and no extension marker:
// the range is a constant of the decode.
template <class T>
struct FixedRange : std::false_type {};
template <int Lower, unsigned Upper>
struct FixedRange<Constrained_INTEGER<Fixed, Lower, Upper>> : std::true_type {
  static constexpr std::int64_t lower = Lower;
  static constexpr std::int64_t upper = Lower < 0 ? std::int64_t(std::int32_t(Upper)) : std::int64_t(Upper);
};

template <class T>
concept HasWrittenDecode = requires(PERDecoder& d, AbstractData& v) { T::perDecode(d, v); };

// One value whose class is T, filled by the call the decoder's walk would
// make for T's kind. Classes of no built-in kind take the walk.
template <class T>
[[gnu::always_inline]] inline bool decodeAs(PERDecoder& d, AbstractData& v) {
  if constexpr (HasWrittenDecode<T>) {
    return T::perDecode(d, v);
  } else if constexpr (std::is_base_of_v<Null, T>) {
    return true;
  } else if constexpr (std::is_base_of_v<BOOLEAN, T>) {
    return d.decodeBoolean(static_cast<BOOLEAN&>(v));
  } else if constexpr (FixedRange<T>::value) {
    std::int64_t n = 0;
    if (!d.decodeConstrainedWholeNumber(FixedRange<T>::lower, FixedRange<T>::upper, n)) return false;
    static_cast<INTEGER&>(v).setValue(std::int32_t(std::uint32_t(n)));
    return true;
  } else if constexpr (std::is_same_v<INTEGER, T>) { // unconstrained
    std::uint32_t raw = 0;
    unsigned octets = 0;
    if (!d.decodeIntegerOctets(raw, octets)) return false;
    static_cast<INTEGER&>(v).setValue(PERDecoder::signExtended(raw, octets));
    return true;
  } else if constexpr (std::is_base_of_v<INTEGER, T>) {
    return d.decodeInteger(static_cast<INTEGER&>(v));
  } else if constexpr (std::is_base_of_v<ENUMERATED, T> && requires { T::RootRange::maxValue; }) {
    auto& e = static_cast<ENUMERATED&>(v);
    if constexpr (T::RootRange::extendable)
      if (d.decodeBit()) return d.decodeEnumeratedExtension(e, T::RootRange::maxValue);
    return d.decodeEnumeratedRoot(e, T::RootRange::maxValue);
  } else if constexpr (std::is_base_of_v<ENUMERATED, T>) {
    return d.PERDecoder::do_visit(static_cast<ENUMERATED&>(v));
  } else if constexpr (std::is_base_of_v<OCTET_STRING, T>) {
    return d.PERDecoder::do_visit(static_cast<OCTET_STRING&>(v));
  } else if constexpr (std::is_base_of_v<BIT_STRING, T>) {
    return d.PERDecoder::do_visit(static_cast<BIT_STRING&>(v));
  } else if constexpr (std::is_base_of_v<AbstractString, T>) {
    return d.PERDecoder::do_visit(static_cast<AbstractString&>(v));
  } else if constexpr (std::is_base_of_v<SEQUENCE_OF_Base, T>) {
    return d.PERDecoder::do_visit(static_cast<SEQUENCE_OF_Base&>(v));
  } else {
    return d.decode(v);
  }
}

// Root component C of a SEQUENCE (C::value_type, C::index), present.
template <class C>
[[gnu::always_inline]] inline bool decodeComponent(PERDecoder& d, SEQUENCE& seq) {
  return decodeAs<typename C::value_type>(d, seq.fieldOrMake<typename C::value_type>(C::index));
}

// Root alternative C of a CHOICE (C::value_type, C::index), chosen by the index.
template <class C>
[[gnu::always_inline]] inline bool decodeAlternative(PERDecoder& d, CHOICE& choice) {
  AbstractData* alt = choice.alternative();
  if (choice.selection() != C::index || !alt)
    alt = choice.setSelection(C::index, C::value_type::create(&C::value_type::theInfo));
  return decodeAs<typename C::value_type>(d, *alt);
}

} // namespace generated
} // namespace ASN1
