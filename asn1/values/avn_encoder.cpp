/*
 * Writes a value as value notation to a stream by visiting it. Each do_visit writes its kind's
 * form and returns whether the stream is still good. Lists and SEQUENCEs put one component per
 * line, indented by indent_ plus two blanks per level. componentWritten_ keeps one flag per open
 * SEQUENCE so the writer knows when a comma is needed. print_on, asValueNotation and operator<<
 * are the entry points, and the result is the form AVNDecoder reads back.
 */
#include "asn1/values/avn_encoder.h"

#include <cwchar>
#include <ostream>
#include <sstream>

#include "asn1/values/values.h"

namespace ASN1 {

void AVNEncoder::indent(int blanks) {
  for (int i = 0; i < blanks; ++i) os_.put(' ');
}

// A kind with no printer of its own fails, which print_on turns into failbit.
bool AVNEncoder::do_visit(const AbstractData&) { return false; }

bool AVNEncoder::do_visit(const Null&) {
  os_ << "NULL";
  return os_.good();
}

bool AVNEncoder::do_visit(const BOOLEAN& value) {
  os_ << (value.getValue() ? "TRUE" : "FALSE");
  return os_.good();
}

bool AVNEncoder::do_visit(const INTEGER& value) {
  const ConstrainedInfo* ci = value.info();
  // With a non-negative lower bound the stored int is printed as unsigned, matching the decoder's
  // range for such types.
  if (ci->constraintKind != Unconstrained && ci->lowerBound >= 0)
    os_ << unsigned(value.getValue());
  else
    os_ << value.getValue();
  return os_.good();
}

bool AVNEncoder::do_visit(const IntegerWithNamedNumber& value) {
  const std::string_view name = value.getName();
  // A value without a name prints as its number.
  if (name.empty()) return do_visit(static_cast<const INTEGER&>(value));
  os_ << name;
  return os_.good();
}

bool AVNEncoder::do_visit(const ENUMERATED& value) {
  const std::string_view name = value.getName();
  if (name.empty())
    os_ << value.asInt();
  else
    os_ << name;
  return os_.good();
}

bool AVNEncoder::do_visit(const OBJECT_IDENTIFIER& value) {
  // Arcs are separated by blanks without commas: "{ 1 2 3 }".
  os_ << "{ ";
  for (const std::uint32_t arc : value.arcs()) os_ << arc << ' ';
  os_ << '}';
  return os_.good();
}

bool AVNEncoder::do_visit(const BIT_STRING& value) {
  os_ << '\'';
  for (unsigned i = 0; i < value.size(); ++i) os_.put(value[i] ? '1' : '0');
  os_ << "'B";
  return os_.good();
}

bool AVNEncoder::do_visit(const OCTET_STRING& value) {
  static const char digits[] = "0123456789abcdef";
  os_ << '\'';
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (i) os_.put(' ');
    // High nibble first, with bytes separated by a blank: the bytes 0x3A and 0x00 print as '3a
    // 00'H.
    os_.put(digits[value[i] >> 4]);
    os_.put(digits[value[i] & 0xF]);
  }
  os_ << "'H";
  os_ << std::dec;
  os_.fill(' ');
  return os_.good();
}

// Between double quotation marks, a mark inside doubled (as ASN.1 writes
// it): otherwise a string holding '",' could not be told from its end.
void AVNEncoder::quoted(std::string_view text) {
  os_.put('"');
  // Each quotation mark is written together with the text before it and then doubled: a"b prints
  // as "a""b".
  for (std::size_t mark; (mark = text.find('"')) != std::string_view::npos; text.remove_prefix(mark + 1)) {
    os_.write(text.data(), std::streamsize(mark + 1));
    os_.put('"');
  }
  os_.write(text.data(), std::streamsize(text.size()));
  os_.put('"');
}

bool AVNEncoder::do_visit(const AbstractString& value) {
  quoted(value);
  return os_.good();
}

bool AVNEncoder::do_visit(const BMPString& value) {
  std::string multibyte;
  std::mbstate_t state{};
  bool converted = true;
  // Each character is converted with the current C locale, and the first one that fails switches
  // the whole string to the quadruple form.
  for (const wchar_t ch : value) {
    char buf[16];
    const std::size_t n = std::wcrtomb(buf, ch, &state);
    if (n == std::size_t(-1) || n > sizeof buf) {
      converted = false;
      break;
    }
    multibyte.append(buf, n);
  }
  if (converted) {
    quoted(multibyte);
    return os_.good();
  }
  os_ << '{';
  for (std::size_t i = 0; i < value.size(); ++i) {
    // The code is kept to 16 bits and split into row and cell: 258 prints as { 0, 0, 1, 2}.
    const unsigned code = unsigned(value[i]) & 0xFFFF;
    if (i) os_ << ", ";
    os_ << "{ 0, 0, " << (code / 256) << ", " << (code & 0xFF) << '}';
  }
  os_ << '}';
  return os_.good();
}

bool AVNEncoder::do_visit(const CHOICE& value) {
  const char* name = value.selectionName();
  // A CHOICE with no selection fails the print.
  if (!name || !value.alternative()) return false;
  os_ << name << " : ";
  return os_.good() && value.alternative()->accept(*this);
}

bool AVNEncoder::do_visit(const OpenData& value) {
  // Decoded contents are printed in preference to the raw buffer, and an open value with neither
  // fails.
  if (value.has_data()) return value.get_data()->accept(*this);
  if (value.has_buf()) return do_visit(*value.get_buf());
  return false;
}

bool AVNEncoder::do_visit(const GeneralizedTime& value) {
  os_ << '"' << value.get() << '"';
  return os_.good();
}

bool AVNEncoder::do_visit(const SEQUENCE_OF_Base& value) {
  // Elements go one per line at two blanks deeper than the list, and the closing brace returns to
  // the outer indent.
  const int outer = indent_;
  os_ << "{\n";
  indent_ = outer + 2;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (i) os_ << ",\n";
    indent(indent_);
    if (!os_.good() || !value.element(i).accept(*this)) return false;
  }
  // An empty list prints "{", a line end and the brace at the outer indent, with no blank line
  // inside.
  if (value.size()) os_ << '\n';
  indent_ = outer;
  indent(outer);
  os_ << '}';
  return os_.good();
}

bool AVNEncoder::preVisitExtensionRoots(const SEQUENCE&) {
  // One flag per nested SEQUENCE, so an inner sequence does not disturb the outer one's comma
  // tracking.
  componentWritten_.push_back(false);
  os_ << "{\n";
  return os_.good();
}

bool AVNEncoder::printComponent(const SEQUENCE& seq, int index) {
  const AbstractData* field = seq.getField(unsigned(index));
  // A missing field fails the print.
  if (!field) return false;
  if (componentWritten_.back()) os_ << ",\n";
  const int outer = indent_;
  indent(outer + 2);
  // The component name and a blank come before the value, for example "  count 5".
  os_ << seq.info()->fieldNames[index] << ' ';
  indent_ = outer + 2;
  const bool ok = os_.good() && field->accept(*this);
  indent_ = outer;
  componentWritten_.back() = true;
  return ok;
}

bool AVNEncoder::visitExtensionRoot(const SEQUENCE& seq, int index) { return printComponent(seq, index); }
bool AVNEncoder::visitKnownExtension(const SEQUENCE& seq, int index) { return printComponent(seq, index); }

bool AVNEncoder::afterVisitSequence(const SEQUENCE&) {
  // The final line end is written only if some component was, and the flag is popped before the
  // brace.
  if (componentWritten_.back()) os_ << '\n';
  componentWritten_.pop_back();
  indent(indent_);
  os_ << '}';
  return os_.good();
}

std::ios_base::iostate AbstractData::print_on(std::ostream& os) const {
  AVNEncoder printer(os);
  // The visitor's boolean becomes an iostate: goodbit or failbit.
  return accept(printer) ? std::ios_base::goodbit : std::ios_base::failbit;
}

std::string AbstractData::asValueNotation() const {
  std::ostringstream text;
  // The print's state is not checked, so on failure the text written up to that point is returned.
  print_on(text);
  return text.str();
}

std::ostream& operator<<(std::ostream& os, const AbstractData& value) {
  // The sentry guards the stream, the field width is reset, and a failed print sets failbit on the
  // stream.
  if (!os.good()) return os;
  std::ostream::sentry guard(os);
  if (guard) {
    os.width(0);
    const std::ios_base::iostate state = value.print_on(os);
    if (state) os.setstate(state);
  }
  return os;
}

} // namespace ASN1
