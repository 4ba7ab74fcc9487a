#pragma once
// The commands of the inspection socket. Each subsystem adds the commands
// that describe it ("show slots", "show links", ...); the socket's server
// only hands lines to Run(). Every command only reads: none may change the
// state it describes.

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace Inspect {

class Registry {
 public:
  // Writes the answer for the words that follow the command's own; false
  // when they are wrong, after writing why (one line).
  using Provider = std::function<bool(const std::vector<std::string>& args, std::ostream& out)>;

  static Registry& instance();

  // words: the command, e.g. "show slots"; usage: what follows it, e.g. "N"
  // for "show slot N" (empty when nothing does); help: one line.
  void Add(const std::string& words, const std::string& usage, const std::string& help, Provider provider);
  void Remove(const std::string& words);
  void Clear() { commands_.clear(); }

  // The reply to one command line: text that ends in one blank line and has
  // none before. An error reply's first line starts with "error: "; an empty
  // line gets an empty reply (the blank line alone).
  std::string Run(const std::string& line) const;

  // Every command's words, sorted, "help" among them.
  std::vector<std::string> Commands() const;

 private:
  struct Command {
    std::string usage;
    std::string help;
    Provider provider;
  };
  void Help(std::ostream& out) const;

  std::map<std::string, Command> commands_;
};

}  // namespace Inspect
