#pragma once
// A test program's end of one of the board's line sockets: every message is
// one frame (address, control and information octets).

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "tests/e2e/controller.h"
#include "tests/pcap_file.h"

namespace e2e {

class LineFarEnd {
 public:
  explicit LineFarEnd(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~LineFarEnd() { close(); }
  LineFarEnd(const LineFarEnd&) = delete;
  LineFarEnd& operator=(const LineFarEnd&) = delete;
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool connected() const { return connected_; }
  bool send(const Bytes& frame) { return ::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(frame.size()); }
  // One frame, or nullopt after the bound.
  std::optional<Bytes> receive(int ms = 5000) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1) return std::nullopt;
    Bytes buf(70000);
    const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
    if (n < 0) return std::nullopt;
    buf.resize(size_t(n));
    return buf;
  }
  bool silent(int ms) { return !receive(ms).has_value(); }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

}  // namespace e2e
