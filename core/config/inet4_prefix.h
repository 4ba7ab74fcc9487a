#pragma once
// IPv4 addresses and address/prefix entries as an operator writes them in the
// configuration file, strictly: four decimal numbers 0..255 without leading
// zeros ("10.0.0.1", never "10.1" or "010.0.0.1", which other parsers read as
// something else), and a prefix length 0..32 after a '/'.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace INet4 {

// The address in host byte order, or nothing when the text is not a strict
// dotted quad.
std::optional<uint32_t> ParseDottedQuad(std::string_view text);
std::string DottedQuad(uint32_t address);

// An address with a prefix length; "A.B.C.D" alone is a /32. Host bits below
// the prefix are ignored, so 10.1.2.3/8 covers what 10.0.0.0/8 covers.
struct Prefix {
  uint32_t network = 0;  // host byte order, host bits cleared
  unsigned length = 32;

  static std::optional<Prefix> Parse(std::string_view text);
  bool Contains(uint32_t address) const;
  // "A.B.C.D/N"
  std::string Text() const;
};

// One or more prefixes separated by blanks or commas. An empty list is what
// a component uses for "no restriction"; Parse never yields one.
class PrefixList {
 public:
  static std::optional<PrefixList> Parse(std::string_view text);

  bool empty() const { return prefixes_.empty(); }
  bool Contains(uint32_t address) const;
  const std::vector<Prefix>& prefixes() const { return prefixes_; }
  // The entries as "A.B.C.D/N", separated by single spaces.
  std::string Text() const;

 private:
  std::vector<Prefix> prefixes_;
};

// A single address for a configuration key; default 0.0.0.0 (any).
struct Host {
  uint32_t address = 0;  // host byte order
};

// Conversions for configuration keys (IniFile::Reader): false, with the
// target unchanged, when the text does not parse.
bool ParseConfigValue(const std::string& text, Host& out);
bool ParseConfigValue(const std::string& text, PrefixList& out);

}  // namespace INet4
