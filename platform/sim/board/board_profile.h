#pragma once
// What the simulated board has: framers, lines, DSP and RTP capacities, mixer
// units... A profile is text, one entry per line, "KEY VALUE..." ('#' starts a
// comment); a key may repeat (one line per mixer unit, say). Each driver model
// reads the keys it understands; the README lists them.
//
// KELVAD_BOARD_PROFILE picks the profile: the name of a ready one ("e1", the
// default, or "bri") or the path of a profile file.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::sim {

class BoardProfile {
 public:
  // The profile of this process, read once from KELVAD_BOARD_PROFILE. A
  // profile that cannot be read is reported on stderr and the default used.
  static const BoardProfile& current();

  // A ready profile by name, or nullopt.
  static std::optional<BoardProfile> ready(std::string_view name);
  // Parses profile text; on a malformed line sets error ("line N: ...") and
  // returns nullopt.
  static std::optional<BoardProfile> parse(std::string name, std::string_view text,
                                           std::string* error);

  const std::string& name() const { return name_; }

  // The first value of key as a number, or fallback when the key is absent.
  // A value that is not a number also gives fallback.
  long number(std::string_view key, long fallback) const;
  // yes/no (also on/off, 1/0) of the first value, or fallback.
  bool flag(std::string_view key, bool fallback) const;
  // Every line of key, each as its words after the key, in file order.
  std::vector<std::vector<std::string>> all(std::string_view key) const;

  // The profile as text, one "KEY VALUE..." entry per element.
  std::vector<std::string> entries() const;

 private:
  struct Entry {
    std::string key;
    std::vector<std::string> values;
  };
  const Entry* first(std::string_view key) const;

  std::string name_;
  std::vector<Entry> entries_;
};

}  // namespace platform::sim
