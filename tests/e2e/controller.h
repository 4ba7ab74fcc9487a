#pragma once
// A test controller: a blocking TCP client that frames LGCP messages in TPKT
// and reads the daemon's answers. While it waits it calls pump (when set), so
// a test whose server runs on its own thread's loop can drive it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/loop/fd.h"
#include "protocol/lgcp/LGCP.h"

namespace e2e {

using Bytes = std::vector<uint8_t>;

Bytes Encode(const LGCP::Message& message);
// One TPKT frame around the payload: 03 00 length(2) payload.
Bytes Frame(const Bytes& payload);

// {seq?, slot?, command ping}
LGCP::Message Ping(std::optional<int> seq = std::nullopt, std::optional<unsigned> slot = std::nullopt);
// {seq?, slot?, command} with the command made by build.
LGCP::Message Command(const std::function<void(LGCP::Command&)>& build, std::optional<int> seq = std::nullopt,
                      std::optional<unsigned> slot = std::nullopt);

// A TCP port free on every address (found free, then released), outside the
// kernel's range for connect() and bind(0) when there is room.
int FreePort();
// Whether a TCP socket listens on the port (IPv4, any local address).
bool Listening(int port);

class Controller {
 public:
  explicit Controller(std::function<void()> pump = nullptr) : pump_(std::move(pump)) {}

  bool connect(int port);
  // From a given local address (bound before connecting; all of 127/8 is
  // local) to a given address. False when the connection is not made.
  bool connect(int port, const std::string& to, const std::string& from);
  void close() {
    socket_ = Fd();
    reset_input();
  }
  bool connected() const { return socket_.valid(); }
  int fd() const { return socket_; }

  bool send(const LGCP::Message& message) { return send_raw(Frame(Encode(message))); }
  bool send_payload(const Bytes& payload) { return send_raw(Frame(payload)); }
  bool send_raw(const Bytes& bytes);

  // The next message, decoded; nullopt when none came within the time, the
  // connection closed or the payload did not decode.
  std::optional<LGCP::Message> receive(int timeout_ms = 5000);
  // True when the peer closed or reset the connection within the time (no data first).
  bool closed_by_peer(int timeout_ms = 5000);
  // True when nothing arrives within the time.
  bool silent(int timeout_ms);

  // The gateway tells every controller its power supplies when it connects
  // and whenever they change; unless a test asks for them, those power
  // signals are passed over so that other tests see only what they test.
  void keep_power_signals(bool keep = true) { keep_power_ = keep; }

 private:
  bool wait_readable(int timeout_ms);
  bool fill(int timeout_ms);
  size_t front_frame() const;
  void drop_power_signals();
  bool wait_frame(int timeout_ms);
  void reset_input() {
    input_.clear();
    eof_ = false;
  }

  std::function<void()> pump_;
  Fd socket_;
  Bytes input_;
  bool eof_ = false;
  bool keep_power_ = false;
};

}  // namespace e2e
