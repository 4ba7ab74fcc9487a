/*
 * Holds the inspection commands in a map keyed by their words. A line is answered by matching its
 * longest leading run of words against the keys and passing the remaining words to that command's
 * provider. Every reply goes through Terminated(), which gives it its single closing blank line.
 */
#include "core/inspect/show_registry.h"

#include <sstream>

#include "core/inspect/command_reader.h"

namespace Inspect {
namespace {

// The reply's body may not hold the blank line that ends it.
std::string Terminated(const std::string& body) {
  // Empty lines are dropped and a missing final newline is added before the blank line: "a\n\nb"
  // becomes "a\nb\n\n", and an empty body becomes "\n".
  std::string out;
  out.reserve(body.size() + 2);
  size_t at = 0;
  while (at < body.size()) {
    size_t nl = body.find('\n', at);
    if (nl == std::string::npos) nl = body.size();
    if (nl > at) {
      out.append(body, at, nl - at);
      out += '\n';
    }
    at = nl + 1;
  }
  out += '\n';
  return out;
}

std::string Join(const std::vector<std::string>& words, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += (i ? " " : "") + words[i];
  return text;
}

}  // namespace

Registry& Registry::instance() {
  static Registry registry;
  return registry;
}

void Registry::Add(const std::string& words, const std::string& usage, const std::string& help, Provider provider) {
  // Adding the same words again replaces the earlier command.
  commands_[words] = Command{usage, help, std::move(provider)};
}

void Registry::Remove(const std::string& words) { commands_.erase(words); }

std::vector<std::string> Registry::Commands() const {
  // Run() answers "help" itself, so it comes first whether or not it is registered; the rest
  // follow in the map's key order.
  std::vector<std::string> all{"help"};
  for (const auto& [words, command] : commands_)
    if (words != "help") all.push_back(words);
  return all;
}

void Registry::Help(std::ostream& out) const {
  out << "commands (one per line; each answer ends in a blank line):\n";
  out << "  help                  this list\n";
  for (const auto& [words, command] : commands_) {
    std::string left = words + (command.usage.empty() ? "" : " " + command.usage);
    if (left.size() < 20) left.resize(20, ' ');
    out << "  " << left << "  " << command.help << '\n';
  }
}

std::string Registry::Run(const std::string& line) const {
  const std::vector<std::string> words = SplitWords(line);
  if (words.empty()) return "\n";
  std::ostringstream out;
  if (words.size() == 1 && words[0] == "help") {
    Help(out);
    return Terminated(out.str());
  }
  // The longest run of leading words that names a command.
  for (size_t n = words.size(); n > 0; --n) {
    // Words are joined with single blanks, so extra blanks in the line do not matter. For example,
    // "show  slot 3" tries "show slot 3", then "show slot" with args {"3"}, then "show".
    auto found = commands_.find(Join(words, n));
    if (found == commands_.end()) continue;
    const std::vector<std::string> args(words.begin() + long(n), words.end());
    std::ostringstream body;
    if (found->second.provider(args, body)) return Terminated(body.str());
    return Terminated("error: " + body.str() + "\nusage: " + found->first +
                      (found->second.usage.empty() ? "" : " " + found->second.usage));
  }
  // words is not empty, so the line holds a non-blank character and find_first_not_of cannot
  // return npos.
  return Terminated("error: unknown command \"" + line.substr(line.find_first_not_of(" \t")) + "\" (try help)");
}

}  // namespace Inspect
