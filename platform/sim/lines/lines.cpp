/*
 * Parses line addresses from command words and dispatches "line" verbs to handlers that other
 * models register. LineAddress ordering and naming let addresses key maps and name files.
 */
#include "platform/sim/lines/lines.h"

#include "platform/sim/board/command_words.h"

namespace platform::sim {

// Orders by kind, then trunk, then timeslot, which std::map needs; BRI addresses parsed here
// always have timeslot 0.
bool LineAddress::operator<(const LineAddress& o) const {
  if (kind != o.kind) return kind < o.kind;
  if (trunk != o.trunk) return trunk < o.trunk;
  return timeslot < o.timeslot;
}

// e1 2 17 gives "e1-2-17"; bri 5 gives "bri-5".
std::string LineAddress::file_name() const {
  if (kind == Kind::bri) return "bri-" + std::to_string(trunk);
  return "e1-" + std::to_string(trunk) + "-" + std::to_string(timeslot);
}

std::string LineAddress::text() const {
  if (kind == Kind::bri) return "bri " + std::to_string(trunk);
  return "e1 " + std::to_string(trunk) + " " + std::to_string(timeslot);
}

// Words after the address are left for the caller, and pos moves only on success. The e1 form
// needs two more words, so with pos 0 and only "e1 1" the test 0 + 2 >= 2 fails early.
bool parse_line_address(const Args& args, size_t& pos, LineAddress& out, std::string& why) {
  if (pos >= args.size()) return why = "missing line (e1 T S or bri L)", false;
  long long trunk = 0, slot = 0;
  if (args[pos] == "e1") {
    if (pos + 2 >= args.size())
      return why = "e1 needs a trunk and a timeslot", false;
    if (!parse_number(args[pos + 1], LinesModel::kE1Trunks - 1, trunk))
      return why = "bad trunk \"" + std::string(args[pos + 1]) + "\" (0..3)", false;
    if (!parse_number(args[pos + 2], LinesModel::kE1Timeslots - 1, slot))
      return why = "bad timeslot \"" + std::string(args[pos + 2]) + "\" (0..31)", false;
    out = {LineAddress::Kind::e1, int(trunk), int(slot)};
    pos += 3;
    return true;
  }
  if (args[pos] == "bri") {
    if (pos + 1 >= args.size()) return why = "bri needs a line", false;
    if (!parse_number(args[pos + 1], LinesModel::kBriLines - 1, trunk))
      return why = "bad BRI line \"" + std::string(args[pos + 1]) + "\" (0..7)", false;
    out = {LineAddress::Kind::bri, int(trunk), 0};
    pos += 2;
    return true;
  }
  return why = "unknown line kind \"" + std::string(args[pos]) + "\" (e1 or bri)", false;
}

// Registering a verb twice replaces its handler, but both sets of help lines stay listed.
void LinesModel::add_verb(std::string verb, Handler handler, std::vector<std::string> help) {
  verbs_[std::move(verb)] = std::move(handler);
  help_.insert(help_.end(), help.begin(), help.end());
}

// The handler sees only the words after the verb.
std::string LinesModel::command(const Args& args) {
  if (args.empty()) return error("line needs a verb (try help)");
  const auto it = verbs_.find(args[0]);
  if (it == verbs_.end()) return error("unknown line verb \"" + std::string(args[0]) + "\"");
  return it->second(Args(args.begin() + 1, args.end()));
}

std::vector<std::string> LinesModel::help() const { return help_; }

}  // namespace platform::sim
