// kelvad-mon-agent: an SNMP agent stand-in for the sandbox. Listens on a TCP
// port for the gateway's agent link, answers its MON commands as an agent
// does, and prints every setting it receives as "section.name[index] = value"
// (trap sinks as "trapsink HOST", pings as "ping" with --pings).
//
//   kelvad-mon-agent [--listen A.B.C.D] --port N [--latest] [--pings] [--mute]
//
// --latest prints nothing as settings arrive but keeps the latest value of
// each; a line "show" on standard input (or SIGUSR1) prints them all, sorted.
// --mute answers nothing, so the gateway drops the link after 30 s.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/mon_agent/mon_agent_session.h"

namespace {

volatile sig_atomic_t showRequested = 0;
void OnShowSignal(int) { showRequested = 1; }

struct Options {
  std::string listen = "127.0.0.1";
  int port = -1;
  bool latest = false;
  bool pings = false;
  bool mute = false;
};

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--latest") o.latest = true;
    else if (a == "--pings") o.pings = true;
    else if (a == "--mute") o.mute = true;
    else if (a == "--listen" && i + 1 < argc) o.listen = argv[++i];
    else if (a == "--port" && i + 1 < argc) {
      char* end = nullptr;
      const long port = std::strtol(argv[++i], &end, 10);
      if (*end || port < 0 || port > 65535) return false;
      o.port = int(port);
    } else {
      return false;
    }
  }
  return o.port >= 0;
}

void Show(const std::map<std::string, std::string>& values) {
  for (auto& [name, value] : values) std::cout << name << " = " << value << '\n';
  std::cout << "." << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::cerr << "usage: kelvad-mon-agent [--listen A.B.C.D] --port N [--latest] [--pings] [--mute]" << std::endl;
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGUSR1, OnShowSignal);

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(uint16_t(options.port));
  if (::inet_pton(AF_INET, options.listen.c_str(), &sa.sin_addr) != 1 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listener, 4) != 0) {
    std::cerr << "kelvad-mon-agent: cannot listen on " << options.listen << ":" << options.port << ": "
              << std::strerror(errno) << std::endl;
    return 1;
  }
  socklen_t len = sizeof sa;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
  std::cout << "listening on " << options.listen << ":" << ntohs(sa.sin_port) << std::endl;

  std::map<std::string, std::string> latest;
  auto print = [&](const std::string& line) {
    if (options.latest) return;
    if (line == "ping" && !options.pings) return;
    std::cout << line << std::endl;
  };
  struct Link {
    int fd;
    std::unique_ptr<MonAgent::Session> session;
  };
  std::vector<Link> links;
  std::string command;
  bool input = true;
  for (;;) {
    if (showRequested) {
      showRequested = 0;
      Show(latest);
    }
    std::vector<pollfd> fds{{listener, POLLIN, 0}, {input ? STDIN_FILENO : -1, POLLIN, 0}};
    for (auto& link : links) fds.push_back({link.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;  // a signal
    // Links accepted below wait for the next poll.
    size_t polled = links.size();
    if (fds[0].revents & POLLIN) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        std::cout << "gateway connected" << std::endl;
        links.push_back({fd, std::make_unique<MonAgent::Session>(print)});
        links.back().session->set_answering(!options.mute);
      }
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char buffer[256];
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) {
        input = false;
      } else {
        command.append(buffer, size_t(n));
        for (size_t end; (end = command.find('\n')) != std::string::npos; command.erase(0, end + 1))
          if (command.compare(0, end, "show") == 0) Show(latest);
      }
    }
    for (size_t i = 0; i < polled;) {
      const short revents = fds[2 + i].revents;
      bool keep = true;
      if (revents & (POLLIN | POLLHUP | POLLERR)) {
        uint8_t buffer[4096];
        const ssize_t n = ::recv(links[i].fd, buffer, sizeof buffer, 0);
        MonAgent::Bytes reply;
        keep = n > 0 && links[i].session->Feed(buffer, size_t(n), reply);
        if (!reply.empty()) ::send(links[i].fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        for (auto& [name, value] : links[i].session->latest()) latest[name] = value;
      }
      if (keep) {
        ++i;
        continue;
      }
      std::cout << "gateway disconnected" << std::endl;
      ::close(links[i].fd);
      links.erase(links.begin() + long(i));
      fds.erase(fds.begin() + 2 + long(i));
      --polled;
    }
  }
}
