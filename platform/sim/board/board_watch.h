#pragma once
// Descriptors the simulated board itself waits on (the sockets of the far
// ends of its lines). They sit in one epoll set whose descriptor fd() the
// host's event loop polls for input; on readiness it calls service(), which
// runs the callback of each ready descriptor. So the board needs no thread
// of its own and its models stay out of the daemon's loop.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace platform::sim {

class BoardWatch {
 public:
  using Callback = std::function<void(uint32_t epoll_events)>;

  static BoardWatch& board();
  BoardWatch();
  ~BoardWatch();
  BoardWatch(const BoardWatch&) = delete;
  BoardWatch& operator=(const BoardWatch&) = delete;

  // Readable whenever a watched descriptor is ready.
  int fd() const { return epoll_; }
  void watch(int fd, uint32_t epoll_events, Callback callback);
  void modify(int fd, uint32_t epoll_events);
  void unwatch(int fd);
  // Runs the callbacks of the descriptors ready now; never waits.
  void service();
  size_t watched() const { return callbacks_.size(); }

 private:
  int epoll_ = -1;
  std::map<int, std::shared_ptr<Callback>> callbacks_;
};

}  // namespace platform::sim
