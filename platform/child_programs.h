#pragma once
// The programs the daemon runs as children (the PPP daemon, the fax
// programs). Their paths are fixed system paths and so are resolved through
// the root ($KELVAD_ROOT) like every other; the fork and exec happen here,
// never in slot code.

#include <optional>
#include <string>
#include <vector>

namespace platform {

// Exit code of a child whose program could not be executed, and what it
// writes to its standard error first (unless its program says otherwise).
inline constexpr int kExecFailedExit = 2;
inline constexpr const char kExecFailedText[] = "fail to exec!";

struct ChildProgram {
  // The program as the daemon names it, e.g. "/usr/local/sbin/pppd"; it
  // becomes argv[0] unchanged and is executed from the root.
  std::string path;
  // argv[1...].
  std::vector<std::string> args;
  // Seconds the child waits before it runs the program.
  unsigned delay_s = 0;
  // Written to the child's standard output (a line) just before the exec.
  std::string announce;
  // A descriptor of the daemon that becomes the child's standard input;
  // -1 leaves the daemon's own.
  int stdin_fd = -1;
  // What the child exits with when the program cannot be executed, and the
  // line it writes to its standard error before (empty: none).
  int exec_failed_exit = kExecFailedExit;
  std::string exec_failed_text = kExecFailedText;
};

// Forks and executes the program. The child starts with no signal blocked
// and default dispositions. Returns the child's pid, or -1 with errno set
// when no child could be made.
int start_child(const ChildProgram& program);

// The program path a child started by start_child runs; "" when unknown
// (the newest kRememberedChildren children are remembered).
inline constexpr size_t kRememberedChildren = 256;
std::string child_program(int pid);

// What a program printed first, for programs asked about the board.
struct FirstLine {
  bool started = false;              // false: no such program to run
  std::optional<std::string> line;   // without its newline; none when it printed nothing
};

// Runs the program with its standard output on a pipe, takes the first line
// it prints (at most max_chars characters), and waits for it to end. A
// program still silent or running after kFirstLineTimeoutMs is killed.
inline constexpr int kFirstLineTimeoutMs = 2000;
FirstLine first_output_line(const ChildProgram& program, size_t max_chars);

// kill(2) on a child the daemon started; -1 with errno set on failure.
int signal_child(int pid, int signal);

// The TCP port of the local authentication socket: 52000, or
// $KELVAD_AUTH_PORT when set to a port number (tests running side by side).
unsigned short auth_port();

}  // namespace platform
