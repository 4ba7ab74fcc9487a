#pragma once
// The failures a driver model can be told to show, declared once each and
// then parsed, answered and listed alike for every model:
//
//   on_off   "WORD on|off"               holds until switched off
//            (e.g. "absent on": the device fails to open)
//   counted  "WORD NAME|NAME... [COUNT]" the next COUNT (default 1, 0 stops)
//            requests called NAME fail (e.g. "refuse allocate 2")
//   action   "WORD N"                    does something once with N in 1..max
//            (e.g. "junk 5": one record of the wrong size to read)
//
// A model declares its switches in its constructor, asks on()/take() where a
// request would fail, and offers command() and help() to the control socket
// before its own commands.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/board/device_model.h"

namespace platform::sim {

class FaultSwitches {
 public:
  void on_off(std::string word, std::string help);
  void counted(std::string word, std::vector<std::string> names, std::string help);
  // act(n) does the thing and answers the command.
  void action(std::string word, unsigned max, std::function<std::string(unsigned n)> act, std::string help);
  // "junk N": one N-byte record (N 1..64) to each of readers, which the
  // model keeps; answered "readers=K".
  void junk(const std::vector<const OpenFile*>& readers, std::string help);

  // Whether the on/off switch `word` is on.
  bool on(std::string_view word) const;
  void set(std::string_view word, bool on);
  // True when the next request `name` of switch `word` is to fail; uses one count.
  bool take(std::string_view word, std::string_view name = {});
  // Counts left for `name` of switch `word`.
  unsigned left(std::string_view word, std::string_view name = {}) const;
  // Every switch back to off, every count to 0.
  void reset();

  // The reply when args address one of the switches; none when they do not
  // (the model goes on with its own commands or its usage).
  std::optional<std::string> command(const Args& args);
  // One line per switch: "WORD SYNTAX (HELP)".
  std::vector<std::string> help() const;
  // "WORD SYNTAX|WORD SYNTAX...", for a model's usage line.
  std::string usage() const;

 private:
  enum class Kind { on_off, counted, action };
  struct Switch {
    Kind kind;
    std::string word;
    std::vector<std::string> names;  // counted
    std::vector<unsigned> counts;    // counted, one per name
    bool on = false;                 // on_off
    unsigned max = 0;                // action
    std::function<std::string(unsigned)> act;
    std::string help;
  };
  Switch* find(std::string_view word);
  const Switch* find(std::string_view word) const;
  static std::string syntax(const Switch& s);

  std::vector<Switch> switches_;
};

}  // namespace platform::sim
