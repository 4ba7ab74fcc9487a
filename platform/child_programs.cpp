#include "platform/child_programs.h"

#include <deque>
#include <utility>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/device_io.h"
#include "platform/paths.h"
#include "platform/sim/modems/children.h"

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

// In a new child, all signals held: the daemon's handlers go, then the mask.
void ResetSignals() {
  for (int s = 1; s < NSIG; ++s)
    if (s != SIGKILL && s != SIGSTOP) ::signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

namespace {

// The programs of the latest children, for the operator's view; pids are
// reused, so only the newest entry of a pid counts.
std::deque<std::pair<int, std::string>>& StartedChildren() {
  static std::deque<std::pair<int, std::string>> started;
  return started;
}

void RememberChild(int pid, const std::string& path) {
  auto& started = StartedChildren();
  started.emplace_back(pid, path);
  if (started.size() > kRememberedChildren) started.pop_front();
}

}  // namespace

std::string child_program(int pid) {
  const auto& started = StartedChildren();
  for (auto it = started.rbegin(); it != started.rend(); ++it)
    if (it->first == pid) return it->second;
  return std::string();
}

namespace {

// The simulated board may be told to make the next start fail.
sim::ChildrenModel::Start NextStart() {
  return simulated_board() ? sim::next_child_start() : sim::ChildrenModel::Start::runs;
}

}  // namespace

int start_child(const ChildProgram& program) {
  const sim::ChildrenModel::Start start = NextStart();
  if (start == sim::ChildrenModel::Start::fork_fails) {
    errno = EAGAIN;
    return -1;
  }
  const bool exec_fails = start == sim::ChildrenModel::Start::exec_fails;
  // Everything the child needs is built before the fork: after it only
  // async-signal-safe calls are allowed.
  const std::string file = resolve(program.path);
  std::vector<char*> argv;
  argv.reserve(program.args.size() + 2);
  argv.push_back(const_cast<char*>(program.path.c_str()));
  for (const std::string& a : program.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string announce = program.announce.empty() ? std::string() : program.announce + "\n";
  const std::string failed = program.exec_failed_text.empty() ? std::string() : program.exec_failed_text + "\n";

  // Every signal is held across the fork, so that one sent to the new child
  // before it has reset its dispositions never runs the daemon's handlers
  // there: it waits, and then acts as on any program.
  sigset_t all, before;
  sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, &before);
  const pid_t pid = ::fork();
  if (pid != 0) {  // the parent, or -1 with errno
    const int saved = errno;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    if (pid > 0) RememberChild(int(pid), program.path);
    errno = saved;
    return int(pid);
  }
  ResetSignals();
  if (program.stdin_fd > 0)
    ::dup2(program.stdin_fd, STDIN_FILENO);  // the copy is not closed on exec
  else if (program.stdin_fd == 0)
    ::fcntl(STDIN_FILENO, F_SETFD, 0);
  if (program.delay_s) ::sleep(program.delay_s);
  if (!announce.empty()) write_all(STDOUT_FILENO, announce.data(), announce.size());
  if (!exec_fails) ::execv(file.c_str(), argv.data());
  if (!failed.empty()) write_all(STDERR_FILENO, failed.data(), failed.size());
  ::_exit(program.exec_failed_exit);
}

FirstLine first_output_line(const ChildProgram& program, size_t max_chars) {
  FirstLine out;
  const sim::ChildrenModel::Start start = NextStart();
  if (start == sim::ChildrenModel::Start::fork_fails) return out;
  const bool exec_fails = start == sim::ChildrenModel::Start::exec_fails;
  const std::string file = resolve(program.path);
  if (::access(file.c_str(), X_OK) != 0) return out;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.path.c_str()));
  for (const std::string& a : program.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return out;
  ::fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
  // SIGCHLD stays held until the child is waited for here, so that the
  // daemon's child service does not reap it first.
  sigset_t all, before, held;
  sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, &before);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ResetSignals();
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    if (!exec_fails) ::execv(file.c_str(), argv.data());
    ::_exit(program.exec_failed_exit);
  }
  held = before;
  sigaddset(&held, SIGCHLD);
  ::sigprocmask(SIG_SETMASK, &held, nullptr);
  ::close(pipe_fds[1]);
  if (pid < 0) {
    ::close(pipe_fds[0]);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return out;
  }
  out.started = true;
  // A program that neither answers nor ends must not hold the daemon.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFirstLineTimeoutMs);
  std::string line;
  bool ended = false;
  while (line.size() < max_chars) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{pipe_fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, int(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char c;
    const ssize_t n = ::read(pipe_fds[0], &c, 1);  // never blocks: the read end is non-blocking
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    ended = c == '\n';
    if (ended) break;
    line.push_back(c);
  }
  if (ended || !line.empty()) out.line = line;
  ::close(pipe_fds[0]);
  // Given the rest of the time to end, then ended.
  int status = 0;
  pid_t reaped = 0;
  while ((reaped = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    ::usleep(1000);
  if (reaped == 0) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return out;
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
