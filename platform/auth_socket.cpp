#include "platform/auth_socket.h"

#include <cerrno>
#include <sys/socket.h>

#include "platform/device_io.h"
#include "platform/sim/modems/auth_socket.h"

namespace platform {

int listen_auth_socket(int fd, int backlog) {
  if (simulated_board())
    if (const int error = sim::auth_listen_error()) {
      errno = error;
      return -1;
    }
  return ::listen(fd, backlog);
}

ssize_t send_to_auth_agent(int fd, const void* data, size_t len) {
  if (simulated_board())
    if (const int error = sim::auth_write_error()) {
      errno = error;
      return -1;
    }
  return ::send(fd, data, len, MSG_DONTWAIT | MSG_NOSIGNAL);
}

}  // namespace platform
