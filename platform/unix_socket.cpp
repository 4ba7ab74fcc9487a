/*
 * Creates, connects to and removes Unix stream sockets by path. make_address refuses an empty path
 * or one that would not fit sun_path with its terminating zero. is_socket uses lstat, so a symlink
 * at the path is never followed or unlinked.
 */
#include "platform/unix_socket.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {
namespace {

bool make_address(const std::string& path, sockaddr_un& addr, std::string& error) {
  addr = sockaddr_un{};
  addr.sun_family = AF_UNIX;
  // For example, if sun_path holds 108 octets, a 107-character path fits with its terminator and a
  // 108-character one is refused.
  if (path.empty() || path.size() >= sizeof addr.sun_path) {
    error = "socket path too long: " + path;
    return false;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool is_socket(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

int listen_unix(const std::string& path, int backlog, std::string& error) {
  sockaddr_un addr;
  if (!make_address(path, addr, error)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  if (is_socket(path)) ::unlink(path.c_str());
  // The mode is set at bind time: no moment in which others could connect.
  const mode_t old_mask = ::umask(0077);
  const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // Kept aside so that the reported reason is the one bind set, whatever the calls in between do
  // to errno.
  const int bind_errno = errno;
  ::umask(old_mask);
  if (bound < 0 || ::chmod(path.c_str(), 0600) < 0 || ::listen(fd, backlog) < 0) {
    error = std::strerror(bound < 0 ? bind_errno : errno);
    // Only a socket file that this call bound is removed; when bind itself failed, the path is
    // left as it was.
    if (bound == 0) ::unlink(path.c_str());
    ::close(fd);
    return -1;
  }
  return fd;
}

int connect_unix(const std::string& path, std::string& error) {
  sockaddr_un addr;
  if (!make_address(path, addr, error)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
    error = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

void remove_unix(const std::string& path) {
  if (is_socket(path)) ::unlink(path.c_str());
}

}  // namespace platform
