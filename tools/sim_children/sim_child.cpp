// Stand-in for the programs the gateway runs as children on the simulated
// board: the PPP daemon ("pppd"), the fax programs ("fax") and the T.38
// relay ("t38"), told apart by the name it was run as. It records its
// arguments and environment under the sandbox root and behaves as the
// board's "child NAME ..." command last said:
//   hup (default)   run until SIGHUP, then exit 0
//   ignore-hup      ignore SIGHUP, run until killed
//   hang            ignore SIGHUP and SIGTERM, run until killed
//   exit N          exit N at once
//   signal N        die by signal N
//   pages N         exit N (a fax program: N pages)
//   instances N     with --num-of-instances print N (the T.38 relay)
// The T.38 relay run with --child relays: until SIGHUP, SIGTERM or the end
// of its standard input (the gateway's MCC channel), each record it reads
// there is written back there, so what reaches the channel leaves it again.
//   auth USER PASSWORD [OCTETS-OUT OCTETS-IN PACKETS-OUT PACKETS-IN SECONDS]
//                   as the PPP daemon's authentication agent: connect to the
//                   gateway's authentication socket, ask for USER, record
//                   the answers, send the accounting record, then as hup.

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::string Root() {
  const char* env = std::getenv("KELVAD_ROOT");
  std::string root = env && *env ? env : "";
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

std::string Directory() { return Root() + "/var/run/kelvad-board/children"; }

std::string NameOf(const char* argv0) {
  std::string name = argv0;
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  return name;
}

std::vector<std::string> Behaviour(const std::string& name) {
  std::ifstream in(Directory() + "/" + name + ".behaviour");
  std::vector<std::string> words;
  std::string word;
  while (in >> word) words.push_back(word);
  if (words.empty()) words.push_back("hup");
  return words;
}

void put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
uint32_t get32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

bool WriteAll(int fd, const uint8_t* data, size_t len) {
  while (len) {
    const ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    len -= size_t(n);
  }
  return true;
}

bool ReadAll(int fd, uint8_t* data, size_t len) {
  while (len) {
    const ssize_t n = ::read(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    len -= size_t(n);
  }
  return true;
}

std::string Dotted(uint32_t address) {
  in_addr a{htonl(address)};
  char text[INET_ADDRSTRLEN] = "?";
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

// The agent of one PPP session; its socket stays open until the process ends.
void Authenticate(int argc, char** argv, const std::vector<std::string>& words, std::ofstream& log) {
  int32_t session = -1;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "/dev/mdm", 8) == 0) session = int32_t(std::atoi(argv[i] + 8));
  unsigned port = 52000;
  if (const char* env = std::getenv("KELVAD_AUTH_PORT"); env && *env) port = unsigned(std::atoi(env));

  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(uint16_t(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
    log << "reply connect-failed " << std::strerror(errno) << std::endl;
    return;
  }
  uint8_t request[140] = {};
  put32(request, 140);
  put32(request + 4, 1);
  put32(request + 8, uint32_t(session));
  std::strncpy(reinterpret_cast<char*>(request + 12), words[1].c_str(), 63);
  std::strncpy(reinterpret_cast<char*>(request + 76), words[2].c_str(), 63);
  if (!WriteAll(fd, request, sizeof request)) return;
  log << "reply sent-request session=" << session << std::endl;

  for (int answers = 0; answers < 2;) {
    uint8_t record[512];
    if (!ReadAll(fd, record, 4)) {
      log << "reply closed" << std::endl;
      return;
    }
    const uint32_t length = get32(record);
    if (length < 12 || length > sizeof record || !ReadAll(fd, record + 4, length - 4)) {
      log << "reply bad-record length=" << length << std::endl;
      return;
    }
    const uint32_t type = get32(record + 4);
    if (type == 2 && length == 16) {
      log << "reply accept session=" << int32_t(get32(record + 8)) << " word=" << get32(record + 12) << std::endl;
      ++answers;
    } else if (type == 3 && length == 36) {
      log << "reply ip session=" << int32_t(get32(record + 8)) << " remote=" << Dotted(get32(record + 16))
          << " netmask=" << Dotted(get32(record + 20)) << " gateway=" << Dotted(get32(record + 24))
          << " dns=" << Dotted(get32(record + 28)) << " mtu=" << get32(record + 32) << std::endl;
      ++answers;
    } else {
      log << "reply other type=" << type << " length=" << length << std::endl;
    }
  }
  if (words.size() < 8) return;
  uint8_t acct[64] = {};
  put32(acct, 64);
  put32(acct + 4, 4);
  put32(acct + 8, uint32_t(session));
  for (int i = 0; i < 4; ++i) {
    const uint64_t v = std::strtoull(words[3 + size_t(i)].c_str(), nullptr, 10);
    put32(acct + 24 + 8 * i, uint32_t(v >> 32));
    put32(acct + 28 + 8 * i, uint32_t(v));
  }
  put32(acct + 56, uint32_t(std::strtoul(words[7].c_str(), nullptr, 10)));
  if (WriteAll(fd, acct, sizeof acct)) log << "reply sent-accounting" << std::endl;
}

[[noreturn]] void WaitForHangUp() {
  sigset_t hup;
  sigemptyset(&hup);
  sigaddset(&hup, SIGHUP);
  int got = 0;
  while (sigwait(&hup, &got) != 0 || got != SIGHUP) {
  }
  std::_Exit(0);
}

void ExitAtOnce(int) { std::_Exit(0); }

[[noreturn]] void Relay() {
  std::signal(SIGHUP, ExitAtOnce);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  std::vector<uint8_t> record(65536);
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, record.data(), record.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::_Exit(0);
    while (::write(STDIN_FILENO, record.data(), size_t(n)) < 0 && errno == EINTR) {
    }
  }
}

[[noreturn]] void RunForever() {
  for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  // A stand-in never outlives the gateway that started it.
  const pid_t parent = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) return 1;
  // A hang-up that comes while the stand-in starts is taken when it waits.
  sigset_t hup;
  sigemptyset(&hup);
  sigaddset(&hup, SIGHUP);
  sigprocmask(SIG_BLOCK, &hup, nullptr);
  const std::string name = NameOf(argv[0]);
  // The record appears whole: written under a hidden name, then renamed.
  const std::string record = Directory() + "/" + name + "." + std::to_string(::getpid());
  const std::string hidden = Directory() + "/." + name + "." + std::to_string(::getpid());
  {
    std::ofstream start(hidden, std::ios::trunc);
    for (int i = 0; i < argc; ++i) start << "argv " << argv[i] << '\n';
    for (char** e = environ; *e; ++e) start << "env " << *e << '\n';
  }
  std::rename(hidden.c_str(), record.c_str());
  std::ofstream log(record, std::ios::app);

  const std::vector<std::string> words = Behaviour(name);
  const std::string& verb = words[0];
  const int number = words.size() > 1 ? std::atoi(words[1].c_str()) : 0;

  if (argc > 1 && std::strcmp(argv[1], "--num-of-instances") == 0) {
    std::printf("%d\n", verb == "instances" ? number : 4);
    return 0;
  }
  if (verb == "exit" || verb == "pages") return number;
  if (verb == "signal") {
    std::signal(number, SIG_DFL);
    ::raise(number);
    return 125;  // a signal that does not end the process
  }
  if (verb == "ignore-hup") {
    std::signal(SIGHUP, SIG_IGN);
    RunForever();
  }
  if (verb == "hang") {
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    RunForever();
  }
  if (verb == "auth") Authenticate(argc, argv, words, log);
  if (name == "t38" && argc > 1 && std::strcmp(argv[1], "--child") == 0) Relay();
  WaitForHangUp();
}
