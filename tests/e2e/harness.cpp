/*
 * Runs the daemon as a child process inside a temporary directory and observes it from outside.
 * The constructor makes base_ and the root/ tree. start forks and execs the binary, behind any
 * emulator words, with stdout and stderr sent to files in base_ and KELVAD_ROOT set to root. out,
 * err and read_file read those files back. wait_exit and the descriptor checks poll the child, and
 * board talks to the Unix socket under root. Every wait uses wait_until, a bounded 5 ms polling
 * loop. The destructor kills a child that has not been reaped and deletes base_.
 */
#include "tests/e2e/harness.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace e2e {

namespace fs = std::filesystem;

namespace {

// The words that run a program of this build: none natively; in the board's
// build the emulator (qemu-user), as nothing else can run the board's
// programs here.
std::vector<std::string> Launcher() {
  // The emulator text is split on whitespace and placed ahead of the binary in argv, so execvp
  // runs the first word through PATH.
  std::vector<std::string> words;
#ifdef KELVAD_EMULATOR
  std::istringstream text(KELVAD_EMULATOR);
  for (std::string word; text >> word;) words.push_back(word);
#endif
  return words;
}

}  // namespace

Daemon::Daemon() : binary_(KELVAD_BINARY) {
  std::string tmpl = (fs::temp_directory_path() / "kelvad-e2e-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so it needs a writable buffer that ends in NUL.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  base_ = buf.data();
  root_ = base_ + "/root";
  for (const char* dir : {"/var/run", "/var/log", "/usr/local/etc", "/proc"})
    fs::create_directories(root_ + dir);
}

Daemon::~Daemon() {
  // This only runs when a child was started and wait_exit never reaped it. waitpid after SIGKILL
  // leaves no zombie.
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(base_, ec);
}

void Daemon::write_file(const std::string& inside, const std::string& content) const {
  // Parent directories are made first; trunc replaces any earlier content.
  fs::create_directories(fs::path(path(inside)).parent_path());
  std::ofstream(path(inside), std::ios::binary | std::ios::trunc) << content;
}

static std::string slurp(const std::string& file) {
  // An absent file gives "", because nothing is read from a stream that failed to open.
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Daemon::read_file(const std::string& inside) const { return slurp(path(inside)); }
std::string Daemon::out() const { return slurp(base_ + "/stdout"); }
std::string Daemon::err() const { return slurp(base_ + "/stderr"); }

bool Daemon::exists(const std::string& inside) const { return fs::exists(path(inside)); }

void Daemon::start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The child truncates both files, so each start discards the output of the previous run.
    int out = ::open((base_ + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open((base_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::setenv("KELVAD_ROOT", root_.c_str(), 1);
    ::setenv("KELVAD_BOARD", "sim", 1);
    // putenv keeps the pointer it is given, so strdup supplies storage that lasts until the exec.
    for (const std::string& e : env) ::putenv(::strdup(e.c_str()));
    std::vector<std::string> words = Launcher();
    words.push_back(binary_);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into words, which stays alive through execvp. The _exit(127) after it only runs
    // if the exec failed, and it skips the parent's atexit handlers and destructors in the child.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  // Reset so that wait_exit polls this child and does not return an earlier status.
  exited_ = false;
}

int Daemon::run_to_exit(const std::vector<std::string>& args, int timeout_ms) {
  start(args);
  return wait_exit(timeout_ms);
}

void Daemon::signal(int sig) const {
  if (pid_ > 0) ::kill(pid_, sig);
}

int Daemon::wait_exit(int timeout_ms) {
  if (exited_) return status_;
  bool done = wait_until(
      [&] {
        int status;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
          exited_ = true;
          // A signal death is encoded as 128 plus the signal, e.g. SIGKILL (9) gives 137.
          status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          return true;
        }
        return false;
      },
      timeout_ms);
  // On timeout it returns -1 and exited_ stays false, so the destructor still kills the child.
  return done ? status_ : -1;
}

bool Daemon::wait_until(const std::function<bool()>& pred, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    // pred is tested before the deadline, so even a timeout of 0 evaluates it once.
    if (pred()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

size_t Daemon::open_descriptors() const {
  std::error_code ec;
  fs::directory_iterator dir("/proc/" + std::to_string(pid_) + "/fd", ec);
  // This is 0 when the process's fd directory cannot be read, e.g. after the child is gone.
  return ec ? 0 : size_t(std::distance(dir, fs::directory_iterator()));
}

size_t Daemon::settled_descriptors() const {
  size_t least = open_descriptors();
  wait_until(
      [&] {
        // The predicate never holds, so the full 300 ms pass and least keeps the smallest count
        // seen.
        least = std::min(least, open_descriptors());
        return false;
      },
      300);
  return least;
}

bool Daemon::descriptors_back_to(size_t count) const {
  return wait_until([&] { return open_descriptors() <= count; });
}

std::string Daemon::board(const std::string& command) const {
  std::string sock = root_ + "/var/run/kelvad-board.sock";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path plus its NUL must fit in sun_path; a longer path makes the reply "".
  if (sock.size() >= sizeof addr.sun_path) return "";
  std::memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  // The reply is read one byte at a time up to the first newline, which is not kept; end of stream
  // stops it early.
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::string line = command + "\n";
    // MSG_NOSIGNAL turns a closed peer into a failed send, where SIGPIPE would otherwise end the
    // test process.
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == ssize_t(line.size())) {
      char c;
      while (::read(fd, &c, 1) == 1 && c != '\n') reply += c;
    }
  }
  ::close(fd);
  return reply;
}

bool Daemon::wait_ready(int timeout_ms) const {
  // The board counts as ready once "help" gets a non-empty reply, since board returns "" while the
  // socket is unreachable.
  return wait_until([&] { return !board("help").empty(); }, timeout_ms);
}

}  // namespace e2e
