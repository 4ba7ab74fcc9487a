#pragma once
// Listens on a TCP port and serves one peer at a time; further peers are
// refused while one is connected. The check variant, on such a refusal,
// probes the current peer aggressively and drops it when it is dead.
// Optionally the port listens on one local address only, and peers outside
// an allow-list are closed on arrival, before they count as a peer at all.

#include <cstdint>
#include <utility>

#include "core/loop/event.h"
#include "core/loop/fd.h"
#include "core/config/inet4_prefix.h"
#include "core/loop/timer.h"
#include "transport/control_service.h"

namespace Control {

class AcceptorNet : public ServiceNet {
 public:
  AcceptorNet() : AcceptorNet(0) {}
  explicit AcceptorNet(int port, bool verbose = true);
  ~AcceptorNet() override;

  bool ImplActivate() override;
  void ImplDeactivate() override;
  void ImplOnDisconnect() override {}
  virtual void ImplRefuseConnection() {}
  virtual void ImplConnected(Fd) {}

  // The listen address, in host byte order, takes effect at the next
  // Activate() (0, the default, is every address). The allow-list applies to
  // every peer that arrives after it is set; empty, the default, admits everyone.
  void SetListenAddress(uint32_t address) { listen_address_ = address; }
  void SetAllowed(INet4::PrefixList allowed) { allowed_ = std::move(allowed); }

  void BindSocket();
  void OnSocketEvent(int fd, short revents);
  void OnTimeout(Timer*);

  int port() const { return port_; }
  // The port actually bound (differs from port() when that is 0).
  int bound_port() const;
  bool listening() const { return listen_event_.is_attached(); }
  // Peers closed at once: not in the allow list, or while a controller was
  // connected.
  uint32_t not_allowed() const { return not_allowed_; }
  uint32_t refused() const { return refused_; }

 private:
  bool IsAllowed(const INet4::Addr& peer) const { return allowed_.empty() || allowed_.Contains(peer.address()); }

  int port_;
  uint32_t listen_address_ = INADDR_ANY;
  INet4::PrefixList allowed_;
  Fd listen_socket_;
  Timer retry_timer_;
  Event listen_event_;
  uint32_t not_allowed_ = 0, refused_ = 0;
};

class AcceptorNetCheckConnection : public AcceptorNet {
 public:
  static constexpr unsigned check_period_ms = 1000;

  AcceptorNetCheckConnection() : AcceptorNetCheckConnection(0) {}
  explicit AcceptorNetCheckConnection(int port, bool verbose = true) : AcceptorNet(port, verbose) {}

  bool ImplActivate() override;
  void ImplDeactivate() override;
  void ImplConnected(Fd socket) override;
  void ImplRefuseConnection() override;
  void ImplOnDisconnect() override;

  void SetupKeepAlive(bool fast);
  void CheckConnection();
  void OnCheckConnectionTimeout(Timer*);

  int check_mode() const { return check_mode_; }
  int countdown() const { return countdown_; }

 private:
  Timer check_timer_;
  Fd connected_;
  int check_mode_ = 0;
  int countdown_ = 0;
};

}  // namespace Control
