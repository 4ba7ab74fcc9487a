/*
 * Keeps the declared switches in declaration order and finds each by its word with a linear
 * search. Declaration fills switches_; models then read the state through on(), take() and left(),
 * command() changes it from the control socket, and help() and usage() render every switch through
 * syntax().
 */
#include "platform/sim/board/fault_switches.h"

#include <algorithm>

#include "platform/sim/board/command_words.h"

namespace platform::sim {

void FaultSwitches::on_off(std::string word, std::string help) {
  switches_.push_back(Switch{Kind::on_off, std::move(word), {}, {}, false, 0, nullptr, std::move(help)});
}

void FaultSwitches::counted(std::string word, std::vector<std::string> names, std::string help) {
  // A switch with no names still gets one count, at index 0, so take() and left() work with an
  // empty name.
  std::vector<unsigned> counts(std::max<size_t>(names.size(), 1), 0);
  switches_.push_back(
      Switch{Kind::counted, std::move(word), std::move(names), std::move(counts), false, 0, nullptr, std::move(help)});
}

void FaultSwitches::action(std::string word, unsigned max, std::function<std::string(unsigned)> act,
                           std::string help) {
  switches_.push_back(Switch{Kind::action, std::move(word), {}, {}, false, max, std::move(act), std::move(help)});
}

void FaultSwitches::junk(const std::vector<const OpenFile*>& readers, std::string help) {
  // readers is captured by reference, so the model's vector must outlive these switches; readers
  // added to it later also receive junk.
  action("junk", 64, [&readers](unsigned n) {
    // Each reader gets one record of n bytes of a single fixed value; the reply counts readers
    // whether or not each queue took the record.
    const std::vector<uint8_t> bytes(n, 0x5A);
    for (const OpenFile* file : readers) file->deliver(bytes.data(), bytes.size());
    return ok("readers=" + std::to_string(readers.size()));
  }, std::move(help));
}

FaultSwitches::Switch* FaultSwitches::find(std::string_view word) {
  for (Switch& s : switches_)
    if (s.word == word) return &s;
  return nullptr;
}

const FaultSwitches::Switch* FaultSwitches::find(std::string_view word) const {
  return const_cast<FaultSwitches*>(this)->find(word);
}

bool FaultSwitches::on(std::string_view word) const {
  const Switch* s = find(word);
  return s && s->on;
}

void FaultSwitches::set(std::string_view word, bool on) {
  if (Switch* s = find(word)) s->on = on;
}

bool FaultSwitches::take(std::string_view word, std::string_view name) {
  Switch* s = find(word);
  if (!s || s->kind != Kind::counted) return false;
  size_t at = 0;
  if (!s->names.empty()) {
    const auto it = std::find(s->names.begin(), s->names.end(), name);
    if (it == s->names.end()) return false;
    at = size_t(it - s->names.begin());
  }
  // A count of 0 lets the request through; each true result uses one, so after "refuse allocate 2"
  // the next two allocate requests fail.
  if (!s->counts[at]) return false;
  --s->counts[at];
  return true;
}

unsigned FaultSwitches::left(std::string_view word, std::string_view name) const {
  const Switch* s = find(word);
  if (!s || s->kind != Kind::counted) return 0;
  if (s->names.empty()) return s->counts[0];
  const auto it = std::find(s->names.begin(), s->names.end(), name);
  return it == s->names.end() ? 0 : s->counts[size_t(it - s->names.begin())];
}

void FaultSwitches::reset() {
  for (Switch& s : switches_) {
    s.on = false;
    std::fill(s.counts.begin(), s.counts.end(), 0u);
  }
}

std::optional<std::string> FaultSwitches::command(const Args& args) {
  if (args.empty()) return std::nullopt;
  Switch* s = find(args[0]);
  if (!s) return std::nullopt;
  switch (s->kind) {
    case Kind::on_off: {
      bool value = false;
      // A wrong argument count or word answers nullopt rather than an error, so the model goes on
      // to its own commands or usage reply.
      if (args.size() != 2 || !platform::sim::on_off(args[1], value)) return std::nullopt;
      s->on = value;
      return ok();
    }
    case Kind::counted: {
      const size_t named = s->names.empty() ? 0 : 1;
      // With names, "refuse allocate 2" is three words (named is 1); without, "WORD" or "WORD
      // COUNT". A missing COUNT sets 1, and COUNT 0 clears pending failures.
      if (args.size() < 1 + named || args.size() > 2 + named) return std::nullopt;
      size_t at = 0;
      if (named) {
        const auto it = std::find(s->names.begin(), s->names.end(), args[1]);
        if (it == s->names.end()) return error("no such request \"" + std::string(args[1]) + "\"");
        at = size_t(it - s->names.begin());
      }
      unsigned times = 1;
      if (args.size() == 2 + named && !parse_whole(args[1 + named], times)) return error("bad COUNT");
      s->counts[at] = times;
      return ok();
    }
    case Kind::action: {
      unsigned n = 0;
      if (args.size() != 2) return std::nullopt;
      // N outside 1..max is answered with an error and never reaches act.
      if (!parse_whole(args[1], n) || n == 0 || n > s->max) return error("bad N (1.." + std::to_string(s->max) + ")");
      return s->act(n);
    }
  }
  return std::nullopt;
}

std::string FaultSwitches::syntax(const Switch& s) {
  std::string out = s.word;
  switch (s.kind) {
    case Kind::on_off: out += " on|off"; break;
    case Kind::counted:
      // Names are joined with "|", the first after a space: names a and b give "WORD a|b [COUNT]".
      for (size_t i = 0; i < s.names.size(); ++i) out += (i ? "|" : " ") + s.names[i];
      out += " [COUNT]";
      break;
    case Kind::action: out += " N"; break;
  }
  return out;
}

std::vector<std::string> FaultSwitches::help() const {
  std::vector<std::string> out;
  for (const Switch& s : switches_) out.push_back(syntax(s) + " (" + s.help + ")");
  return out;
}

std::string FaultSwitches::usage() const {
  std::string out;
  for (const Switch& s : switches_) out += (out.empty() ? "" : "|") + syntax(s);
  return out;
}

}  // namespace platform::sim
