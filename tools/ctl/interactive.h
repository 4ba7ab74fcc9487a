#pragma once
// kelvad-ctl's interactive mode: a prompt with line editing, history and
// completion of the daemon's command words. Built only where the
// line-editing library is found; elsewhere it says so and fails.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/ctl/subcommands.h"

namespace ctl {

int RunInteractive(const Context& context);

// The words that may follow `typed` (complete words before the cursor) in
// one of `commands` (each a command's words, placeholders in capitals
// ignored), starting with `prefix`. Sorted, without repeats.
std::vector<std::string> CompletionCandidates(const std::vector<std::string>& commands,
                                              const std::vector<std::string>& typed, const std::string& prefix);

// The command words named in the daemon's help answer.
std::vector<std::string> CommandsFromHelp(const std::string& help);

// Typed lines for a console that runs its own loop (kelvad-ctl lgcp): a
// prompt, line editing and a history file of its own. Made only when
// standard input is a terminal and the build has the line-editing library;
// otherwise null, and the console reads plain lines.
class LineEditor {
 public:
  virtual ~LineEditor() = default;
  // Standard input is readable: takes what was typed. Each finished line
  // goes to the callback given at construction, the end of input as null.
  virtual void Read() = 0;
  virtual void SetPrompt(const std::string& prompt) = 0;
  // Around the console's own output: the line being typed leaves the
  // screen, and comes back below the output.
  virtual void Hide() = 0;
  virtual void Show() = 0;
};

// history: the file name under $HOME (none without HOME).
std::unique_ptr<LineEditor> MakeLineEditor(const std::string& prompt, const std::string& history,
                                           std::function<void(const char* line)> on_line);

}  // namespace ctl
