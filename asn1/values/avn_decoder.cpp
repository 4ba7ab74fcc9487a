/*
 * Reads value-notation text into an existing value by having the value accept this visitor. Each
 * do_visit reads the tokens for its kind from text_, stores them in the value and, on bad input,
 * records which token was expected and where. decode wraps one nested read and then requires the
 * end of the text. nested bounds the recursion depth. The range, size and alphabet checks run only
 * when checkConstraints_ is set. A SEQUENCE is read completely inside preVisitExtensionRoots,
 * where the components may appear in any order. A failure returns false all the way up.
 */
#include "asn1/values/avn_decoder.h"

#include <climits>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <string>

#include "asn1/values/values.h"

namespace ASN1 {

// Deeper than any carried type nests; only hostile text goes further.
static constexpr unsigned avnMaximumDepth = 64;

// "a, b, c" from a name table, shortened when long; "name=N" shows as name.
template <class NameAt>
static std::string avnNameList(unsigned count, NameAt nameAt) {
  // The list stops after 16 entries with ", ...", skips null names and keeps only the part before
  // '='. For example, "low=1" shows as "low".
  std::string list;
  for (unsigned i = 0; i < count; ++i) {
    if (i == 16) return list + ", ...";
    const char* name = nameAt(i);
    if (!name) continue;
    std::string_view text(name);
    if (!list.empty()) list += ", ";
    list += text.substr(0, text.find('='));
  }
  return list;
}

bool readValueNotation(std::string_view text, AbstractData& value, AVNError* error, AVNCheck check) {
  AVNDecoder decoder(text, check);
  const bool ok = decoder.decode(value);
  // On success the error is reset to a default AVNError.
  if (error) *error = ok ? AVNError{} : decoder.error();
  return ok;
}

bool AVNDecoder::decode(AbstractData& value) {
  bool ok = nested(value);
  // A valid value followed by more than blanks still fails.
  if (ok && !text_.atEnd()) ok = text_.failHere("the end of the text after the value");
  // A visitor that returned false without recording a message, such as do_revisit, still leaves
  // the generic expectation "a value".
  if (!ok && !text_.failed()) text_.failHere("a value");
  return ok;
}

bool AVNDecoder::nested(AbstractData& value) {
  // Past 64 levels the read fails instead of recursing further. depth_ is restored after every
  // nested read, whether it succeeds or fails.
  if (depth_ >= avnMaximumDepth) return text_.failHere("a value nested less deeply");
  ++depth_;
  const bool ok = value.accept(*this);
  --depth_;
  return ok;
}

bool AVNDecoder::keyword(std::string_view word) {
  // A word that does not match is rewound, so the caller can try another keyword at the same spot.
  // For example, "FALSE" first fails the "TRUE" test.
  const char* at = text_.position();
  if (text_.identifier() == word) return true;
  text_.rewind(at);
  return false;
}

bool AVNDecoder::do_visit(Null&) { return keyword("NULL") || text_.failHere("NULL"); }

bool AVNDecoder::do_visit(BOOLEAN& value) {
  if (keyword("TRUE")) {
    value.setValue(true);
    return true;
  }
  if (keyword("FALSE")) {
    value.setValue(false);
    return true;
  }
  return text_.failHere("TRUE or FALSE");
}

bool AVNDecoder::sizeFits(const ConstrainedInfo* info, std::size_t count, const char* at) {
  // Only a Fixed constraint is checked. With bounds 1..4 and a count of 5, the message reads "a
  // size in 1..4 (this one has 5)".
  if (!checkConstraints_ || info->constraintKind != Fixed) return true;
  if (count >= std::size_t(info->lowerBound) && count <= info->upperBound) return true;
  return text_.fail(at, "a size in " + std::to_string(info->lowerBound) + ".." + std::to_string(info->upperBound) +
                            " (this one has " + std::to_string(count) + ")");
}

bool AVNDecoder::do_visit(INTEGER& value) {
  // The printer writes a type with a non-negative lower bound unsigned.
  const ConstrainedInfo* ci = value.info();
  // Without checks the accepted range covers whatever the printer can write: 0..4294967295 for the
  // unsigned form, otherwise the signed 32-bit range.
  const bool asUnsigned = ci->constraintKind != Unconstrained && ci->lowerBound >= 0;
  std::int64_t lowest = asUnsigned ? 0 : INT32_MIN;
  std::int64_t highest = asUnsigned ? std::int64_t(UINT32_MAX) : INT32_MAX;
  if (checkConstraints_ && ci->constraintKind == Fixed) {
    lowest = ci->lowerBound;
    // When the lower bound is negative, the upper bound is read back as a signed 32-bit number, so
    // a stored 4294967295 becomes -1.
    highest = ci->lowerBound < 0 ? std::int64_t(std::int32_t(ci->upperBound)) : std::int64_t(ci->upperBound);
  }
  std::int64_t n = 0;
  if (!text_.number(lowest, highest, n))
    return text_.failHere("a number in " + std::to_string(lowest) + ".." + std::to_string(highest));
  // Storing through uint32 wraps the larger unsigned numbers: 4294967295 is stored as the int -1,
  // which the printer writes back as 4294967295.
  value.setValue(int(std::uint32_t(std::uint64_t(n))));
  return true;
}

bool AVNDecoder::do_visit(IntegerWithNamedNumber& value) {
  text_.skipSpace();
  const char* at = text_.position();
  const std::string_view name = text_.identifier();
  // No identifier here means the text holds a plain number.
  if (name.empty()) return do_visit(static_cast<INTEGER&>(value));
  if (value.setFromName(name)) return true;
  const IntegerWithNamedNumberInfo* info = value.info();
  return text_.fail(at, "a number or one of " +
                            avnNameList(info->entryCount, [info](unsigned i) { return info->namedNumbers[i].name; }));
}

bool AVNDecoder::do_visit(ENUMERATED& value) {
  text_.skipSpace();
  const char* at = text_.position();
  const std::string_view name = text_.identifier();
  if (name.empty()) {
    // A value without a name prints as its number.
    std::int64_t n = 0;
    const EnumeratedInfo* info = value.info();
    // A closed enumeration encodes nothing outside its root.
    const bool closed = checkConstraints_ && !info->extendable;
    if (text_.number(closed ? 0 : INT32_MIN, closed ? info->maxValue : INT32_MAX, n)) {
      value.setValue(int(n));
      return true;
    }
  } else if (value.setFromName(name)) {
    return true;
  }
  // Both an out-of-range number and an unknown name end here, and the message lists the names.
  const EnumeratedInfo* info = value.info();
  return text_.fail(at, "a number or one of " +
                            avnNameList(info->nameCount, [info](unsigned i) { return info->enumNames[i]; }));
}

bool AVNDecoder::do_visit(OBJECT_IDENTIFIER& value) {
  // Arcs are separated by blanks alone, with no commas, so "{ 1 2 3 }" gives three arcs and "{}"
  // gives none. The old arcs are cleared first.
  if (!text_.accept('{')) return text_.failHere("'{' opening an object identifier");
  auto& arcs = value.arcs();
  arcs.clear();
  while (!text_.accept('}')) {
    std::int64_t arc = 0;
    if (!text_.number(0, UINT32_MAX, arc)) return text_.failHere("an arc (a number in 0..4294967295) or '}'");
    arcs.push_back(std::uint32_t(arc));
  }
  return true;
}

bool AVNDecoder::do_visit(OCTET_STRING& value) {
  text_.skipSpace();
  const char* at = text_.position();
  // The digits go straight into value, and the size check then reports against the position where
  // the string began.
  if (!text_.hexString(value)) return text_.failHere("an octet string 'hh hh'H");
  return sizeFits(value.info(), value.size(), at);
}

bool AVNDecoder::do_visit(BIT_STRING& value) {
  text_.skipSpace();
  const char* at = text_.position();
  std::vector<std::uint8_t> bytes;
  unsigned bits = 0;
  if (!text_.bitString(bytes, bits)) return text_.failHere("a bit string '0101'B");
  // For a bit string, the size checked against the constraint is the number of bits.
  value.assign(bytes.data(), bits);
  return sizeFits(value.info(), bits, at);
}

bool AVNDecoder::do_visit(AbstractString& value) {
  text_.skipSpace();
  const char* at = text_.position();
  if (!text_.quoted(value)) return text_.failHere("a string in double quotation marks");
  if (!checkConstraints_) return true;
  const CharacterStringInfo* info = value.info();
  // Without an alphabet the view is empty and the character check below is skipped.
  const std::string_view alphabet(info->alphabet ? info->alphabet : "", info->alphabet ? info->alphabetSize : 0);
  // The alphabets of 256 characters permit everything.
  if (info->alphabet && info->alphabetSize < 256)
    for (const char c : value)
      if (alphabet.find(c) == std::string_view::npos)
        return text_.fail(at, "characters of the string type's alphabet (not character code " +
                                  std::to_string(unsigned(static_cast<unsigned char>(c))) + ")");
  return sizeFits(info, value.size(), at);
}

bool AVNDecoder::do_visit(BMPString& value) {
  // A '{' means the quadruple form that the printer falls back to.
  if (text_.peek() == '{') return bmpCharacters(value);
  const char* at = text_.position();
  if (!text_.quoted(scratch_)) return text_.failHere("a string in double quotation marks or '{'");
  // The printer's multibyte form, in the same locale.
  value.clear();
  // The conversion state carries across the calls so that multibyte sequences decode in the
  // current C locale.
  std::mbstate_t state{};
  const char* p = scratch_.data();
  std::size_t left = scratch_.size();
  while (left) {
    wchar_t ch = 0;
    std::size_t n = std::mbrtowc(&ch, p, left, &state);
    // -1 means an invalid sequence and -2 an incomplete one at the end. The error position adds
    // the byte offset of the character to the opening quotation mark.
    if (n == std::size_t(-1) || n == std::size_t(-2))
      return text_.fail(at + 1 + (p - scratch_.data()), "characters of the locale's character set");
    // For a null character mbrtowc returns 0, so the loop advances one byte by hand.
    if (n == 0) n = 1; // an embedded null character
    if (unsigned(ch) > 0xFFFF)
      return text_.fail(at + 1 + (p - scratch_.data()), "a character of the Basic Multilingual Plane");
    value.push_back(ch);
    p += n;
    left -= n;
  }
  return sizeFits(value.info(), value.size(), at);
}

// {{ 0, 0, row, cell}, ...}: the form the printer falls back to when the
// text does not convert to the locale's characters.
bool AVNDecoder::bmpCharacters(BMPString& value) {
  // The position is taken before the '{' is consumed. The caller has already seen the '{', so
  // accept succeeds.
  const char* at = text_.position();
  text_.accept('{');
  value.clear();
  bool first = true;
  while (!text_.accept('}')) {
    if (!first && !text_.accept(',')) return text_.failHere("',' or '}'");
    first = false;
    if (!text_.accept('{')) return text_.failHere("'{' opening a character { 0, 0, row, cell }");
    std::int64_t quad[4];
    for (int i = 0; i < 4; ++i) {
      if (i && !text_.accept(',')) return text_.failHere("','");
      // Group and plane must be 0, and row and cell must be 0..255. For example, { 0, 0, 1, 2 }
      // gives character 258.
      const std::int64_t highest = i < 2 ? 0 : 255;
      if (!text_.number(0, highest, quad[i]))
        return text_.failHere(i < 2 ? "0 (group and plane of a Basic Multilingual Plane character)" : "a number in 0..255");
    }
    if (!text_.accept('}')) return text_.failHere("'}' closing the character");
    value.push_back(wchar_t(quad[2] * 256 + quad[3]));
  }
  return sizeFits(value.info(), value.size(), at);
}

bool AVNDecoder::do_visit(CHOICE& value) {
  const ChoiceInfo* info = value.info();
  text_.skipSpace();
  const char* at = text_.position();
  const std::string_view name = text_.identifier();
  unsigned index = 0;
  while (index < info->totalCount && !(info->selectionNames[index] && name == info->selectionNames[index])) ++index;
  if (name.empty() || index == info->totalCount)
    return text_.fail(at, "an alternative: " + avnNameList(info->totalCount, [info](unsigned i) {
                            return info->selectionNames[i];
                          }));
  if (!text_.accept(':')) return text_.failHere("':' after the alternative's name");
  // select can refuse an index. The error then points back at the name.
  if (!value.select(int(index))) return text_.fail(at, "an alternative whose type is known");
  return nested(*value.alternative());
}

bool AVNDecoder::do_visit(SEQUENCE_OF_Base& value) {
  text_.skipSpace();
  const char* at = text_.position();
  if (!text_.accept('{')) return text_.failHere("'{' opening a list");
  // Each new element is inserted into the list before it is read, so a failed read leaves a partly
  // filled list that still owns every element.
  value.clear();
  const AbstractInfo* element = value.info()->elementInfo;
  bool first = true;
  while (!text_.accept('}')) {
    if (!first && !text_.accept(',')) return text_.failHere("',' or '}'");
    first = false;
    AbstractData* item = element->create(element);
    value.insert(value.size(), item);
    if (!nested(*item)) return false;
  }
  // The size is checked only after the closing '}', against the position of the '{'.
  return sizeFits(value.info(), value.size(), at);
}

bool AVNDecoder::rawOpenValue(OpenData& value) {
  // The unique_ptr frees the octet string if the hex read fails. Ownership passes to value only
  // after a successful read.
  auto raw = std::make_unique<OCTET_STRING>();
  if (!text_.hexString(*raw)) return text_.failHere("the contents of an open value as an octet string 'hh hh'H");
  value.grab(static_cast<AbstractData*>(nullptr));
  value.grab(raw.release());
  return true;
}

// An open value whose type is not known prints as its raw contents.
bool AVNDecoder::do_visit(OpenData& value) { return rawOpenValue(value); }

// Returning false without a message makes decode report "a value".
bool AVNDecoder::do_revisit(OpenData&) { return false; }

bool AVNDecoder::do_visit(TypeConstrainedOpenData& value) {
  const AbstractInfo* type = value.info()->typeInfo;
  // Contents never decoded print raw; an octet or bit string of the type
  // itself would start the same way and is taken as the value.
  if (text_.peek() == '\'' && type->tag != 3 && type->tag != 4) return rawOpenValue(value);
  // The inner value is created and handed to value before it is read, so value owns it even when
  // the read fails.
  AbstractData* inner = type->create(type);
  value.grab(static_cast<OCTET_STRING*>(nullptr));
  value.grab(inner);
  return nested(*inner);
}

static bool avnDigits(const std::string& text, std::size_t from, std::size_t count) {
  // True only when count decimal digits begin at from and all of them lie inside the text.
  if (from + count > text.size()) return false;
  for (std::size_t i = from; i < from + count; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

bool AVNDecoder::do_visit(GeneralizedTime& value) {
  static const char form[] = "a time \"YYYYMMDDhhmmss[.fff][Z|+hhmm|-hhmm]\"";
  text_.skipSpace();
  const char* at = text_.position();
  if (!text_.quoted(scratch_)) return text_.failHere(form);
  const std::string& t = scratch_;
  // The fourteen digits come first, then an optional fraction of at least one digit, then an
  // optional zone. For example, "12345678123456.25Z" moves i from 14 to 17, then to 18, which
  // equals the size.
  std::size_t i = 14;
  bool good = avnDigits(t, 0, 14);
  if (good && i < t.size() && t[i] == '.') {
    std::size_t digits = 0;
    while (avnDigits(t, i + 1 + digits, 1)) ++digits;
    good = digits > 0;
    i += 1 + digits;
  }
  if (good && i < t.size()) {
    if (t[i] == 'Z') i += 1;
    else if ((t[i] == '+' || t[i] == '-') && avnDigits(t, i + 1, 4) && t[i + 3] < '6') i += 5; // minutes below 60
  }
  // Any character left over after the zone fails here, and value.set has the last word on the
  // time.
  if (!good || i != t.size() || !value.set(t)) return text_.fail(at, form);
  return true;
}

Visitor::VisitSeqResult AVNDecoder::preVisitExtensionRoots(SEQUENCE& seq) {
  // The opening brace, every component and the closing brace are all consumed here. STOP is
  // returned after '}' and FAIL on any error.
  if (!text_.accept('{')) {
    text_.failHere("'{' opening a sequence");
    return FAIL;
  }
  const SequenceInfo* si = seq.info();
  const unsigned total = si->rootCount + si->knownExtensions;
  // Only what the text names is present.
  for (unsigned bit = 0; bit < si->optionalCount; ++bit) seq.removeOptionalField(bit);
  for (unsigned k = 0; k < seq.extensionMap().size(); ++k) seq.extensionMap().clear(k);
  // Marks the components already read, covering the root and the known extensions, so that
  // duplicates are refused and missing mandatory ones are found.
  BitMap given(total);
  auto names = [si](unsigned i) { return si->fieldNames[i]; };
  bool first = true;
  for (;;) {
    text_.skipSpace();
    const char* closing = text_.position();
    if (text_.accept('}')) {
      // A root component whose fieldIds entry is negative is mandatory.
      for (unsigned i = 0; i < si->rootCount; ++i)
        if (si->fieldIds[i] < 0 && !given.test(i)) {
          text_.fail(closing, std::string("the mandatory component ") + si->fieldNames[i] + " before '}'");
          return FAIL;
        }
      return STOP;
    }
    if (!first && !text_.accept(',')) {
      text_.failHere("',' or '}'");
      return FAIL;
    }
    first = false;
    text_.skipSpace();
    const char* at = text_.position();
    const std::string_view name = text_.identifier();
    unsigned index = 0;
    while (index < total && name != si->fieldNames[index]) ++index;
    if (name.empty() || index == total) {
      // A sequence with no components can only be closed, so the message says so.
      text_.fail(at, total ? "a component: " + avnNameList(total, names) : std::string("'}' (no components)"));
      return FAIL;
    }
    if (given.test(index)) {
      text_.fail(at, "a component not given yet (" + std::string(name) + " was)");
      return FAIL;
    }
    given.set(index);
    // Extension components take presence bits after the root's optional ones. With optionalCount 2
    // and rootCount 3, index 4 uses bit 2 + (4 - 3) = 3.
    if (index >= si->rootCount)
      seq.includeOptionalField(si->optionalCount + (index - si->rootCount), index);
    else if (si->fieldIds[index] >= 0)
      seq.includeOptionalField(unsigned(si->fieldIds[index]), index);
    // The component is fetched or created and then read at the next depth.
    if (!nested(seq.fieldOrCreate(index))) return FAIL;
  }
}

} // namespace ASN1
