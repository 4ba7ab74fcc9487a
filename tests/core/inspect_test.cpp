// The inspection socket's command reader and command registry.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/inspect/command_reader.h"
#include "core/inspect/show_registry.h"

namespace inspect_test {

using Outcome = Inspect::CommandReader::Outcome;

struct ReaderCase {
  const char* name;
  std::vector<std::string> chunks;  // fed one after the other
  std::vector<std::string> lines;   // what comes out, in order
  Outcome last;                     // what next() says after them
};

// kMaxLine counts a line without its terminator, so a line of exactly that length passes, while
// one more byte with no newline yet already gives too_long. CR is accepted only just before LF,
// even when the two arrive in separate chunks. Any other byte outside printable ASCII and tab
// gives binary.
TEST(InspectCommandReader, CutsLinesAndRefusesWhatIsNoCommand) {
  const std::string longest(Inspect::CommandReader::kMaxLine, 'a');
  const ReaderCase cases[] = {
      {"two lines in one chunk", {"show slots\nshow rtp\n"}, {"show slots", "show rtp"}, Outcome::more},
      {"a line cut anywhere", {"sh", "ow sl", "ots\n"}, {"show slots"}, Outcome::more},
      {"CRLF ends a line", {"show slots\r\n"}, {"show slots"}, Outcome::more},
      {"CR and LF in two chunks", {"show slots\r", "\n"}, {"show slots"}, Outcome::more},
      {"an empty line is a line", {"\n\n"}, {"", ""}, Outcome::more},
      {"a line of the longest length", {longest + "\n"}, {longest}, Outcome::more},
      {"one character more is too long", {longest + "a"}, {}, Outcome::too_long},
      {"too long even before its end arrives", {longest, "bb"}, {}, Outcome::too_long},
      {"a control byte", {"show\001slots\n"}, {}, Outcome::binary},
      {"a lone CR inside a line", {"show\rslots\n"}, {}, Outcome::binary},
      {"a byte above ASCII", {"show sl\xc3\xb6ts\n"}, {}, Outcome::binary},
      {"a NUL after a good line", {"help\n", std::string("x\0y\n", 4)}, {"help"}, Outcome::binary},
  };
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    Inspect::CommandReader reader;
    std::vector<std::string> got;
    Outcome outcome = Outcome::more;
    for (const std::string& chunk : c.chunks) {
      reader.feed(chunk.data(), chunk.size());
      std::string line;
      while ((outcome = reader.next(line)) == Outcome::line) got.push_back(line);
      if (outcome != Outcome::more) break;
    }
    EXPECT_EQ(got, c.lines);
    EXPECT_EQ(outcome, c.last);
    std::string line;
    // After too_long or binary, next keeps returning the same outcome without any new input.
    EXPECT_EQ(reader.next(line), c.last) << "a failed reader stays failed";
  }
}

// Run splits the line on blanks and tabs and picks the command whose words match whole words of
// the line. So show slot 5 reaches show slot with one argument, while show slots 1 2 passes two.
// Answers lose inner blank lines and end in exactly one. A false return wraps the text as an error
// followed by the usage line, an unknown command echoes the trimmed line, and an empty line
// answers a single newline.
TEST(InspectRegistry, AnswersEndInOneBlankLineAndErrorsSayWhy) {
  Inspect::Registry r;
  r.Add("show slots", "", "every slot", [](const std::vector<std::string>& args, std::ostream& out) {
    out << "slots: " << args.size() << "\n\nlast line";  // the inner blank line must go
    return true;
  });
  r.Add("show slot", "N", "one slot", [](const std::vector<std::string>& args, std::ostream& out) {
    if (args.size() != 1) {
      out << "a slot number is needed";
      return false;
    }
    out << "slot " << args[0] << '\n';
    return true;
  });
  const struct {
    const char* line;
    const char* answer;
  } cases[] = {
      {"show slots", "slots: 0\nlast line\n\n"},
      {"  show \t slots  ", "slots: 0\nlast line\n\n"},
      {"show slots 1 2", "slots: 2\nlast line\n\n"},
      {"show slot 5", "slot 5\n\n"},
      {"show slot", "error: a slot number is needed\nusage: show slot N\n\n"},
      {"show", "error: unknown command \"show\" (try help)\n\n"},
      {"  frobnicate now", "error: unknown command \"frobnicate now\" (try help)\n\n"},
      {"", "\n"},
      {" \t ", "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(r.Run(c.line), c.answer) << "\"" << c.line << "\"";

  const std::string help = r.Run("help");
  // The first listing of show slot carries its N, and Commands returns the names sorted with help
  // included.
  EXPECT_EQ(help.find("  show slot N"), help.find("  show slot")) << help;
  EXPECT_NE(help.find("one slot"), std::string::npos);
  EXPECT_EQ(help.substr(help.size() - 2), "\n\n");
  EXPECT_EQ(r.Commands(), (std::vector<std::string>{"help", "show slot", "show slots"}));
  r.Remove("show slot");
  // After Remove the name is unknown again.
  EXPECT_EQ(r.Run("show slot 5").rfind("error: unknown command", 0), 0u);
}

}  // namespace inspect_test
