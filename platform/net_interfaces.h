#pragma once
// Socket requests about the board's network interfaces (SIOCGIFNAME,
// SIOCGIFFLAGS on a raw packet socket). With KELVAD_BOARD=sim the simulated
// board's table of interfaces answers; otherwise the kernel does.

namespace platform {

class InterfaceIo {
 public:
  virtual ~InterfaceIo() = default;
  // A socket to ask on (close-on-exec), or -1 with errno set.
  virtual int socket(int domain, int type, int protocol) = 0;
  // arg points at a struct ifreq; negative with errno set on failure.
  virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
  virtual int close(int fd) = 0;
};

InterfaceIo& interfaces();
InterfaceIo& kernel_interfaces();

}  // namespace platform
