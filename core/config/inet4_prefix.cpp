/*
 * Parses addresses and prefixes strictly. ParseDecimal checks each number's digits and length, and
 * ParseDottedQuad folds four of them into a host-order address. Prefix::Parse adds the optional
 * length and masks off the host bits. PrefixList::Parse splits on blanks and commas and parses
 * each entry as a Prefix. Contains applies the same Mask to the candidate, so it compares like
 * with like against the stored, already masked network.
 */
#include "core/config/inet4_prefix.h"

namespace INet4 {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number of at most max_digits digits, without a leading zero
// unless it is "0" itself.
std::optional<unsigned> ParseDecimal(std::string_view text, size_t max_digits) {
  // max_digits bounds the value as well as the text: 3 digits cap a quad part at 999 before the
  // 255 check, and 2 digits cap a length at 99 before the 32 check.
  if (text.empty() || text.size() > max_digits) return std::nullopt;
  if (text.size() > 1 && text[0] == '0') return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + unsigned(c - '0');
  }
  return value;
}

// Length 0 is special-cased because shifting a 32-bit value by 32 is undefined; 24 gives
// 0xFFFFFF00.
uint32_t Mask(unsigned length) { return length == 0 ? 0 : ~uint32_t(0) << (32 - length); }

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }

}  // namespace

std::optional<uint32_t> ParseDottedQuad(std::string_view text) {
  uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    const size_t dot = text.find('.');
    const bool last = part == 3;
    // A dot must follow each of the first three parts and none the last: "1.2.3" fails at part 2
    // (no dot but not last), and "1.2.3.4.5" fails at part 3 (a dot where none may be).
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    std::optional<unsigned> byte = ParseDecimal(text.substr(0, dot), 3);
    if (!byte || *byte > 255) return std::nullopt;
    address = address << 8 | *byte;
    if (!last) text.remove_prefix(dot + 1);
  }
  return address;
}

std::string DottedQuad(uint32_t a) {
  return std::to_string(a >> 24) + '.' + std::to_string((a >> 16) & 255) + '.' + std::to_string((a >> 8) & 255) +
         '.' + std::to_string(a & 255);
}

std::optional<Prefix> Prefix::Parse(std::string_view text) {
  const size_t slash = text.find('/');
  std::optional<uint32_t> address = ParseDottedQuad(text.substr(0, slash));
  if (!address) return std::nullopt;
  Prefix prefix;
  if (slash != std::string_view::npos) {
    std::optional<unsigned> length = ParseDecimal(text.substr(slash + 1), 2);
    if (!length || *length > 32) return std::nullopt;
    prefix.length = *length;
  }
  prefix.network = *address & Mask(prefix.length);
  return prefix;
}

bool Prefix::Contains(uint32_t address) const { return (address & Mask(length)) == network; }

std::string Prefix::Text() const { return DottedQuad(network) + '/' + std::to_string(length); }

std::optional<PrefixList> PrefixList::Parse(std::string_view text) {
  PrefixList list;
  size_t at = 0;
  while (at < text.size()) {
    if (IsSeparator(text[at])) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    std::optional<Prefix> prefix = Prefix::Parse(text.substr(at, end - at));
    if (!prefix) return std::nullopt;
    list.prefixes_.push_back(*prefix);
    at = end;
  }
  // Text holding nothing but separators, or nothing at all, fails instead of yielding an empty
  // list.
  if (list.empty()) return std::nullopt;
  return list;
}

bool PrefixList::Contains(uint32_t address) const {
  for (const Prefix& prefix : prefixes_)
    if (prefix.Contains(address)) return true;
  return false;
}

std::string PrefixList::Text() const {
  std::string out;
  for (const Prefix& prefix : prefixes_) {
    if (!out.empty()) out += ' ';
    out += prefix.Text();
  }
  return out;
}

bool ParseConfigValue(const std::string& text, Host& out) {
  // out is written only after a successful parse, so a bad value leaves the previous setting in
  // place.
  std::optional<uint32_t> address = ParseDottedQuad(text);
  if (!address) return false;
  out.address = *address;
  return true;
}

bool ParseConfigValue(const std::string& text, PrefixList& out) {
  std::optional<PrefixList> list = PrefixList::Parse(text);
  if (!list) return false;
  out = std::move(*list);
  return true;
}

}  // namespace INet4
