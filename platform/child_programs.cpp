#include "platform/child_programs.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>
#include <unistd.h>

#include "platform/paths.h"

namespace platform {

namespace {

void write_all(int fd, const char* text, size_t len) {
  while (len > 0) {
    const ssize_t n = ::write(fd, text, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    len -= size_t(n);
  }
}

}  // namespace

int start_child(const ChildProgram& program) {
  // Everything the child needs is built before the fork: after it only
  // async-signal-safe calls are allowed.
  const std::string file = resolve(program.path);
  std::vector<char*> argv;
  argv.reserve(program.args.size() + 2);
  argv.push_back(const_cast<char*>(program.path.c_str()));
  for (const std::string& a : program.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string announce = program.announce.empty() ? std::string() : program.announce + "\n";
  static const char kFailed[] = "fail to exec!\n";

  const pid_t pid = ::fork();
  if (pid != 0) return int(pid);  // the parent, or -1 with errno

  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGCHLD, SIGUSR1, SIGUSR2}) ::signal(s, SIG_DFL);
  if (program.delay_s) ::sleep(program.delay_s);
  if (!announce.empty()) write_all(STDOUT_FILENO, announce.data(), announce.size());
  ::execv(file.c_str(), argv.data());
  write_all(STDERR_FILENO, kFailed, sizeof kFailed - 1);
  ::_exit(kExecFailedExit);
}

int signal_child(int pid, int signal) {
  if (pid <= 0) {
    errno = ESRCH;
    return -1;
  }
  return ::kill(pid_t(pid), signal);
}

unsigned short auth_port() {
  static const unsigned short port = [] {
    const char* env = std::getenv("KELVAD_AUTH_PORT");
    if (env && *env) {
      char* end = nullptr;
      const long value = std::strtol(env, &end, 10);
      if (*end == '\0' && value > 0 && value < 65536) return static_cast<unsigned short>(value);
    }
    return static_cast<unsigned short>(52000);
  }();
  return port;
}

}  // namespace platform
