#pragma once
// A UDP socket of a test or benchmark on 127.0.0.1.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

// Binds a new socket to `port` on the loopback, or to a port of the kernel's
// choice when `port` is 0. Returns the descriptor; *bound is the port it got,
// 0 when the bind failed. `address` may name another loopback address
// (127.0.0.2 ...) for tests that need peers at different addresses.
inline int BindLoopbackUdp(int port, int* bound, uint32_t address = INADDR_LOOPBACK) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(address);
  a.sin_port = htons(uint16_t(port));
  *bound = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return fd;
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *bound = ntohs(a.sin_port);
  return fd;
}
