#pragma once
// Reads value-notation text back into a value: the inverse of AVNEncoder,
// driven by the same descriptors, so it reads any value of any module. It
// takes what the printer writes and the same notation typed by hand: blanks
// and line ends are free between tokens, the components of a SEQUENCE may
// come in any order, hexadecimal digits in either case.
#include <cstddef>
#include <string>
#include <string_view>

#include "asn1/values/avn_text.h"
#include "asn1/values/descriptors.h"
#include "asn1/values/visitors.h"

namespace ASN1 {

// What a read checks beyond the notation. AsPrinted takes every value the
// printer can write, an out-of-range one too; WithinConstraints (for text a
// user typed) also refuses numbers outside a fixed range, sizes outside
// fixed SIZE bounds, characters outside a string's alphabet and enumeration
// numbers outside the root of a closed enumeration, at their place in the
// text, rather than leaving them to fail the encoding later.
enum class AVNCheck { AsPrinted, WithinConstraints };

// Replaces the contents of value with the text's (the whole text must be one
// value of value's type). On failure the value may be partly filled and
// error (when given) says where the text went wrong and what was expected.
bool readValueNotation(std::string_view text, AbstractData& value, AVNError* error = nullptr,
                       AVNCheck check = AVNCheck::AsPrinted);

class AVNDecoder : public Visitor {
public:
  explicit AVNDecoder(std::string_view text, AVNCheck check = AVNCheck::AsPrinted)
      : text_(text), checkConstraints_(check == AVNCheck::WithinConstraints) {}

  // One value, then nothing but blanks.
  bool decode(AbstractData& value);
  const AVNError& error() const { return text_.error(); }

  bool do_visit(Null& value) override;
  bool do_visit(BOOLEAN& value) override;
  bool do_visit(INTEGER& value) override;
  bool do_visit(IntegerWithNamedNumber& value) override;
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
  // The whole SEQUENCE is read here; the traversal's other hooks stay unused.
  VisitSeqResult preVisitExtensionRoots(SEQUENCE& seq) override;

private:
  bool keyword(std::string_view word);
  // A nested value, with a bound on the depth that hostile text can reach.
  bool nested(AbstractData& value);
  bool bmpCharacters(BMPString& value);
  bool rawOpenValue(OpenData& value);
  // With the constraint checks on: whether a count read from `at` fits.
  bool sizeFits(const ConstrainedInfo* info, std::size_t count, const char* at);

  AVNText text_;
  bool checkConstraints_;
  std::string scratch_;
  unsigned depth_ = 0;
};

} // namespace ASN1
