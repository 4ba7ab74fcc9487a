#pragma once
// kelvad-ctl's subcommands. Each is one entry of the table: its first word,
// a usage line and a function that runs it with the words that follow.
// Exit statuses: 0 done, 1 the daemon answered with an error, 2 the
// command could not be carried out (usage, daemon not reachable).

#include <ostream>
#include <string>
#include <vector>

namespace ctl {

struct Context {
  std::string socket_path;  // resolved
  std::ostream& out;
  std::ostream& err;
};

struct Subcommand {
  const char* name;
  const char* usage;
  const char* summary;
  int (*run)(const Context& context, const std::vector<std::string>& args);
};

const std::vector<Subcommand>& Subcommands();
const Subcommand* FindSubcommand(const std::string& name);
void PutUsage(std::ostream& out);

// One line to the inspection socket, its answer on out (errors on err).
int AskDaemon(const Context& context, const std::string& line);

}  // namespace ctl
