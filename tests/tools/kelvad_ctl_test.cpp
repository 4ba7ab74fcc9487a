// kelvad-ctl's completion of command words from the daemon's help answer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/ctl/interactive.h"

namespace kelvad_ctl_test {

using Words = std::vector<std::string>;

// A help answer in the daemon's shape: a heading, then one indented command per line with its
// description after a run of spaces. CommandsFromHelp keeps only the command text, and it keeps
// placeholders such as N.
const std::string kHelp =
    "commands (one per line; each answer ends in a blank line):\n"
    "  help                  this list\n"
    "  show links            every link\n"
    "  show loop             the loop\n"
    "  show slot N           one slot\n"
    "  show slots            every slot\n";

TEST(KelvadCtlCompletion, OffersTheNextWordOfTheDaemonsCommands) {
  // CompletionCandidates offers each distinct next word of the commands that begin with the words
  // already typed and whose next word starts with the prefix. It offers nothing when the next word
  // is a placeholder or the command is complete.
  const Words commands = ctl::CommandsFromHelp(kHelp);
  EXPECT_EQ(commands, (Words{"help", "show links", "show loop", "show slot N", "show slots"}));
  const struct {
    Words typed;
    const char* prefix;
    Words offered;
  } cases[] = {
      {{}, "", {"help", "show"}},
      {{}, "sh", {"show"}},
      {{"show"}, "", {"links", "loop", "slot", "slots"}},
      {{"show"}, "sl", {"slot", "slots"}},
      {{"show"}, "lo", {"loop"}},
      {{"show", "slot"}, "", {}},  // a number follows: nothing to offer
      {{"show", "slots"}, "", {}},
      {{"help"}, "", {}},
      {{"shw"}, "", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ctl::CompletionCandidates(commands, c.typed, c.prefix), c.offered) << c.prefix;
}

}  // namespace kelvad_ctl_test
