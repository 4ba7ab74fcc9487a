/*
 * Lays out under the sandbox root the files the daemon reads on a board: version and temperature
 * texts, framer status per trunk, configuration archives and a controller process entry, each from
 * the board profile or a built-in text. Nothing is written when the root is "/" or empty. Existing
 * files are kept, so a prepared root wins, while write_framer_status_file rewrites a trunk's
 * status each call.
 */
#include "platform/sim/board/board_files.h"

#include <cerrno>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"
#include "platform/sim/board/board_profile.h"
#include "platform/sim/board/command_words.h"

namespace platform::sim {

namespace {

// Only a root other than "/" is written into, so the host's own /proc and /var are left alone.
bool Sandboxed() { return root() != "/" && !root().empty(); }

// Creates each level from the top, ignoring failures such as one already existing: "/proc/4242"
// makes "/proc" then "/proc/4242" under the root.
void MakeDirectories(const std::string& inside) {
  std::string path = resolve("/");
  size_t at = 1;
  while (at <= inside.size()) {
    size_t end = inside.find('/', at);
    if (end == std::string::npos) end = inside.size();
    path = resolve(inside.substr(0, end));
    ::mkdir(path.c_str(), 0755);
    at = end + 1;
  }
}

bool Exists(const std::string& inside) {
  struct stat st;
  return ::stat(resolve(inside).c_str(), &st) == 0;
}

void WriteFile(const std::string& inside, const std::string& content) {
  std::ofstream(resolve(inside), std::ios::binary | std::ios::trunc) << content;
}

void LayOut(const std::string& inside, const std::string& content) {
  if (!Exists(inside)) WriteFile(inside, content);
}

// The words of a profile key joined by blanks, or fallback.
std::string Text(std::string_view key, const std::string& fallback) {
  // Only the first line with the key counts; a line with no words gives "".
  auto lines = BoardProfile::current().all(key);
  if (lines.empty()) return fallback;
  std::string out;
  for (auto& word : lines.front()) out += (out.empty() ? "" : " ") + word;
  return out;
}

// Indexed by framer state 0..6; states 5 and 6, and any outside the table, read Unknown.
const char* const kDescriptions[] = {"Synchronized", "FAS Loss", "No Carrier", "AIS", "RAI", "Unknown", "Unknown"};

std::string FramerText(int state, int slips) {
  // State 2 reports loss of signal, states 1 and 2 loss of frame alignment: state 0 gives no/no,
  // state 1 no/yes, state 2 yes/yes.
  const bool carrier = state != 2;
  const bool frame = state != 1 && state != 2;
  const char* description = state >= 0 && state < 7 ? kDescriptions[state] : "Unknown";
  return std::string("Current state           : ") + description + "\n" +
         "Loss of Signal          : " + (carrier ? "no" : "yes") + "\n" +
         "Loss of Frame Alignment : " + (frame ? "no" : "yes") + "\n" +
         "Receive Slip Negative   : 0\n" +
         "Receive Slip Positive   : " + std::to_string(slips) + "\n";
}

}  // namespace

std::string framer_status_path(int trunk) { return "/proc/driver/hdlc/peb22554/" + std::to_string(trunk); }

void write_framer_status_file(int trunk, int state, int slips) {
  if (!Sandboxed()) return;
  MakeDirectories("/proc/driver/hdlc/peb22554");
  WriteFile(framer_status_path(trunk), FramerText(state, slips));
}

BoardFilesModel::BoardFilesModel() {
  const BoardProfile& profile = BoardProfile::current();
  // Read even without a sandbox, so the command can still report the pid (4242 by default).
  controllerPid_ = int(profile.number("controller-pid", 4242));
  if (!Sandboxed()) return;
  for (const char* dir : {"/var/run", "/var/log", "/var/monitoring", "/usr/local/etc", "/proc/voice",
                          "/proc/driver/hdlc/peb22554"})
    MakeDirectories(dir);
  LayOut("/var/version", Text("build-version", "kelvad-board 2.7.1 build 1207") + "\n");
  LayOut("/var/u-boot-version", Text("boot-version", "U-Boot 2019.04-kb3") + "\n");
  LayOut("/var/fpga-version", Text("fpga-version", "fpga 0x21") + "\n");
  LayOut("/var/board-version", Text("board-version", "KB-4E1 rev C") + "\n");
  LayOut("/proc/temperature", Text("temperature", "41 C") + "\n");
  LayOut("/proc/voice/version", Text("voice-version", "voice driver 3.2.0 2026-03-14") + "\n");
  const long trunks = profile.number("e1-trunks", 4);
  // At most four trunks, whatever the profile says; each starts at state 0 with no slips.
  for (int t = 0; t < trunks && t < 4; ++t) LayOut(framer_status_path(t), FramerText(0, 0));
  auto archives = profile.all("config-archive");
  // Without any config-archive line one default name is used; each line's first word names an
  // empty file.
  if (archives.empty()) archives.push_back({"config.0000000a.00000000000000ff"});
  for (auto& words : archives) LayOut("/usr/local/etc/" + words.front(), "");
  // An existing /proc/<pid> directory is left as it is, stat included.
  if (profile.flag("controller-process", true) && !Exists("/proc/" + std::to_string(controllerPid_))) {
    MakeDirectories("/proc/" + std::to_string(controllerPid_));
    WriteFile("/proc/" + std::to_string(controllerPid_) + "/stat", controllerStat());
  }
}

std::string BoardFilesModel::controllerStat() const {
  // Fields as in /proc/<pid>/stat: pid, name, state S, parent 1, the pid again as process group,
  // session 0.
  return std::to_string(controllerPid_) + " (controller) S 1 " + std::to_string(controllerPid_) + " 0\n";
}

std::string BoardFilesModel::command(const Args& args) {
  bool on = false;
  if (args.size() == 2 && args[0] == "controller" && on_off(args[1], on)) {
    if (!Sandboxed()) return error("no sandbox root (KELVAD_ROOT)");
    const std::string dir = "/proc/" + std::to_string(controllerPid_);
    if (on) {
      MakeDirectories(dir);
      WriteFile(dir + "/stat", controllerStat());
    } else {
      ::unlink(resolve(dir + "/stat").c_str());
      ::rmdir(resolve(dir).c_str());
    }
    return ok();
  }
  if (args.size() == 1 && args[0] == "controller")
    return ok(std::string("controller=") + (Exists("/proc/" + std::to_string(controllerPid_) + "/stat") ? "on" : "off") +
              " pid=" + std::to_string(controllerPid_));
  return error("usage: proc controller [on|off]");
}

std::vector<std::string> BoardFilesModel::help() const {
  return {"controller (controller=on|off pid=N: the local controller's process table entry)",
          "controller on|off (the local controller process runs or is gone)"};
}

}  // namespace platform::sim
