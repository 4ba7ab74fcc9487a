#pragma once
// The tokens of value-notation text, read from a cursor that remembers the
// first thing it could not read: where (line and column) and what was
// expected there.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ASN1 {

// Why a text did not read: "line 3, column 9: expected ',' or '}', found "x"".
struct AVNError {
  unsigned line = 0;   // from 1; 0 when there is no error
  unsigned column = 0; // from 1, in bytes
  std::string expected;
  std::string found; // the text at that place, shortened; "end of text" there
  std::string message() const;
};

class AVNText {
public:
  explicit AVNText(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  // Blanks, tabs and line ends between tokens.
  void skipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\t' || *p_ == '\r')) ++p_;
  }
  bool atEnd() {
    skipSpace();
    return p_ == end_;
  }
  // The next character after blanks, 0 at the end.
  char peek() {
    skipSpace();
    return p_ == end_ ? '\0' : *p_;
  }
  // Consumes c when it comes next.
  bool accept(char c) {
    if (peek() != c) return false;
    ++p_;
    return true;
  }
  // Letters, digits, '-' and '_', starting with a letter; empty when none.
  std::string_view identifier();
  // An optional '-' and decimal digits, within [lowest, highest].
  bool number(std::int64_t lowest, std::int64_t highest, std::int64_t& out);
  // Between double quotation marks; a doubled mark stands for one.
  bool quoted(std::string& out);
  // 'xx xx'H: octets from hexadecimal digit pairs, blanks between them free.
  bool hexString(std::vector<std::uint8_t>& out);
  // 'bits'B: one character '0' or '1' per bit, first bit in the most
  // significant bit of the first octet.
  bool bitString(std::vector<std::uint8_t>& out, unsigned& bits);

  const char* position() const { return p_; }
  void rewind(const char* at) { p_ = at; }

  // Records the first failure (later ones only follow from it); always false.
  bool fail(const char* at, std::string expected);
  bool failHere(std::string expected) {
    skipSpace();
    return fail(p_, std::move(expected));
  }
  bool failed() const { return error_.line != 0; }
  const AVNError& error() const { return error_; }

private:
  // From the opening apostrophe to the closing one and the letter after it.
  bool apostrophed(char letter, const char* what, std::string_view& body);

  const char* begin_;
  const char* p_;
  const char* end_;
  AVNError error_;
};

} // namespace ASN1
