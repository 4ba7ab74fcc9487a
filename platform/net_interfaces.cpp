/*
 * Supplies the kernel's interface back-end, whose sockets are always opened close-on-exec;
 * interfaces() picks it or the simulated board's table by the same choice simulated_board() makes
 * for devices().
 */
#include "platform/net_interfaces.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/device_io.h"
#include "platform/sim/system/net_interfaces.h"

namespace platform {

namespace {

class KernelInterfaceIo final : public InterfaceIo {
 public:
  int socket(int domain, int type, int protocol) override { return ::socket(domain, type | SOCK_CLOEXEC, protocol); }
  int ioctl(int fd, unsigned long request, void* arg) override { return ::ioctl(fd, request, arg); }
  int close(int fd) override { return ::close(fd); }
};

}  // namespace

InterfaceIo& kernel_interfaces() {
  // One shared instance that keeps no state of its own.
  static KernelInterfaceIo io;
  return io;
}

InterfaceIo& interfaces() {
  if (simulated_board()) return sim::board_interfaces();
  return kernel_interfaces();
}

}  // namespace platform
