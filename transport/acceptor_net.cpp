/*
 * Accepts TCP peers for a control service one at a time. Activation opens a listening socket and
 * retries the bind every 5 s until it works. The socket event then accepts and screens each
 * pending peer, and turns a second one away while a peer is served. The CheckConnection variant
 * polls the served socket's TCP state on a timer. A refused newcomer switches it to fast keepalive
 * probes, so a dead peer is found and dropped quickly.
 */
#include "transport/acceptor_net.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <iostream>

namespace Control {

namespace {
constexpr unsigned kBindRetryMs = 5000;
}

AcceptorNet::AcceptorNet(int port, bool verbose) : ServiceNet(verbose), port_(port) {}

AcceptorNet::~AcceptorNet() { ImplDeactivate(); }

bool AcceptorNet::ImplActivate() {
  listen_socket_ = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
  if (!listen_socket_.valid()) {
    if (verbose()) std::cerr << "can't create socket:" << std::strerror(errno) << std::endl;
    return false;
  }
  int on = 1;
  ::setsockopt(listen_socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // A failed bind still counts as a successful activation; BindSocket keeps retrying on its own
  // timer.
  BindSocket();
  return true;
}

void AcceptorNet::BindSocket() {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(listen_address_);
  sa.sin_port = htons(uint16_t(port_));
  if (::bind(listen_socket_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    if (verbose())
      std::cerr << "can't bind to socket: \"" << std::strerror(errno) << "\" " << " waiting..." << std::endl;
    // Each failed attempt sets the timer again, so the bind is retried every 5000 ms until it
    // works or the service is deactivated.
    retry_timer_.set(kBindRetryMs, &AcceptorNet::OnTimeout, this);
    return;
  }
  // A backlog of 1, since only one peer is served at a time.
  if (::listen(listen_socket_, 1) != 0) {
    if (verbose()) std::cerr << "can't listen socket: " << std::strerror(errno) << std::endl;
    Deactivate();
    return;
  }
  if (!listen_socket_.NonBlock()) {
    if (verbose()) std::cerr << "can't set socket to non block mode: " << std::strerror(errno) << std::endl;
    Deactivate();
    return;
  }
  listen_event_.Bind<AcceptorNet>("AcceptorNet::OnSocketEvent", &AcceptorNet::OnSocketEvent, this);
  listen_event_.Schedule(listen_socket_, POLLIN);
}

int AcceptorNet::bound_port() const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  // Returns -1 when no socket is open. While the bind is still being retried, the socket is
  // unbound and the port read is 0.
  if (!listen_socket_.valid() || ::getsockname(listen_socket_, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
    return -1;
  return ntohs(sa.sin_port);
}

void AcceptorNet::OnTimeout(Timer*) { BindSocket(); }

void AcceptorNet::OnSocketEvent(int, short revents) {
  if (!(revents & POLLIN)) return;
  // Accepts until accept4 fails, which on the non-blocking listener means no peer is waiting, so
  // one event drains every waiting peer.
  for (;;) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    Fd socket(::accept4(listen_socket_, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC));
    if (!socket.valid()) return;
    INet4::Addr addr(sa);
    // Checked first: a stranger must neither become the controller nor make
    // the liveness check probe the one there is.
    if (!IsAllowed(addr)) {
      ++not_allowed_;
      if (verbose()) std::cerr << "connection from " << addr << " not in the allow list, closed." << std::endl;
      continue;  // the socket closes here
    }
    // While a peer is served, a newcomer is closed at once; ImplRefuseConnection lets a subclass
    // treat this as a sign the served peer may be gone.
    if (state() == State::Connected) {
      ++refused_;
      if (verbose()) std::cerr << "refuse connection from " << addr << std::endl;
      ImplRefuseConnection();
      continue;  // the refused socket closes here
    }
    if (!socket.NonBlock()) {
      if (verbose()) std::cerr << "can't set socket to non block mode: " << std::strerror(errno) << std::endl;
      continue;
    }
    if (verbose()) std::cout << "new connection from " << addr << std::endl;
    Connected(socket, addr);
    ImplConnected(socket);
  }
}

void AcceptorNet::ImplDeactivate() {
  retry_timer_.reset();
  listen_event_.Release();
  listen_socket_.close();
  // A peer served when the service stops must not go on feeding a stopped
  // service; nothing is reported for it, as for any deactivation.
  Release();
}

bool AcceptorNetCheckConnection::ImplActivate() {
  if (!AcceptorNet::ImplActivate()) return false;
  CheckConnection();
  return true;
}

void AcceptorNetCheckConnection::ImplDeactivate() {
  check_timer_.reset();
  connected_.close();
  check_mode_ = 0;
  AcceptorNet::ImplDeactivate();
}

void AcceptorNetCheckConnection::ImplConnected(Fd socket) { connected_ = std::move(socket); }

// The kept duplicate would otherwise hold the lost connection open, and its
// peer would never see it closed.
void AcceptorNetCheckConnection::ImplOnDisconnect() {
  connected_.close();
  check_mode_ = 0;
}

void AcceptorNetCheckConnection::ImplRefuseConnection() {
  // check_mode_ 1 means a fast check is running, and further refusals during it do not restart the
  // countdown.
  if (check_mode_ != 0) return;
  check_mode_ = 1;
  // Two checks that find the congestion state not Open close the connection; e.g. countdown goes
  // from 2 to 1 on the first, then to 0 and a close on the second.
  countdown_ = 2;
  SetupKeepAlive(true);
  if (verbose()) std::cerr << "CheckConnectionState CheckConnection" << std::endl;
}

void AcceptorNetCheckConnection::SetupKeepAlive(bool fast) {
  if (!connected_.valid()) return;
  int on = 1;
  // Fast: first probe after 1 s idle, then one per second, given up after 3 unanswered, so a dead
  // peer fails in about 4 s. Slow: 7200 s, 75 s and 9 probes.
  int idle = fast ? 1 : 7200;
  int interval = fast ? 1 : 75;
  int count = fast ? 3 : 9;
  ::setsockopt(connected_, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(connected_, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(connected_, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(connected_, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

void AcceptorNetCheckConnection::OnCheckConnectionTimeout(Timer*) { CheckConnection(); }

void AcceptorNetCheckConnection::CheckConnection() {
  if (state() == State::Connected && connected_.valid()) {
    bool close = false;
    tcp_info info{};
    socklen_t len = sizeof info;
    // An answer shorter than the kernel's record (an emulator passing it as
    // a plain int) does not tell the states: treat it as unavailable.
    constexpr socklen_t needed = offsetof(tcp_info, tcpi_rto) + sizeof(info.tcpi_rto);
    if (::getsockopt(connected_, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 && len >= needed) {
      if (info.tcpi_state != TCP_ESTABLISHED) {
        if (verbose()) std::cerr << "connection from " << peer_name() << " closed: tcp socket change state." << std::endl;
        close = true;
      }
      if (check_mode_ == 1) {
        if (info.tcpi_ca_state != TCP_CA_Open) {
          if (--countdown_ <= 0) {
            if (verbose())
              std::cerr << "connection from " << peer_name() << " closed: tcp socket change ca_state." << std::endl;
            close = true;
          }
        } else {
          // The congestion state is back to Open, so the peer answered: the check ends and slow
          // keepalive returns.
          check_mode_ = 0;
          SetupKeepAlive(false);
          if (verbose()) std::cerr << "CheckConnectionState Idle" << std::endl;
        }
      }
    }
    int error = 0;
    len = sizeof error;
    // A pending socket error, such as one left by failed keepalive probes, also closes the
    // connection; errno is reported when getsockopt itself failed.
    if (::getsockopt(connected_, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
      if (verbose())
        std::cerr << "connection from " << peer_name() << " closed: " << std::strerror(error ? error : errno)
                  << std::endl;
      close = true;
    }
    if (close) {
      check_mode_ = 0;
      // Keepalive is reset while connected_ still holds the socket, since SetupKeepAlive does
      // nothing once it is closed.
      SetupKeepAlive(false);
      Disconnect();
      if (verbose()) std::cerr << "CheckConnectionState Idle" << std::endl;
    }
  }
  // Rearmed on every call, whether or not a peer is served, so the check runs for as long as the
  // service is active.
  check_timer_.set(check_period_ms, &AcceptorNetCheckConnection::OnCheckConnectionTimeout, this);
}

}  // namespace Control
