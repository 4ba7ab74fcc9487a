/*
 * A single factory for modem slots. On construction it counts the DSP modems the driver lists,
 * collects free point-to-point "hdlc" interfaces and opens a loopback TCP listener for
 * authentication clients. INewSlot gives a digital slot on a free interface when data modes are
 * asked for and one is free, else a DSP slot. Slots report back through ReleaseModemSlot,
 * ReleaseInterface and Forget. Records from clients go to the slot whose modem id matches the
 * record's session, and closed clients are deleted later by the deferred reap once they are not
 * busy.
 */
#include "slots/modem/modem_factory.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "platform/auth_socket.h"
#include "platform/child_programs.h"
#include "platform/device_io.h"
#include "slots/modem/hdlc_iface.h"
#include "slots/modem/mctl_requests.h"
#include "slots/modem/modem_slot.h"

namespace {

// Entries are compared by address only, so a ModemSlot* can be removed from a list of a derived
// type. Every equal entry is removed.
template <class T>
void Erase(std::vector<T*>& list, const void* item) {
  list.erase(std::remove_if(list.begin(), list.end(), [&](T* p) { return static_cast<const void*>(p) == item; }),
             list.end());
}

}  // namespace

ModemFactory* ModemFactory::instance() {
  // The factory is built on the first call, so the counting, interface search and listener setup
  // of the constructor run once, at that point.
  static ModemFactory factory;
  return &factory;
}

ModemFactory::ModemFactory() {
  reap_.Bind(this, &ModemFactory::ReapClients);
  CountDspModems();
  FindInterfaces();
  OpenAuthSocket();
}

ModemFactory::~ModemFactory() {
  // Reaping is stopped and all clients are destroyed before the listener is released.
  reap_.Deactivate();
  clients_.clear();
  authSocket_.Release();
}

std::ostream& ModemFactory::Prefix(std::ostream& out) const {
  return out << "modem[" << dspModems_ << "," << allSlots_.size() << "]: ";
}

void ModemFactory::CountDspModems() {
  dspModems_ = 0;
  const int fd = platform::devices().open(Mctl::kDevice, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    Prefix(std::cerr) << "fail to open \"" << Mctl::kDevice << "\" : " << std::strerror(errno) << std::endl;
    return;
  }
  int previous = -1;
  for (;;) {
    // Each request passes the previous answer, -1 first. A driver answering 0, 1, 2 and then
    // ENODEV counts 3 modems. ENODEV ends the list quietly; other errors are logged.
    const int next = platform::devices().ioctl(fd, Mctl::kEnumerate, uintptr_t(intptr_t(previous)));
    if (next < 0) {
      if (errno != ENODEV) Prefix(std::cerr) << "enum fail: " << std::strerror(errno) << std::endl;
      break;
    }
    ++dspModems_;
    // A driver that repeats itself must not keep the daemon here.
    if (next == previous || dspModems_ > 4096) break;
    previous = next;
  }
  platform::devices().close(fd);
}

void ModemFactory::FindInterfaces() {
  freeInterfaces_.clear();
  std::vector<std::string> found = HdlcIface::FindPointToPoint();
  // Interfaces held by live slots are not free.
  for (const std::string& name : found) {
    const bool taken = std::any_of(digitalSlots_.begin(), digitalSlots_.end(),
                                   [&](HdlcModemSlot* s) { return s->interface() == name; });
    if (!taken) freeInterfaces_.push_back(name);
  }
  // The log lists every name found, including those held by live slots. Nothing is logged when
  // none is found.
  if (found.empty()) return;
  std::ostream& out = Prefix(std::clog) << "found point-o-point devices:";
  for (const std::string& name : found) out << ' ' << name;
  out << std::endl;
}

void ModemFactory::OpenAuthSocket() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    Prefix(std::cerr) << "fail to bind auth socket: " << std::strerror(errno) << std::endl;
    return;
  }
  // socket holds the descriptor. Only on success is it moved into authSocket_, which then watches
  // it for POLLIN.
  Fd socket(fd);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(platform::auth_port());
  // The listener is bound to the loopback address, so only local processes can connect.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
    Prefix(std::cerr) << "fail to bind auth socket: " << std::strerror(errno) << std::endl;
    return;
  }
  if (platform::listen_auth_socket(fd, 64) < 0) {
    Prefix(std::cerr) << "fail to listen auth socket: " << std::strerror(errno) << std::endl;
    return;
  }
  if (!NonBlockMode(fd)) {
    Prefix(std::cerr) << "can't set socket to non block mode: " << std::strerror(errno) << std::endl;
    return;
  }
  authSocket_.Bind("ModemFactory::OnSocketEvent", &ModemFactory::OnSocketEvent, this);
  authSocket_.Schedule(std::move(socket), POLLIN);
}

void ModemFactory::OnSocketEvent(int fd, short revents) {
  // An error on the listener releases it, and no later connections are accepted.
  if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
    Prefix(std::cerr) << "auth server socket error." << std::endl;
    authSocket_.Release();
    return;
  }
  if (!(revents & POLLIN)) return;
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  const int client = ::accept4(fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
  // A failed accept, for example on a wakeup with nothing pending, is dropped without a log.
  if (client < 0) return;
  if (!NonBlockMode(client)) {
    Prefix(std::cerr) << "fail to set nonblock mode." << std::endl;
    ::close(client);
    return;
  }
  char text[INET_ADDRSTRLEN] = "?";
  ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  const std::string name = std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
  // The factory owns every client. A client is removed only in ReapClients.
  clients_.push_back(std::make_unique<AuthClient>(*this, client, name));
  Prefix(std::clog) << "incoming auth connection from " << name << std::endl;
}

void ModemFactory::OnAuth(AuthClient&, const Modem::AuthRecord& record) {
  for (ModemSlot* slot : allSlots_) {
    // The first slot whose modem id equals the record's session gets the record. A record for no
    // known session is only logged.
    if (slot->modem_id() == record.session) {
      slot->OnAuth(record);
      return;
    }
  }
  Prefix(std::cerr) << "receive auth request for unknown session " << record.session << std::endl;
}

void ModemFactory::OnClientClosed(AuthClient& client) {
  Prefix(std::clog) << "auth client " << client.peer() << " disconnected." << std::endl;
  // Deletion is left to reap_, so a client may report its close from inside its own handler
  // without being destroyed under it.
  reap_.Activate();
}

void ModemFactory::ReapClients() {
  reap_.Deactivate();
  // Busy closed clients stay. If any closed client is left, the reap is scheduled again, so it
  // repeats until all closed clients are gone.
  clients_.remove_if([](const std::unique_ptr<AuthClient>& c) { return c->closed() && !c->busy(); });
  if (std::any_of(clients_.begin(), clients_.end(), [](auto& c) { return c->closed(); })) reap_.Activate();
}

AuthClient* ModemFactory::ClientOf(int session) {
  // Only open clients count. With several on one session, the earliest connected wins.
  for (auto& c : clients_)
    if (!c->closed() && c->session() == session) return c.get();
  return nullptr;
}

void ModemFactory::Query(LGCP::Resources& resources) {
  // Both counts are refreshed on each query. The digital modem count is the number of free
  // interfaces only.
  CountDspModems();
  FindInterfaces();
  resources.get_modem() = dspModems_;
  resources.get_digital_modems() = int(freeInterfaces_.size());
}

Slot* ModemFactory::INewSlot(const LGCP::CreateParams& params) {
  if (!params.is_modem()) return nullptr;
  const TERM::ModemParams& modem = params.get_modem();
  ModemSlot* slot = nullptr;
  // A digital slot needs at least one data mode in the params and a free interface. It takes the
  // first free one out of the list. Otherwise a DSP slot is made, even when no DSP modem was
  // counted.
  if (modem.has_ddm() && modem.get_ddm().size() > 0 && !freeInterfaces_.empty()) {
    const std::string name = freeInterfaces_.front();
    freeInterfaces_.erase(freeInterfaces_.begin());
    auto* digital = new HdlcModemSlot(*this, modem, name);
    digitalSlots_.push_back(digital);
    slot = digital;
  } else {
    auto* dsp = new DspModemSlot(*this, modem);
    dspSlots_.push_back(dsp);
    slot = dsp;
  }
  allSlots_.push_back(slot);
  return slot;
}

// The slot leaves the DSP list only; it stays in allSlots_ until Forget.
void ModemFactory::ReleaseModemSlot(DspModemSlot* slot) { Erase(dspSlots_, slot); }

void ModemFactory::ReleaseInterface(HdlcModemSlot* slot, const std::string& name) {
  Erase(digitalSlots_, slot);
  // The name is added only when absent, so the free list has no duplicates. It goes to the end and
  // is handed out after the others.
  if (std::find(freeInterfaces_.begin(), freeInterfaces_.end(), name) == freeInterfaces_.end())
    freeInterfaces_.push_back(name);
}

// Called from the slot destructor, so a deleted slot is left in none of the three lists.
void ModemFactory::Forget(ModemSlot* slot) {
  Erase(dspSlots_, slot);
  Erase(digitalSlots_, slot);
  Erase(allSlots_, slot);
}
