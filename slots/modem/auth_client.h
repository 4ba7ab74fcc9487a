#pragma once
// One connection of a local authentication agent: records in, records out.
// The client never deletes itself: when the connection ends it tells the
// factory, which deletes it once none of the client's own operations runs.

#include <cstdint>
#include <string>
#include <vector>

#include "core/loop/event.h"
#include "slots/modem/auth_record.h"

class ModemFactory;

class AuthClient {
 public:
  // Takes the connected, non-blocking descriptor.
  AuthClient(ModemFactory& owner, int fd, std::string peer);
  ~AuthClient();
  AuthClient(const AuthClient&) = delete;
  AuthClient& operator=(const AuthClient&) = delete;

  // The session id of the last record received (-2 before any).
  int32_t session() const { return session_; }
  const std::string& peer() const { return peer_; }
  bool closed() const { return closed_; }
  bool busy() const { return busy_ > 0; }

  // Queues the whole record; what the socket does not take now goes when it
  // is writable. A write error closes the connection.
  void Send(const uint8_t* data, size_t len);

 private:
  static constexpr size_t kOutputLimit = 64 * 1024;
  static constexpr int kRecordsPerWakeup = 32;

  void OnSocketEvent(int fd, short revents);
  void Read();
  void Flush();
  void Close();

  ModemFactory& owner_;
  Event event_;
  std::string peer_;
  Modem::AuthRecordReader reader_;
  std::vector<uint8_t> output_;
  int32_t session_ = -2;
  int busy_ = 0;
  bool closed_ = false;
};
