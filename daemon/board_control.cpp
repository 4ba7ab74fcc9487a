/*
 * Serves the simulated board's command socket on the daemon's loop. Activate binds the Unix socket
 * and watches the listener, plus a copy of the board's own descriptor that is serviced on POLLIN.
 * Each accepted client becomes a Connection whose Event reads lines, runs each one as a board
 * command and sends back what the socket takes. A finished connection releases its Event and
 * activates the collector Dpc, which later drops every connection without a valid descriptor, so a
 * Connection is not destroyed while its own OnEvent runs.
 */
#include "daemon/board_control.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/paths.h"
#include "platform/sim/board/board.h"
#include "platform/sim/board/board_watch.h"

BoardControl::~BoardControl() {
  // Turns off the board audio that Activate turned on.
  platform::sim::SimBoard::instance().command("media off");
  connections_.clear();
  listener_.Release();
  watch_.Release();
  if (!path_.empty()) ::unlink(path_.c_str());
}

bool BoardControl::Activate() {
  path_ = platform::resolve(kPath);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path needs room for its terminating NUL, hence >=.
  if (path_.size() >= sizeof addr.sun_path) {
    std::cerr << "board: control socket path too long: " << path_ << std::endl;
    path_.clear();
    return false;
  }
  std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
  Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  ::unlink(path_.c_str());
  if (!sock.valid() || ::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 ||
      ::listen(sock, 8) < 0) {
    std::cerr << "board: can't serve control socket " << path_ << ": " << std::strerror(errno) << std::endl;
    path_.clear();
    return false;
  }
  listener_.Bind<BoardControl>("BoardControl::OnAccept", &BoardControl::OnAccept, this);
  listener_.Schedule(std::move(sock), POLLIN);
  collector_.Bind(this, &BoardControl::Collect);
  watch_.Bind<BoardControl>("BoardControl::OnBoardWatch", &BoardControl::OnBoardWatch, this);
  // The watch gets its own close-on-exec copy of the board's descriptor.
  watch_.Schedule(Fd(::fcntl(platform::sim::BoardWatch::board().fd(), F_DUPFD_CLOEXEC, 0)), POLLIN);
  // The board served to people and tests carries audio.
  platform::sim::SimBoard::instance().command("media on");
  return true;
}

void BoardControl::OnBoardWatch(int, short revents) {
  if (revents & POLLIN) platform::sim::BoardWatch::board().service();
}

void BoardControl::OnAccept(int fd, short revents) {
  if (!(revents & POLLIN)) return;
  int client;
  // Accepts until the non-blocking listener has no more pending clients, so several arrivals are
  // served in one wakeup.
  while ((client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0) {
    auto c = std::make_unique<Connection>();
    c->owner = this;
    c->event.Bind<Connection>("BoardControl::OnEvent", &Connection::OnEvent, c.get());
    c->event.Schedule(Fd(client), POLLIN);
    connections_.push_back(std::move(c));
  }
}

void BoardControl::Connection::OnEvent(int fd, short revents) {
  // A connection already released but not yet collected does nothing more.
  if (!event.fd().valid()) return;
  bool eof = false;
  if (revents & (POLLIN | POLLHUP | POLLERR)) {
    char buf[1024];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) input.append(buf, size_t(n));
    // EAGAIN only means the input is drained; a zero read or any other error ends the connection.
    eof = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    size_t nl;
    while ((nl = input.find('\n')) != std::string::npos) {
      std::string line = input.substr(0, nl);
      input.erase(0, nl + 1);
      output += platform::sim::SimBoard::instance().command(line) + "\n";
    }
    // Text with no newline longer than kMaxLine gets an error reply, and the connection is closed
    // after the reply has been tried.
    if (input.size() > kMaxLine) {
      output += "error line too long\n";
      input.clear();
      eof = true;
    }
  }
  while (!output.empty()) {
    ssize_t n = ::send(fd, output.data(), output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // When the socket is full, the rest of the output stays buffered and POLLOUT is requested
    // below.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      eof = true;
      break;
    }
    output.erase(0, size_t(n));
  }
  if (eof) {
    event.Release();
    owner->collector_.Activate();
    return;
  }
  // POLLOUT is requested only while replies are pending, so a writable socket does not wake the
  // loop for nothing.
  event.SetEvents(short(output.empty() ? POLLIN : POLLIN | POLLOUT));
}

void BoardControl::Collect() {
  collector_.Deactivate();
  connections_.remove_if([](const std::unique_ptr<Connection>& c) { return !c->event.fd().valid(); });
}
