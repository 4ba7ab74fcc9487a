/*
 * Implements the connection state machine shared by the service kinds: Activate and Deactivate
 * wrap the subclass hooks, Send asks the layers for head room and hands one message down from
 * top(), and messages coming up reach the bound client. A loss reported by the stack only sets
 * Deactivating and schedules the deferred call, which then moves to Connecting and runs
 * ImplOnDisconnect followed by the client's OnDisconnect. ServiceNet::Connected turns an accepted
 * or connected socket into the Connected state.
 */
#include "transport/control_service.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <iostream>

#include "core/diagnostics/profile.h"
#include "transport/tpkt_protocol.h"

namespace Control {

const char* GetTextNotation(Service::State::Type state) {
  switch (state) {
    case Service::State::Idle: return "Idle";
    case Service::State::Connecting: return "Connecting";
    case Service::State::Deactivating: return "Deactivating";
    case Service::State::Connected: return "Connected";
  }
  return "Unknown";
}

Service::Service(bool verbose) : verbose_(verbose), socket_(new StrmProtocol) {
  // socket_ keeps the stream layer reachable for attach, release and its counters.
  add_protocol_tail(socket_);
  add_protocol_tail(new Tpkt_protocol);
  deactivate_dpc_.Bind(this, &Service::OnDeactivateDPC);
}

Service::~Service() = default;

bool Service::Activate() {
  // Tears down whatever ran before, so a second Activate restarts instead of stacking two
  // listeners or connections.
  Deactivate();
  state_ = State::Connecting;
  bool ok = ImplActivate();
  // State is Connecting while ImplActivate runs and falls back to Idle when it fails.
  if (!ok) state_ = State::Idle;
  return ok;
}

void Service::Deactivate() {
  ImplDeactivate();
  state_ = State::Idle;
}

void Service::Disconnect() {
  // Only a live connection can be lost; elsewhere this would report a
  // disconnection that never had a connection before it.
  if (state_ != State::Connected) return;
  deactivate();
}

void Service::Send(const char* data, int length) {
  if (state_ != State::Connected) {
    // During Deactivating the drop is silent because the loss has already been logged.
    if (state_ != State::Deactivating && verbose_)
      std::cerr << "Control::Service::Send() ignore Send request in " << GetTextNotation(state_) << " state."
                << std::endl;
    return;
  }
  static Profile::Point build("Control::Service::Send [1]");
  static Profile::Point hand_down("Control::Service::Send [2]");
  build.begin();
  Packet packet;
  prepare_head(packet);
  // The message must fit in the room the layers left; a negative length fails this check too.
  packet.passert(length >= 0 && size_t(length) <= packet.tailroom(), "len<=_tailroom()");
  packet.put(data, size_t(length));
  packet.check("put");
  build.end();
  hand_down.begin();
  top()->message(packet);
  hand_down.end();
}

void Service::Release() { socket_->release(); }

void Service::on_message(Packet& packet) {
  // Bytes still arriving after the loss was reported are not passed to the client.
  if (state_ == State::Deactivating || !client_) return;
  client_->OnMessage(reinterpret_cast<const char*>(packet.data()), int(packet.length()));
}

void Service::on_activated(Protocol*) {}

void Service::on_deactivated(Protocol*, const Protocol_status&) {
  if (verbose_) std::cerr << "control connection " << name_ << " closed." << std::endl;
  // Deactivating makes Send silent and on_message drop data until the deferred call runs.
  state_ = State::Deactivating;
  deactivate_dpc_.Activate();
}

void Service::OnDeactivateDPC() {
  // Deactivating the DPC first makes each scheduled run a one-shot.
  deactivate_dpc_.Deactivate();
  // The hook and the client see a service waiting for its next connection, not an Idle one.
  state_ = State::Connecting;
  ImplOnDisconnect();
  if (client_) client_->OnDisconnect();
}

void ServiceNet::Connected(Fd socket, const INet4::Addr& addr) {
  // A socket arriving while a loss is still being completed is not used.
  if (state() == State::Deactivating) return;
  int on = 1;
  // Option failures are only logged; the connection goes ahead without them.
  if (::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 && verbose())
    std::cerr << "fail set keepalive to control socket." << std::endl;
  if (::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0 && verbose())
    std::cerr << "fail to turn off Nagle algorithm." << std::endl;
  peer_ = addr;
  set_name(addr.GetString());
  // Connected is set before attach and activation, so anything raised while the stack activates
  // already meets the Connected state.
  set_state(State::Connected);
  socket_layer().attach(socket);
  activate();
  if (client()) client()->OnConnect();
}

}  // namespace Control
