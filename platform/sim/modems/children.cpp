#include "platform/sim/modems/children.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/paths.h"
#include "platform/sim/board/board.h"
#include "platform/sim/board/command_words.h"

#ifndef KELVAD_SIM_CHILD
// An empty default makes StandInProgram return empty when neither path is given, and install then
// puts nothing in place.
#define KELVAD_SIM_CHILD ""
#endif
#ifndef KELVAD_SIM_CHILD_INSTALLED
#define KELVAD_SIM_CHILD_INSTALLED ""
#endif

namespace platform::sim {

namespace fs = std::filesystem;

namespace {

bool Known(std::string_view name) {
  for (auto& p : ChildrenModel::programs())
    if (name == p.name) return true;
  return false;
}

// A behaviour: one of the words below, then its numbers or texts.
bool ValidBehaviour(const Args& words) {
  if (words.empty()) return false;
  long long n = 0;
  const std::string_view verb = words[0];
  // The three plain verbs take no word; the four numeric verbs take exactly one number that
  // parse_number accepts with the limit 255.
  if (verb == "hup" || verb == "ignore-hup" || verb == "hang") return words.size() == 1;
  if (verb == "exit" || verb == "pages" || verb == "signal" || verb == "instances")
    return words.size() == 2 && parse_number(words[1], 255, n);
  if (verb == "auth") {
    // auth has user and password, optionally followed by five counters, so three or eight words in
    // all. Each counter is checked against the largest signed 64-bit value.
    if (words.size() != 3 && words.size() != 8) return false;
    for (size_t i = 3; i < words.size(); ++i)
      if (!parse_number(words[i], 0x7fffffffffffffffLL, n)) return false;
    return words[1].size() < 64 && words[2].size() < 64;
  }
  return false;
}

// The stand-in program: beside an installed daemon (KELVAD_SIM_CHILD_INSTALLED,
// relative to the daemon's directory), else the one of the build tree. The
// daemon's own path is the host's, so /proc/self/exe is not resolved into
// the sandbox.
std::string StandInProgram() {
  std::error_code ec;
  const std::string_view installed = KELVAD_SIM_CHILD_INSTALLED;
  if (!installed.empty()) {
    // The installed path is taken relative to the directory of the running executable and
    // normalised. If the link cannot be read or the candidate does not exist, the build tree's
    // program is used.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
      const fs::path candidate = (self.parent_path() / installed).lexically_normal();
      if (fs::exists(candidate, ec)) return candidate.string();
    }
  }
  return KELVAD_SIM_CHILD;
}

}  // namespace

const std::vector<ChildrenModel::Program>& ChildrenModel::programs() {
  static const std::vector<Program> list = {{"pppd", "/usr/local/sbin/pppd"},
                                            {"fax", "/usr/local/sbin/fax"},
                                            {"fax", "/usr/local/bin/fax"},
                                            {"t38", "/usr/local/sbin/t38"}};
  return list;
}

ChildrenModel::ChildrenModel() {
  install();
  faults_.counted("fail", {"fork", "exec"},
                  "the next COUNT starts of a child program fail: fork with EAGAIN (no child), or the exec in "
                  "the new child (it exits as a program that cannot be executed does), default 1, 0 stops");
}

void ChildrenModel::install() {
  // Never on a real root: the stand-ins only replace programs in a sandbox.
  if (root() == "/") return;
  const std::string program = StandInProgram();
  if (program.empty()) return;
  std::error_code ec;
  fs::create_directories(resolve(kDirectory), ec);
  for (auto& p : programs()) {
    const fs::path at = resolve(p.path);
    fs::create_directories(at.parent_path(), ec);
    if (fs::exists(fs::symlink_status(at, ec))) continue;  // a test put its own there
    // Errors go into ec and are ignored, so a path that cannot be linked is simply left absent.
    fs::create_symlink(program, at, ec);
  }
}

std::string ChildrenModel::runs() const {
  std::vector<std::pair<fs::file_time_type, std::string>> found;
  std::error_code ec;
  // A missing directory sets ec and yields no entries, which reports "count=0".
  for (auto& entry : fs::directory_iterator(resolve(kDirectory), ec)) {
    const std::string file = entry.path().filename().string();
    const size_t dot = file.rfind('.');
    // Hidden names are records still being written.
    if (file.front() == '.' || dot == std::string::npos || file.substr(dot + 1) == "behaviour") continue;
    // The record name "pppd.1234" is listed as "pppd:1234"; names without a dot and behaviour
    // files are skipped.
    found.emplace_back(entry.last_write_time(ec), file.substr(0, dot) + ":" + file.substr(dot + 1));
  }
  // Pairs sort by write time first, so the oldest run comes first; runs with equal times are
  // ordered by their text.
  std::sort(found.begin(), found.end());
  std::ostringstream out;
  out << "count=" << found.size();
  for (auto& f : found) out << ' ' << f.second;
  return out.str();
}

std::string ChildrenModel::record(std::string_view pid, std::string_view what) const {
  long long n = 0;
  if (!parse_number(pid, 0x7fffffff, n)) return error("bad PID");
  std::error_code ec;
  std::string file;
  for (auto& entry : fs::directory_iterator(resolve(kDirectory), ec)) {
    const std::string name = entry.path().filename().string();
    // Matches any non-hidden file ending in ".PID", such as "fax.42" for PID 42. When several
    // programs share the PID, the last entry visited wins. The size test keeps the compare's start
    // inside the name.
    if (name.front() != '.' && name.size() > pid.size() && name.compare(name.size() - pid.size() - 1, std::string::npos,
                                                 "." + std::string(pid)) == 0)
      file = entry.path().string();
  }
  if (file.empty()) return error("no run " + std::string(pid));
  std::ifstream in(file);
  std::string line, out;
  const std::string prefix = std::string(what) + ' ';
  // Each line beginning with "WHAT " adds its rest, joined by "|". For example, "argv a" and "argv
  // b" give "argv=a|b", and a record with no such line gives "argv=".
  while (std::getline(in, line)) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    out += (out.empty() ? "" : "|") + line.substr(prefix.size());
  }
  return ok(std::string(what) + "=" + out);
}

std::string ChildrenModel::behave(std::string_view name, const Args& words) {
  const std::string file = resolve(std::string(kDirectory) + "/" + std::string(name) + ".behaviour");
  // With no words, the first line of the behaviour file is reported; a missing or empty file
  // reports the default "hup".
  if (words.empty()) {
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    return ok(std::string(name) + "=" + (text.empty() ? "hup" : text));
  }
  if (!ValidBehaviour(words)) return error("bad behaviour");
  std::error_code ec;
  fs::create_directories(resolve(kDirectory), ec);
  // Truncation replaces the previous behaviour. The words are written on one line, the same line
  // the read branch above takes back.
  std::ofstream out(file, std::ios::trunc);
  for (size_t i = 0; i < words.size(); ++i) out << (i ? " " : "") << words[i];
  out << '\n';
  // The stream's state reflects both the open and the writes, so either failing reports an error.
  return out ? ok() : error("cannot write " + file);
}

ChildrenModel::Start ChildrenModel::next_start() {
  // Fork is checked first. When both targets hold counts, a start consumes only the fork count and
  // the exec count waits for a later start.
  if (faults_.take("fail", "fork")) return Start::fork_fails;
  if (faults_.take("fail", "exec")) return Start::exec_fails;
  return Start::runs;
}

ChildrenModel::Start next_child_start() {
  SimBoard& board = SimBoard::instance();
  auto held = board.lock();
  auto* model = board.model_as<ChildrenModel>("child");
  // Without a child model on the board, every start runs.
  return model ? model->next_start() : ChildrenModel::Start::runs;
}

std::string ChildrenModel::command(const Args& args) {
  // The order matters: "runs" and the fault words are tried before record queries, and program
  // names come last, taking the remaining words as a behaviour.
  if (args.size() == 1 && args[0] == "runs") return ok(runs());
  if (auto reply = faults_.command(args)) return *reply;
  if (args.size() == 2 && (args[0] == "argv" || args[0] == "env" || args[0] == "reply"))
    return record(args[1], args[0]);
  if (!args.empty() && Known(args[0])) return behave(args[0], Args(args.begin() + 1, args.end()));
  return error(
      "usage: child runs|argv PID|env PID|reply PID|pppd|fax|t38 [hup|ignore-hup|hang|exit N|signal N|pages N|"
      "instances N|auth USER PASSWORD [OCTETS-OUT OCTETS-IN PACKETS-OUT PACKETS-IN SECONDS]]|" + faults_.usage());
}

std::vector<std::string> ChildrenModel::help() const {
  std::vector<std::string> lines = {"runs (count=N then NAME:PID per run of a stand-in, oldest first)",
          "argv PID|env PID|reply PID (argv=A|B|...: the run's arguments, environment, or the agent's answers)",
          "pppd|fax|t38 [BEHAVIOUR] (what the next runs do: hup (default: run until SIGHUP), ignore-hup, hang, "
          "exit N, signal N, pages N, instances N, auth USER PASSWORD [OCTETS-OUT OCTETS-IN PACKETS-OUT "
          "PACKETS-IN SECONDS])"};
  for (std::string& line : faults_.help()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace platform::sim
