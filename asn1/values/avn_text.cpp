/*
 * Implements the token readers of AVNText and the message text of AVNError. Each reader first
 * skips blanks, then either consumes its token and returns true, or returns false. When no token
 * of its kind starts there, it returns false without a record and leaves the cursor just past the
 * blanks. When a token starts but breaks off, it calls fail, which keeps only the first error and
 * turns the pointer into a line, a byte column and the text found there.
 */
#include "asn1/values/avn_text.h"

namespace ASN1 {

std::string AVNError::message() const {
  std::string text = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": expected " + expected;
  if (!found.empty()) text += ", found " + found;
  return text;
}

static bool avnIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::string_view AVNText::identifier() {
  skipSpace();
  const char* start = p_;
  // A digit, '-' or '_' cannot start an identifier. The result is then empty and the cursor stays
  // past the blanks.
  if (p_ == end_ || !((*p_ >= 'a' && *p_ <= 'z') || (*p_ >= 'A' && *p_ <= 'Z'))) return {};
  while (p_ != end_ && avnIdentifierChar(*p_)) ++p_;
  return std::string_view(start, std::size_t(p_ - start));
}

bool AVNText::number(std::int64_t lowest, std::int64_t highest, std::int64_t& out) {
  skipSpace();
  const char* start = p_;
  // The sign is consumed only tentatively. Every rejection below puts the cursor back before it.
  const bool negative = p_ != end_ && *p_ == '-';
  if (negative) ++p_;
  if (p_ == end_ || *p_ < '0' || *p_ > '9') {
    p_ = start;
    return false;
  }
  // Beyond 11 digits no 32-bit value is meant; stop counting before the
  // 64-bit sum could overflow.
  std::int64_t magnitude = 0;
  bool tooLarge = false;
  while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
    // Once the sum passes 99999999999, later digits are still consumed but no longer added. So
    // 123456789012 (twelve digits) is summed in full, and a thirteenth digit sets tooLarge.
    if (magnitude > 99999999999) tooLarge = true;
    else magnitude = magnitude * 10 + (*p_ - '0');
    ++p_;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  // Rejection records no error, so a caller may try another token at the same place.
  if (tooLarge || value < lowest || value > highest) {
    p_ = start;
    return false;
  }
  out = value;
  return true;
}

bool AVNText::quoted(std::string& out) {
  skipSpace();
  if (p_ == end_ || *p_ != '"') return false;
  // The opening mark's position is kept so that an unclosed string is reported where it begins.
  const char* start = p_++;
  out.clear();
  for (;;) {
    const char* run = p_;
    while (p_ != end_ && *p_ != '"') ++p_;
    out.append(run, std::size_t(p_ - run));
    if (p_ == end_) return fail(start, "the closing '\"' of the string that starts here");
    ++p_;
    // A second mark right after the first is an escaped mark; anything else ends the string. So
    // "a""b" yields a"b.
    if (p_ == end_ || *p_ != '"') return true;
    out.push_back('"'); // a doubled mark
    ++p_;
  }
}

// The body is a view into the text itself, valid as long as that text, and excludes both
// apostrophes and the letter.
bool AVNText::apostrophed(char letter, const char* what, std::string_view& body) {
  skipSpace();
  if (p_ == end_ || *p_ != '\'') return false;
  const char* start = p_++;
  const char* first = p_;
  while (p_ != end_ && *p_ != '\'') ++p_;
  if (p_ == end_) return fail(start, std::string("the closing ''") + letter + " of the " + what + " that starts here");
  body = std::string_view(first, std::size_t(p_ - first));
  ++p_;
  // When the letter is missing, the error points at the character after the closing apostrophe.
  if (p_ == end_ || *p_ != letter) return fail(p_, std::string("'") + letter + "' after the " + what);
  ++p_;
  return true;
}

static int avnHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool AVNText::hexString(std::vector<std::uint8_t>& out) {
  std::string_view body;
  if (!apostrophed('H', "octet string", body)) return false;
  const char* bodyStart = body.data();
  out.clear();
  // Each octet needs at least two digits and usually a blank, so about a third of the body length
  // is reserved.
  out.reserve(body.size() / 3 + 1);
  int high = -1;
  for (const char& c : body) {
    // Whitespace is skipped even between the two digits of one octet, so 'A B'H yields the octet
    // 0xAB.
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') continue;
    const int digit = avnHexDigit(c);
    // The body views the original text, so &c gives the error column of the offending character
    // itself.
    if (digit < 0) return fail(&c, "a hexadecimal digit");
    if (high < 0) {
      high = digit;
    } else {
      out.push_back(std::uint8_t(high << 4 | digit));
      high = -1;
    }
  }
  // An odd digit count is reported at the closing apostrophe, just past the body.
  if (high >= 0) return fail(bodyStart + body.size(), "a second hexadecimal digit of the last octet");
  return true;
}

bool AVNText::bitString(std::vector<std::uint8_t>& out, unsigned& bits) {
  std::string_view body;
  if (!apostrophed('B', "bit string", body)) return false;
  // Bits cannot outnumber body characters, so body.size() / 8 + 1 octets always suffice. For
  // example '1010'B gives bits 4 and one octet 0xA0.
  out.assign(body.size() / 8 + 1, 0);
  bits = 0;
  for (const char& c : body) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') continue;
    if (c != '0' && c != '1') return fail(&c, "'0' or '1'");
    if (c == '1') out[bits >> 3] |= std::uint8_t(0x80u >> (bits & 7));
    ++bits;
  }
  return true;
}

bool AVNText::fail(const char* at, std::string expected) {
  // A failure is already recorded, because line is nonzero, so this later one is dropped.
  if (failed()) return false;
  error_.line = 1;
  const char* lineStart = begin_;
  // Lines are counted by scanning from the start of the text, and the column is the byte offset
  // from the last line end.
  for (const char* c = begin_; c < at; ++c)
    if (*c == '\n') {
      ++error_.line;
      lineStart = c + 1;
    }
  error_.column = unsigned(at - lineStart) + 1;
  error_.expected = std::move(expected);
  if (at >= end_) {
    error_.found = "end of text";
  } else {
    // The word there, or its first character when it is punctuation.
    const char* stop = at;
    while (stop < end_ && stop - at < 24 && avnIdentifierChar(*stop)) ++stop;
    if (stop == at) {
      const auto c = static_cast<unsigned char>(*at);
      // Control characters and bytes outside ASCII are shown as two hex digits, so a tab becomes
      // "the character 0x09".
      if (c < 0x20 || c >= 0x7f) {
        static const char digits[] = "0123456789abcdef";
        error_.found = std::string("the character 0x") + digits[c >> 4] + digits[c & 15];
        return false;
      }
      ++stop;
    }
    error_.found = "\"" + std::string(at, std::size_t(stop - at)) + "\"";
  }
  return false;
}

} // namespace ASN1
