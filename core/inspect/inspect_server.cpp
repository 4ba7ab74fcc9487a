/*
 * Runs the inspection socket on the loop. A listening event accepts clients, each client's event
 * reads bytes into its CommandReader, Serve() runs complete lines through the registry, and
 * Flush() writes each answer. A client's methods never delete it: Close() only releases its
 * descriptor and activates the collector, whose Collect() later removes every released client from
 * the list. This lets a client close itself from inside its own callback.
 */
#include "core/inspect/inspect_server.h"

#include <cerrno>
#include <iostream>
#include <sys/socket.h>
#include <unistd.h>

#include "core/diagnostics/ext.h"
#include "core/inspect/show_registry.h"
#include "core/loop/mux_clock.h"
#include "platform/unix_socket.h"

namespace Inspect {

Server::~Server() { Deactivate(); }

bool Server::Activate(const std::string& path) {
  // Activating again first tears down the previous listener, its socket file and all clients.
  Deactivate();
  std::string error;
  Fd sock(platform::listen_unix(path, int(kMaxClients), error));
  if (!sock.valid()) {
    std::cerr << ext::header(this) << "can't serve " << path << ": " << error << std::endl;
    return false;
  }
  path_ = path;
  listener_.Bind<Server>("Inspect::Server::OnAccept", &Server::OnAccept, this);
  listener_.Schedule(std::move(sock), POLLIN);
  collector_.Bind(this, &Server::Collect);
  return true;
}

void Server::Deactivate() {
  clients_.clear();
  collector_.Deactivate();
  // When there is no listener, there is no socket file to remove and path_ is kept.
  if (!listener_.fd().valid()) return;
  listener_.Release();
  platform::remove_unix(path_);
  path_.clear();
}

void Server::OnAccept(int fd, short revents) {
  if (!(revents & POLLIN)) return;
  uint32_t over = 0;
  int client;
  // Accepts every pending connection in one wake-up, until accept4 fails.
  while ((client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0) {
    if (Live() >= kMaxClients) {
      Client* idle = Displaceable();
      if (!idle) {
        ::close(client);
        ++over;
        continue;
      }
      // The displaced client is only released here. Live() no longer counts it, so the newcomer
      // fits even though the list holds both until Collect().
      idle->Close("idle, its place taken by a new client");
    }
    auto c = std::make_unique<Client>();
    c->owner = this;
    c->id = next_id_++;
    c->last_active = Mux::milliseconds();
    c->event.Bind<Client>("Inspect::Server::OnClient", &Client::OnEvent, c.get());
    c->event.Schedule(Fd(client), POLLIN);
    clients_.push_back(std::move(c));
  }
  if (over) {
    refused_ += over;
    std::cerr << ext::header(this) << over << " connection(s) over the limit of " << kMaxClients << " closed"
              << std::endl;
  }
}

size_t Server::Live() const {
  size_t live = 0;
  for (const auto& c : clients_) live += c->event.fd().valid() ? 1 : 0;
  return live;
}

Server::Client* Server::Displaceable() const {
  const uint32_t now = Mux::milliseconds();
  Client* longest = nullptr;
  for (const auto& c : clients_) {
    // Skips closed clients, clients with an answer pending and clients idle for less than kIdleMs.
    // The signed difference stays right across the 32-bit clock's wrap: now 5000 and last_active
    // 4294967000 give 5296 ms.
    if (!c->event.fd().valid() || !c->output.empty() || int32_t(now - c->last_active) < int32_t(kIdleMs)) continue;
    if (!longest || int32_t(c->last_active - longest->last_active) < 0) longest = c.get();
  }
  return longest;
}

void Server::Client::OnEvent(int fd, short revents) {
  if (!event.fd().valid() || !revents) return;
  // A pending answer is written first; a false return means Flush() has closed the client.
  if ((revents & POLLOUT) && !Flush(fd)) return;
  if (revents & (POLLIN | POLLHUP | POLLERR)) {
    if (!output.empty()) {
      // Not reading while an answer waits: the peer is gone or not reading.
      if (revents & (POLLHUP | POLLERR)) Close(nullptr);
      return;
    }
    char buf[kReadChunk];
    ssize_t n = ::read(fd, buf, sizeof buf);
    // 0 is end of file. EAGAIN, EWOULDBLOCK and EINTR only mean nothing more to read, and Serve()
    // still runs on what is buffered.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      Close(nullptr);
      return;
    }
    if (n > 0) reader.feed(buf, size_t(n));
  }
  Serve(fd);
}

void Server::Client::Serve(int fd) {
  // Each pass runs one command. The loop stops as soon as an answer is not fully written, so no
  // second answer starts before the first has gone; the POLLOUT below then waits for the rest.
  for (unsigned done = 0; output.empty(); ++done) {
    if (done == kCommandsPerEvent) {
      // More lines wait: come back once the socket takes more. A peer that
      // reads nothing never makes it writable again, so the stall timer
      // runs here too.
      event.SetEvents(POLLOUT);
      stall.set(kStallMs, &Client::OnStall, this);
      return;
    }
    std::string line;
    switch (reader.next(line)) {
      case CommandReader::Outcome::more:
        event.SetEvents(POLLIN);
        return;
      case CommandReader::Outcome::too_long:
        Close("line too long");
        return;
      case CommandReader::Outcome::binary:
        Close("binary input");
        return;
      case CommandReader::Outcome::line:
        ++owner->commands_;
        last_active = Mux::milliseconds();
        output = owner->registry_.Run(line);
        if (!Flush(fd)) return;
        break;
    }
  }
  event.SetEvents(POLLOUT);
}

bool Server::Client::Flush(int fd) {
  bool progress = false;
  while (!output.empty()) {
    // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE. A return of 0 is treated like an
    // error and closes the client.
    ssize_t n = ::send(fd, output.data(), output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      Close(nullptr);
      return false;
    }
    output.erase(0, size_t(n));
    progress = true;
  }
  if (output.empty()) {
    output.shrink_to_fit();
    stall.reset();
  } else if (progress || !stall.get()) {
    stall.set(kStallMs, &Client::OnStall, this);
  }
  return true;
}

void Server::Client::OnStall() { Close("answer not read"); }

void Server::Client::Close(const char* why) {
  // Only closes given a reason are counted as dropped and logged; a peer that hung up or failed is
  // closed silently.
  if (why) {
    ++owner->dropped_;
    std::cerr << ext::header(owner) << "client " << id << " closed: " << why << std::endl;
  }
  stall.reset();
  event.Release();
  owner->collector_.Activate();
}

void Server::Collect() {
  collector_.Deactivate();
  clients_.remove_if([](const std::unique_ptr<Client>& c) { return !c->event.fd().valid(); });
}

}  // namespace Inspect
