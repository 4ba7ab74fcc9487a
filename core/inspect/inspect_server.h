#pragma once
// The inspection socket: a local stream socket on the daemon's loop that
// answers read-only text commands, one per line (Inspect::Registry). It may
// never hold up the loop: every descriptor is non-blocking, a client gets
// its next answer only once the last one is written, a client whose answer
// does not drain within kStallMs is dropped, and only kMaxClients are
// served at once; when all are taken, a newcomer takes the place of the
// client idle longest, if that one has been idle for kIdleMs, so idle
// clients cannot lock the operator out.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <ostream>
#include <string>

#include "core/inspect/command_reader.h"
#include "core/loop/dpc.h"
#include "core/loop/event.h"
#include "core/loop/timer.h"

namespace Inspect {

class Registry;

class Server {
 public:
  static constexpr size_t kMaxClients = 8;
  static constexpr unsigned kStallMs = 10000;
  static constexpr unsigned kIdleMs = 60000;
  static constexpr size_t kReadChunk = 4096;
  static constexpr unsigned kCommandsPerEvent = 16;

  explicit Server(const Registry& registry) : registry_(registry) {}
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();

  // Listens at the (resolved) path; false, with a message, when it cannot.
  bool Activate(const std::string& path);
  void Deactivate();
  bool active() const { return listener_.fd().valid(); }
  const std::string& path() const { return path_; }

  size_t clients() const { return clients_.size(); }
  uint32_t refused() const { return refused_; }
  uint32_t dropped() const { return dropped_; }
  uint32_t commands() const { return commands_; }

  void PutHeader(std::ostream& out) const { out << "inspect: "; }

 private:
  struct Client {
    Server* owner = nullptr;
    uint32_t id = 0;
    Event event;
    CommandReader reader;
    std::string output;
    Timer stall;
    uint32_t last_active = 0;  // the loop's clock at the last command or accept
    void OnEvent(int fd, short revents);
    void OnStall();
    void Serve(int fd);
    bool Flush(int fd);
    void Close(const char* why);
  };
  void OnAccept(int fd, short revents);
  size_t Live() const;
  // The client idle for kIdleMs or longer that has been idle longest; null
  // when none.
  Client* Displaceable() const;
  void Collect();

  const Registry& registry_;
  std::string path_;
  Event listener_;
  std::list<std::unique_ptr<Client>> clients_;
  Dpc collector_;
  uint32_t next_id_ = 1;
  uint32_t refused_ = 0, dropped_ = 0, commands_ = 0;
};

}  // namespace Inspect
