#pragma once
// Programs a whole-system test or bench starts beside the daemon (snmpd, a
// bridge, the SNMP command-line tools): standard output and error go to one
// file, appended, so that a program started again adds to what it wrote.

#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e {

// The whole file, or "" when it cannot be read.
std::string ReadAll(const std::string& path);

// A UDP port on loopback that was free when asked.
int FreeUdpPort();

class Program {
 public:
  Program() = default;
  Program(const Program&) = delete;
  ~Program() { stop(); }

  // argv[0] is a path; nothing is searched.
  void start(const std::vector<std::string>& argv, const std::string& output);
  // Its exit status once it ends on its own within the bound; else it is
  // killed and -1 returned.
  int wait(int timeout_ms);
  // SIGTERM, then wait() for at most 10 s.
  int stop();
  bool started() const { return pid_ > 0; }
  std::string output() const { return ReadAll(output_); }
  // Until `text` stands `count` times in the output.
  bool wait_output(const std::string& text, size_t count = 1, int timeout_ms = 20000) const;

 private:
  pid_t pid_ = -1;
  std::string output_;
};

// How a program run to its end ended: its exit status (-1: killed, it hung)
// and its output.
struct ProgramResult {
  int status = -1;
  std::string out;
};

// Runs argv to its end with its output in `output` (emptied first).
ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& output, int timeout_ms = 60000);

}  // namespace e2e
