/*
 * Keeps a map from descriptor to callback beside one epoll set, and dispatches ready events from
 * service() without blocking.
 */
#include "platform/sim/board/board_watch.h"

#include <sys/epoll.h>
#include <unistd.h>

namespace platform::sim {

BoardWatch& BoardWatch::board() {
  static BoardWatch watch;
  return watch;
}

BoardWatch::BoardWatch() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {}

BoardWatch::~BoardWatch() {
  if (epoll_ >= 0) ::close(epoll_);
}

void BoardWatch::watch(int fd, uint32_t events, Callback callback) {
  epoll_event e{};
  e.events = events;
  e.data.fd = fd;
  // Adding a descriptor already in the set fails, so it is modified instead; watch() thus also
  // replaces a descriptor's events and callback.
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e) < 0) ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &e);
  callbacks_[fd] = std::make_shared<Callback>(std::move(callback));
}

void BoardWatch::modify(int fd, uint32_t events) {
  epoll_event e{};
  e.events = events;
  e.data.fd = fd;
  ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &e);
}

void BoardWatch::unwatch(int fd) {
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  callbacks_.erase(fd);
}

void BoardWatch::service() {
  epoll_event ready[32];
  const int n = ::epoll_wait(epoll_, ready, 32, 0);
  for (int i = 0; i < n; ++i) {
    auto it = callbacks_.find(ready[i].data.fd);
    if (it == callbacks_.end()) continue;  // unwatched by an earlier callback
    // The copied shared pointer keeps the callback alive even if it unwatches its own descriptor
    // while running.
    std::shared_ptr<Callback> callback = it->second;
    (*callback)(ready[i].events);
  }
}

}  // namespace platform::sim
