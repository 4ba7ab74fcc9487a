#pragma once
// The board's lines as their far ends see them: E1 timeslots and BRI lines.
// "line ..." commands act on what travels on a line (audio, frames); each
// kind of traffic adds its verbs here from its own model file, so this model
// only dispatches and parses line addresses.
//
// It has no device of its own.

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/sim/board/device_model.h"

namespace platform::sim {

// "e1 T S" (trunk 0..3, timeslot 0..31) or "bri L" (line 0..7), optionally
// followed by a B-channel where a verb takes one.
struct LineAddress {
  enum class Kind { e1, bri } kind = Kind::e1;
  int trunk = 0;     // E1 trunk, or BRI line
  int timeslot = 0;  // E1 only
  bool operator<(const LineAddress& o) const;
  bool operator==(const LineAddress&) const = default;
  // "e1-T-S" or "bri-L": names files and sockets of the line.
  std::string file_name() const;
  // "e1 T S" or "bri L", as the commands spell it.
  std::string text() const;
};

// Reads a line address from args starting at `pos`; on success `pos` is past
// it. On failure returns false and `why` says what is wrong.
bool parse_line_address(const Args& args, size_t& pos, LineAddress& out, std::string& why);

class LinesModel final : public DeviceModel {
 public:
  static constexpr int kE1Trunks = 4, kE1Timeslots = 32, kBriLines = 8;

  // Handles "line VERB rest..."; args start after the verb.
  using Handler = std::function<std::string(const Args& args)>;
  // Adds a verb; `help` lines are listed as "line <help line>".
  void add_verb(std::string verb, Handler handler, std::vector<std::string> help);

  std::string_view path() const override { return {}; }
  std::string_view name() const override { return "line"; }
  int open(OpenFile&) override { return ENODEV; }
  std::string command(const Args& args) override;
  std::vector<std::string> help() const override;

 private:
  std::map<std::string, Handler, std::less<>> verbs_;
  std::vector<std::string> help_;
};

}  // namespace platform::sim
