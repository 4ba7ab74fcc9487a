/*
 * Offers tab-completion words for the daemon's commands. CommandsFromHelp takes each command's
 * word sequence from the help answer. CompletionCandidates then matches the words already typed
 * against those sequences and lists the words that may come next.
 */
#include <algorithm>
#include <cctype>
#include <set>

#include "core/inspect/command_reader.h"
#include "tools/ctl/interactive.h"

namespace ctl {
namespace {

// A placeholder is a non-empty word whose every character is upper case, such as "N" or "PORT"; a
// single lower-case letter or digit makes it a real word. The cast to uint8_t keeps isupper
// defined for chars above 127.
bool IsPlaceholder(const std::string& word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return std::isupper(uint8_t(c)); });
}

}  // namespace

std::vector<std::string> CompletionCandidates(const std::vector<std::string>& commands,
                                              const std::vector<std::string>& typed, const std::string& prefix) {
  std::set<std::string> found;
  for (const std::string& command : commands) {
    const std::vector<std::string> words = Inspect::SplitWords(command);
    // A command with no more words than were typed has nothing left to offer.
    if (words.size() <= typed.size()) continue;
    // The typed words must equal the command's first words exactly: typed {"show"} against "show
    // slots N" passes and offers "slots".
    if (!std::equal(typed.begin(), typed.end(), words.begin())) continue;
    const std::string& next = words[typed.size()];
    if (IsPlaceholder(next)) continue;
    // An empty prefix matches every word. The set sorts the words and drops repeats, so "show
    // slots" and "show slots N" give "slots" once.
    if (next.compare(0, prefix.size(), prefix) == 0) found.insert(next);
  }
  return std::vector<std::string>(found.begin(), found.end());
}

std::vector<std::string> CommandsFromHelp(const std::string& help) {
  // Lines "  WORDS [USAGE]  text": the part before the first double blank.
  std::vector<std::string> commands;
  size_t at = 0;
  while (at < help.size()) {
    size_t nl = help.find('\n', at);
    if (nl == std::string::npos) nl = help.size();
    const std::string line = help.substr(at, nl - at);
    at = nl + 1;
    if (line.rfind("  ", 0) != 0) continue;
    const size_t gap = line.find("  ", 2);
    // Only lines that start with two blanks count. The words run from column 2 to the next double
    // blank, so "  show slots  list them" gives "show slots"; with no double blank, the rest of
    // the line is taken.
    commands.push_back(line.substr(2, gap == std::string::npos ? std::string::npos : gap - 2));
  }
  return commands;
}

}  // namespace ctl
