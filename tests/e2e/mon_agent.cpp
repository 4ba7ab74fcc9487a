/*
 * Runs the test's side of the gateway's agent link. The constructor opens a loopback listener on a
 * port the kernel picks. accept() takes one connection and starts a fresh session. pump() cuts the
 * received bytes into whole frames, records each frame and lets the session answer it, and the
 * session's lines are later filtered by settings().
 */
#include "tests/e2e/mon_agent.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>

namespace e2e {

TestAgent::TestAgent() {
  listener_ = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On failure the constructor stops here and port_ stays -1.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listener_, 4) != 0) return;
  socklen_t len = sizeof sa;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&sa), &len);
  // The kernel chose the port at bind time, so it is read back here.
  port_ = ntohs(sa.sin_port);
}

bool TestAgent::accept(int timeout_ms) {
  pollfd p{listener_, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) != 1) return false;
  link_ = Fd(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
  closed = false;
  // Leftover bytes from an earlier link must not prefix this link's first frame.
  pending_.clear();
  // Each link gets a new session.
  session_ = std::make_unique<MonAgent::Session>([this](const std::string& line) { lines.push_back(line); });
  return link_.valid();
}

bool TestAgent::pump(int timeout_ms, size_t until) {
  if (!link_.valid()) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // frames counts everything since the last clear(), not only what this call read.
    if (until > 0 && frames.size() >= until) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // Running out of time still returns true; false means the link closed.
    if (left.count() <= 0) return true;
    pollfd p{link_, POLLIN, 0};
    if (::poll(&p, 1, int(left.count())) != 1) continue;
    uint8_t buffer[65536];
    const ssize_t n = ::recv(link_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      closed = true;
      link_ = Fd();
      return false;
    }
    pending_.insert(pending_.end(), buffer, buffer + n);
    // Whole frames are kept as they came, then answered.
    while (pending_.size() >= 4) {
      // Bytes 2 and 3 give the whole frame's length big-endian, header included: 0x00 0x07 means a
      // seven-byte frame.
      const size_t length = size_t(pending_[2]) << 8 | pending_[3];
      // A length under the four-byte header would never advance, so parsing stops.
      if (length < 4 || pending_.size() < length) break;
      frames.emplace_back(pending_.begin(), pending_.begin() + long(length));
      MonAgent::Bytes reply;
      // Set before every frame, so set_answering() takes effect from the next frame.
      session_->set_answering(answering_);
      session_->Feed(pending_.data(), length, reply);
      if (!reply.empty()) send_raw(reply);
      pending_.erase(pending_.begin(), pending_.begin() + long(length));
    }
  }
}

bool TestAgent::send_raw(const MonAgent::Bytes& bytes) {
  return ::send(link_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

std::vector<std::string> TestAgent::settings() const {
  std::vector<std::string> out;
  for (const std::string& line : lines)
    if (line.find(" = ") != std::string::npos) out.push_back(line);
  return out;
}

}  // namespace e2e
