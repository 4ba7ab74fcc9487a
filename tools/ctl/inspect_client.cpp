/*
 * Talks to the daemon's inspection Unix socket. Connect opens the socket, Ask writes one command
 * line and reads until a blank line ends the answer, and Close drops the socket. input_ carries
 * bytes read past one answer over to the next Ask, so answers come back in the order asked on one
 * connection.
 */
#include "tools/ctl/inspect_client.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/unix_socket.h"

namespace ctl {

InspectClient::~InspectClient() { Close(); }

void InspectClient::Close() {
  // Clearing input_ keeps leftovers from a dropped connection from passing as an answer on a new
  // one.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  input_.clear();
}

bool InspectClient::Connect(const std::string& path, std::string& error) {
  fd_ = platform::connect_unix(path, error);
  // A negative descriptor means failure; the path is put before connect_unix's reason.
  if (fd_ < 0) error = "cannot reach " + path + ": " + error;
  return fd_ >= 0;
}

bool InspectClient::Ask(const std::string& line, std::string& answer, std::string& error) {
  if (fd_ < 0) {
    error = "not connected";
    return false;
  }
  const std::string out = line + "\n";
  for (size_t sent = 0; sent < out.size();) {
    // MSG_NOSIGNAL makes a closed peer give an error here instead of a SIGPIPE. The loop sends the
    // rest after a partial send.
    const ssize_t n = ::send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = std::string("send failed: ") + std::strerror(errno);
      return false;
    }
    sent += size_t(n);
  }
  for (;;) {
    // An answer ends in a blank line: "\n" alone, or "\n\n" after text.
    if (input_.rfind("\n", 0) == 0) {
      answer.clear();
      input_.erase(0, 1);
      return true;
    }
    const size_t end = input_.find("\n\n");
    if (end != std::string::npos) {
      // The answer keeps its last line end but drops the blank line: "a\nb\n\n" gives "a\nb\n".
      answer = input_.substr(0, end + 1);
      input_.erase(0, end + 2);
      return true;
    }
    pollfd p{fd_, POLLIN, 0};
    // Each wait restarts the timeout, so an answer arriving in slow pieces can take longer than
    // kReplyTimeoutMs overall.
    const int ready = ::poll(&p, 1, kReplyTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      error = "no answer";
      return false;
    }
    char buf[4096];
    // A poll error other than EINTR skips the read and reports a read failure with poll's errno.
    const ssize_t n = ready > 0 ? ::read(fd_, buf, sizeof buf) : -1;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n == 0 ? "the daemon closed the connection" : std::string("read failed: ") + std::strerror(errno);
      return false;
    }
    input_.append(buf, size_t(n));
  }
}

}  // namespace ctl
