// The interactive mode on the system's line-editing library (libedit, in
// its readline-compatible form).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <editline/readline.h>

#include "core/inspect/command_reader.h"
#include "tools/ctl/inspect_client.h"
#include "tools/ctl/interactive.h"

namespace ctl {
namespace {

std::vector<std::string> gCommands;
std::vector<std::string> gCandidates;

char* NextCandidate(const char*, int state) {
  static size_t index;
  if (state == 0) index = 0;
  return index < gCandidates.size() ? ::strdup(gCandidates[index++].c_str()) : nullptr;
}

char** Complete(const char* text, int start, int) {
  const std::string before(rl_line_buffer, size_t(start));
  gCandidates = CompletionCandidates(gCommands, Inspect::SplitWords(before), text);
  rl_attempted_completion_over = 1;  // never fall back to file names
  return rl_completion_matches(text, NextCandidate);
}

std::string HistoryFile() {
  const char* home = std::getenv("HOME");
  return home && *home ? std::string(home) + "/.kelvad-ctl_history" : std::string();
}

}  // namespace

int RunInteractive(const Context& context) {
  InspectClient client;
  std::string error, answer;
  if (!client.Connect(context.socket_path, error) || !client.Ask("help", answer, error)) {
    context.err << "kelvad-ctl: " << error << std::endl;
    return 2;
  }
  gCommands = CommandsFromHelp(answer);
  gCommands.push_back("quit");
  gCommands.push_back("exit");

  rl_readline_name = const_cast<char*>("kelvad-ctl");
  rl_attempted_completion_function = Complete;
  using_history();
  const std::string history = HistoryFile();
  if (!history.empty()) read_history(history.c_str());

  int status = 0;
  for (;;) {
    char* raw = readline("kelvad> ");
    if (!raw) {  // end of input
      context.out << std::endl;
      break;
    }
    const std::string line = raw;
    std::free(raw);
    const std::vector<std::string> words = Inspect::SplitWords(line);
    if (words.empty()) continue;
    add_history(line.c_str());
    if (words.size() == 1 && (words[0] == "quit" || words[0] == "exit")) break;
    if (!client.Ask(line, answer, error)) {
      // The daemon closes a session left idle when others need its place:
      // one new connection, then give up.
      client.Close();
      if (!client.Connect(context.socket_path, error) || !client.Ask(line, answer, error)) {
        context.err << "kelvad-ctl: " << error << std::endl;
        status = 2;
        break;
      }
    }
    (IsErrorAnswer(answer) ? context.err : context.out) << answer << std::flush;
  }
  if (!history.empty()) write_history(history.c_str());
  return status;
}

}  // namespace ctl
