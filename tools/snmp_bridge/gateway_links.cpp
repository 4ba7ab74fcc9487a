/*
 * Keeps the TCP listener the gateway connects to and one link per accepted connection, each link
 * with its own MON session reporting to the shared bridge. main's select loop calls AddFds to
 * watch the listener and the links, then Process, which reads ready links, drops closed or broken
 * ones and accepts a pending connection last. Each read feeds the session, then lets the bridge
 * send the notifications it raised, then sends the session's replies. SendSetting writes the
 * agent's own setting to every link.
 */
#include "tools/snmp_bridge/gateway_links.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace SnmpBridge {

namespace {

std::string PeerText(const sockaddr_in& sa) {
  char text[INET_ADDRSTRLEN] = "?";
  ::inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(sa.sin_port));
}

}  // namespace

bool GatewayLinks::Listen(const std::string& address, int port, std::string& error) {
  // A failed socket call is caught below, together with bind and listen.
  listener_ = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int one = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(uint16_t(port));
  // Only a dotted IPv4 address is accepted; names are not resolved.
  if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
    error = "not an IPv4 address: " + address;
    return false;
  }
  if (!listener_.valid() || ::bind(listener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(listener_, 4) != 0) {
    error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    return false;
  }
  socklen_t length = sizeof sa;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&sa), &length);
  // Reading the bound address back gives the port the kernel chose when port 0 was asked for.
  port_ = ntohs(sa.sin_port);
  return true;
}

void GatewayLinks::AddFds(fd_set& read, int& maxFd) const {
  auto add = [&](int fd) {
    FD_SET(fd, &read);
    if (fd > maxFd) maxFd = fd;
  };
  if (listener_.valid()) add(listener_);
  for (const Link& link : links_) add(link.fd);
}

void GatewayLinks::Process(const fd_set& read) {
  // i only advances past a link that is kept, because erasing moves the next link into slot i.
  for (size_t i = 0; i < links_.size();) {
    if (!FD_ISSET(links_[i].fd.get(), &read) || Read(links_[i])) {
      ++i;
      continue;
    }
    log_("gateway " + links_[i].peer + " disconnected; its items stay until it sends them again");
    links_.erase(links_.begin() + long(i));
  }
  // Accepting comes after the reads, so a new link is never tested against a set that was built
  // without it.
  if (listener_.valid() && FD_ISSET(listener_.get(), &read)) Accept();
}

void GatewayLinks::Accept() {
  sockaddr_in sa{};
  socklen_t length = sizeof sa;
  Fd fd(::accept4(listener_, reinterpret_cast<sockaddr*>(&sa), &length, SOCK_CLOEXEC));
  if (!fd.valid()) return;
  // select() cannot watch descriptors past its set.
  if (fd.get() >= FD_SETSIZE) {
    log_("gateway connection refused: too many descriptors");
    return;
  }
  // A gateway that stops reading must not hold the SNMP side up for ever.
  const timeval sendLimit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
  const std::string peer = PeerText(sa);
  // The session's lines of what went wrong; settings, sinks and pings are the bridge's.
  auto problems = [log = log_, peer](const std::string& line) {
    // Lines for settings, pings and trap sinks are routine, so they are dropped here; every other
    // line is logged with the peer.
    if (line.find(" = ") == std::string::npos && line != "ping" && line.rfind("trapsink ", 0) != 0)
      log("gateway " + peer + ": " + line);
  };
  Link link{std::move(fd), peer, std::make_unique<MonAgent::Session>(problems)};
  // All links report to the same bridge, so every gateway fills one item table.
  link.session->set_observer(&bridge_);
  log_("gateway " + link.peer + " connected");
  links_.push_back(std::move(link));
}

bool GatewayLinks::Read(Link& link) {
  uint8_t buffer[16384];
  const ssize_t n = ::recv(link.fd, buffer, sizeof buffer, 0);
  // An interrupted or empty read keeps the link.
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) return false;
  MonAgent::Bytes reply;
  const bool intact = link.session->Feed(buffer, size_t(n), reply);
  // Notifications raised by any frame completed in this chunk go out here; a frame split across
  // reads counts only once it is complete.
  bridge_.EndOfMessage();
  // Replies are sent before a broken stream is reported, so answers to the frames that came before
  // the bad bytes still go out; a failed send drops the link.
  if (!reply.empty() && ::send(link.fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) return false;
  if (!intact) log_("gateway " + link.peer + " sent bytes that are not TPKT frames: link closed");
  return intact;
}

bool GatewayLinks::SendSetting(const ItemKey& key, const std::string& value, const std::string& oid) {
  const MonAgent::Bytes frame = MonAgent::SetSignalFrame(oid, key.section, key.name, key.index, value);
  bool sent = false;
  for (Link& link : links_)
    if (::send(link.fd, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(frame.size())) sent = true;
  return sent;
}

}  // namespace SnmpBridge
