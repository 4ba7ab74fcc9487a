/*
 * Builds LGCP messages, encodes them in aligned PER, wraps them in TPKT frames and carries them
 * over a loopback TCP connection to the daemon under test, with helpers that pick a port and check
 * whether one listens. A Controller keeps what it reads in one buffer, input_: fill appends what
 * recv returns, front_frame measures the frame at its head, drop_power_signals removes leading
 * power signals unless they are kept, and wait_frame loops over these until a whole frame is
 * buffered. receive, closed_by_peer and silent all rest on wait_frame. When a pump is set, every
 * wait polls with a zero timeout and calls the pump between polls, so a server on the same thread
 * keeps running.
 */
#include "tests/e2e/controller.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <iterator>
#include <random>
#include <utility>
#include <vector>

#include "asn1/per/coder_env.h"

namespace e2e {

// The result is the bare payload; Frame adds the TPKT header.
Bytes Encode(const LGCP::Message& message) {
  Bytes out;
  ASN1::CoderEnv(ASN1::CoderEnv::per_Aligned).encode(message, std::back_inserter(out));
  return out;
}

Bytes Frame(const Bytes& payload) {
  // The TPKT length counts the four header bytes and is stored big-endian in 16 bits: a 10-byte
  // payload gives 03 00 00 0E.
  const size_t length = payload.size() + 4;
  Bytes out(length);
  out[0] = 3;
  out[1] = 0;
  out[2] = uint8_t(length >> 8);
  out[3] = uint8_t(length);
  std::copy(payload.begin(), payload.end(), out.begin() + 4);
  return out;
}

LGCP::Message Command(const std::function<void(LGCP::Command&)>& build, std::optional<int> seq,
                      std::optional<unsigned> slot) {
  LGCP::Message message;
  // Each field is set only when given, so Ping() carries neither and the daemon's answer carries
  // neither.
  if (seq) message.set_seq(ASN1::INTEGER(*seq));
  if (slot) message.set_slot(LGCP::Message::slot::value_type(*slot));
  build(message.get_pdu().get_command());
  return message;
}

LGCP::Message Ping(std::optional<int> seq, std::optional<unsigned> slot) {
  return Command([](LGCP::Command& c) { c.get_ping(); }, seq, slot);
}

namespace {
// The port goes in network order; callers replace the address when they bind to any address or to
// a given one.
sockaddr_in Loopback(int port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(uint16_t(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return sa;
}
}  // namespace

namespace {
// The kernel hands out ports of this range to every connect() and bind(0) on
// the machine: a port chosen there can be taken by another test between the
// choice and the daemon's bind, and a daemon on a held clock never retries.
std::pair<int, int> EphemeralRange() {
  // A file that cannot be read, or that holds a pair outside 1..65535 or out of order, falls back
  // to 32768..60999.
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0, high = 0;
  if (in >> low >> high && 0 < low && low <= high && high <= 65535) return {low, high};
  return {32768, 60999};
}

bool Bindable(int port) {
  Fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in sa = Loopback(port);
  sa.sin_addr.s_addr = htonl(INADDR_ANY);
  return ::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}
}  // namespace

// Ports are drawn at random from 10000..low-1 and high+1..65535, up to 200 tries. With
// 32768..60999 the sides are 10000..32767 and 61000..65535, and each side is drawn equally often
// whatever its size. Mixing the pid into the seed keeps parallel test processes from drawing the
// same ports.
int FreePort() {
  const auto [low, high] = EphemeralRange();
  std::vector<std::pair<int, int>> outside;
  if (low > 10000) outside.emplace_back(10000, low - 1);
  if (high < 65535) outside.emplace_back(high + 1, 65535);
  static std::mt19937 pick(std::random_device{}() ^ unsigned(::getpid()));
  for (int attempt = 0; attempt < 200 && !outside.empty(); ++attempt) {
    const auto [first, last] = outside[pick() % outside.size()];
    // The width includes both ends: 61000..65535 gives 4536 choices.
    const int port = first + int(pick() % unsigned(last - first + 1));
    if (Bindable(port)) return port;
  }
  // No room outside the range: any port the kernel gives.
  Fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in sa = Loopback(0);
  // The fallback port is the one the kernel assigned to this bind, read back with getsockname; it
  // is -1 when even that bind fails.
  if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return -1;
  socklen_t len = sizeof sa;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
  return ntohs(sa.sin_port);
}

bool Listening(int port) {
  // /proc/net/tcp: "sl local_address rem_address st ...", addresses as
  // HEXADDR:HEXPORT, state 0A for LISTEN.
  std::ifstream in("/proc/net/tcp");
  std::string line;
  // The first line is the column header.
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    if (!(fields >> slot >> local >> remote >> state)) continue;
    const size_t colon = local.find(':');
    if (colon == std::string::npos || state != "0A") continue;
    // The port is the hex part after the colon: 0100007F:1F90 is port 8080.
    if (std::stoi(local.substr(colon + 1), nullptr, 16) == port) return true;
  }
  return false;
}

bool Controller::connect(int port) { return connect(port, "127.0.0.1", ""); }

bool Controller::connect(int port, const std::string& to, const std::string& from) {
  // Clearing the buffer and eof_ first keeps bytes or an end seen on an earlier connection from
  // being read on this one.
  reset_input();
  socket_ = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!from.empty()) {
    sockaddr_in local = Loopback(0);
    if (::inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 ||
        ::bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      // On every failure socket_ is emptied, so connected() reports false.
      socket_ = Fd();
      return false;
    }
  }
  sockaddr_in sa = Loopback(port);
  if (::inet_pton(AF_INET, to.c_str(), &sa.sin_addr) != 1 ||
      ::connect(socket_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    socket_ = Fd();
    return false;
  }
  // With nobody listening yet, the kernel may pick the destination port as
  // the source and connect the socket to itself.
  sockaddr_in local{}, peer{};
  socklen_t local_len = sizeof local, peer_len = sizeof peer;
  if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &local_len) == 0 &&
      ::getpeername(socket_, reinterpret_cast<sockaddr*>(&peer), &peer_len) == 0 &&
      local.sin_port == peer.sin_port && local.sin_addr.s_addr == peer.sin_addr.s_addr) {
    socket_ = Fd();
    return false;
  }
  int one = 1;
  ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return true;
}

bool Controller::send_raw(const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE;
    // MSG_DONTWAIT keeps the loop in control when the buffer is full.
    ssize_t n = ::send(socket_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    // The peer's window is full: let it read.
    if (pump_) pump_();
    // With a pump, poll returns at once and the pump runs each round; without one, the wait for
    // room is up to 100 ms.
    pollfd p{socket_, POLLOUT, 0};
    ::poll(&p, 1, pump_ ? 0 : 100);
  }
  return true;
}

bool Controller::wait_readable(int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    pollfd p{socket_, POLLIN, 0};
    // poll reports hang-up and error too, so true can also mean recv will see the end.
    if (::poll(&p, 1, pump_ ? 0 : 20) == 1) return true;
    // The deadline is checked after the poll, so even a zero timeout polls once.
    if (std::chrono::steady_clock::now() >= end) return false;
    if (pump_) pump_();
  }
}

bool Controller::fill(int timeout_ms) {
  if (eof_ || !wait_readable(timeout_ms)) return false;
  uint8_t chunk[4096];
  const ssize_t r = ::recv(socket_, chunk, sizeof chunk, 0);
  // An error counts as the end, just like an orderly close.
  if (r <= 0)
    eof_ = true;
  else
    input_.insert(input_.end(), chunk, chunk + r);
  // True means progress: either bytes arrived or the end was seen.
  return true;
}

size_t Controller::front_frame() const {
  // The result is 0 while more bytes are needed. For 03 00 00 0A followed by six bytes it is 10.
  if (input_.size() < 4) return 0;
  const size_t length = size_t(input_[2]) << 8 | input_[3];
  // Handing out the whole buffer lets receive drop and reject it rather than wait forever.
  if (input_[0] != 3 || length < 4) return input_.size();  // not a frame: hand it out whole
  return input_.size() >= length ? length : 0;
}

void Controller::drop_power_signals() {
  if (keep_power_) return;
  // The loop stops at the first frame that is incomplete, does not decode or is not a power
  // signal.
  for (size_t length = front_frame(); length >= 4 && input_[0] == 3; length = front_frame()) {
    LGCP::Message message;
    if (!ASN1::CoderEnv(ASN1::CoderEnv::per_Aligned).decode(input_.begin() + 4, input_.begin() + long(length), message))
      return;
    if (!message.get_pdu().is_signal() || !message.get_pdu().get_signal().is_power()) return;
    input_.erase(input_.begin(), input_.begin() + long(length));
  }
}

bool Controller::wait_frame(int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    drop_power_signals();
    if (front_frame() > 0) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // A partial frame keeps the loop going until the deadline; after the end is seen, the next
    // fill fails and the wait returns false.
    if (!fill(int(std::max<long long>(0, left.count()))) && (eof_ || left.count() <= 0)) return false;
  }
}

std::optional<LGCP::Message> Controller::receive(int timeout_ms) {
  if (!wait_frame(timeout_ms)) return std::nullopt;
  const size_t length = front_frame();
  Bytes frame(input_.begin(), input_.begin() + long(length));
  // The frame is removed before decoding, so a payload that does not decode is not seen again.
  input_.erase(input_.begin(), input_.begin() + long(length));
  // This rejects the non-frame bytes that front_frame hands out whole.
  if (frame[0] != 3 || frame.size() < 4 || (size_t(frame[2]) << 8 | frame[3]) != frame.size()) return std::nullopt;
  LGCP::Message message;
  if (!ASN1::CoderEnv(ASN1::CoderEnv::per_Aligned).decode(frame.begin() + 4, frame.end(), message))
    return std::nullopt;
  return message;
}

bool Controller::closed_by_peer(int timeout_ms) {
  // Data first means the peer had not closed.
  if (wait_frame(timeout_ms)) return false;
  // A timeout with the connection still open gives false.
  return eof_;
}

// A partial frame still counts as silence. Power signals are dropped first, so they do not break
// it unless they are kept.
bool Controller::silent(int timeout_ms) { return !wait_frame(timeout_ms) && !eof_; }

}  // namespace e2e
