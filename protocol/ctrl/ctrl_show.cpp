/*
 * Registers "show controller", which prints ctrlServer's connection state, its counters and the
 * heartbeat. The port, the peer address and the refusal counts appear only when the connection is
 * of the matching concrete kind, which dynamic_cast finds.
 */
#include "protocol/ctrl/ctrl_show.h"

#include <ostream>

#include "core/inspect/show_registry.h"
#include "core/loop/mux_clock.h"
#include "protocol/ctrl/ctrl_server.h"
#include "protocol/ctrl/heartbeat.h"
#include "transport/acceptor_net.h"

namespace {

bool ShowController(const std::vector<std::string>& args, std::ostream& out) {
  if (!args.empty()) {
    out << "unexpected \"" << args[0] << "\"";
    return false;
  }
  const Control::Service* connection = ctrlServer.connection();
  // dynamic_cast of a null pointer yields null, so acceptor is also null in the case handled just
  // below.
  const auto* acceptor = dynamic_cast<const Control::AcceptorNet*>(connection);
  if (!connection) {
    out << "controller: no control connection\n";
    return true;
  }
  const bool connected = connection->state() == Control::Service::State::Connected;
  out << "state: " << (connected ? "connected" : "no controller") << '\n';
  if (acceptor) out << "port: " << acceptor->bound_port() << '\n';
  const auto* net = dynamic_cast<const Control::ServiceNet*>(connection);
  if (connected && net) out << "address: " << net->peer_name() << '\n';
  const Mux::timeval& since = ctrlServer.connected_since();
  // A zero time means no controller has connected yet; after a disconnect, the time of the last
  // connect is shown.
  if (since.tv_sec || since.tv_usec)
    out << (connected ? "connected since: " : "last connected: ") << Mux::timevaltostring(since) << '\n';
  const CtrlSrv::Server::Counters& n = ctrlServer.counters();
  // Responses are the sum of the two counts, and Send counts only what it handed to the
  // connection.
  out << "commands: " << n.commands << '\n'
      << "responses: " << n.successes + n.errors << " (success " << n.successes << ", error " << n.errors << ")\n"
      << "signals: " << n.signals << '\n'
      << "undecodable messages: " << n.undecodable << '\n';
  const HeartBeatCtl* heartbeat = HeartBeatCtl::instance();
  out << "heartbeat: ";
  if (heartbeat->armed()) {
    // Clamped to 0 when the deadline is already past, so for example -15 shows as 0.
    const int32_t left = heartbeat->remaining_ms();
    out << "armed, " << (left > 0 ? left : 0) << " ms left of " << HeartBeatCtl::timeout_ms << '\n';
  } else {
    out << "idle (armed by the first command)\n";
  }
  if (acceptor)
    out << "refused connections: " << acceptor->refused() << " while connected, " << acceptor->not_allowed()
        << " not in the allow list\n";
  return true;
}

}  // namespace

void AddControllerShowCommands(Inspect::Registry& registry) {
  registry.Add("show controller", "",
               "the controller: address, connected since, commands, responses, signals, heartbeat, refusals",
               ShowController);
}
