/*
 * Runs a test program as a child process and watches its output file. start forks and execs with
 * stdout and stderr appended to one file; wait polls waitpid until the child exits or the timeout
 * passes, then kills it; stop sends SIGTERM before waiting. wait_output re-reads the file until a
 * text appears often enough, and RunProgram chains start, wait and a read of the whole file for a
 * one-shot run. After any wait pid_ is -1, so a second wait or stop returns -1.
 */
#include "tests/e2e/program.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "core/loop/fd.h"
#include "tests/e2e/harness.h"

namespace e2e {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int FreeUdpPort() {
  // Binding to port 0 on loopback lets the kernel choose a free port, which getsockname reads
  // back. The result is -1 if bind fails.
  Fd s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return -1;
  socklen_t len = sizeof sa;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
  return ntohs(sa.sin_port);
}

void Program::start(const std::vector<std::string>& argv, const std::string& output) {
  output_ = output;
  pid_ = ::fork();
  // In the child, O_APPEND lets stdout and stderr share one file without overwriting each other.
  // execv does no PATH search, so argv[0] must be a path; exit code 127 means the exec failed.
  if (pid_ == 0) {
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
}

int Program::wait(int timeout_ms) {
  if (pid_ <= 0) return -1;
  int status = -1;
  // On timeout the child is killed and reaped so no zombie remains, and -1 is returned. Otherwise
  // the raw wait status is returned, not the exit code.
  if (!Daemon::wait_until([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeout_ms)) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    status = -1;
  }
  pid_ = -1;
  return status;
}

int Program::stop() {
  if (pid_ > 0) ::kill(pid_, SIGTERM);
  return wait(10000);
}

bool Program::wait_output(const std::string& text, size_t count, int timeout_ms) const {
  return Daemon::wait_until(
      [&] {
        const std::string out = output();
        size_t n = 0;
        // Searching again from at + 1 counts overlapping matches: "aa" occurs twice in "aaa".
        for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
        return n >= count;
      },
      timeout_ms);
}

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& output, int timeout_ms) {
  ::unlink(output.c_str());
  Program program;
  program.start(argv, output);
  ProgramResult result;
  result.status = program.wait(timeout_ms);
  result.out = ReadAll(output);
  return result;
}

}  // namespace e2e
