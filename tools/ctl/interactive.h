#pragma once
// kelvad-ctl's interactive mode: a prompt with line editing, history and
// completion of the daemon's command words. Built only where the
// line-editing library is found; elsewhere it says so and fails.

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

}  // namespace ctl
