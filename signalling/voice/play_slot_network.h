#pragma once
// A player fed by a TCP peer: on first use it connects (5000 ms limit),
// tells the peer the stream id (4 bytes, most significant first) and plays
// whatever the peer sends until the peer closes; then abort 0.

#include <cstdint>
#include <string>

#include "core/loop/async_connect.h"
#include "core/loop/async_copy.h"
#include "core/loop/dpc.h"
#include "signalling/voice/voice_slot.h"

class PlaySlotNetwork : public PlaySlotGeneric {
 public:
  enum State { idle = 0, connecting = 1, playing = 2, released = 3 };

  PlaySlotNetwork(Fd device, std::string peer, uint32_t id);

  bool IOnOutputStream() override;

  State state() const { return state_; }
  const std::string& peer() const { return peer_; }

 private:
  void OnConnect(ASync::Connect::Status::Type status, Fd socket);
  void OnConnectResult();
  void OnCopy(ASync::Copy::Status::Type status);
  void Release();

  std::string peer_;
  uint32_t id_;
  State state_ = idle;
  ASync::Copy copy_;
  ASync::Connect connect_;
  // A connect that ends inside Start() is acted on from the loop, not in
  // the middle of the connect command that started it.
  bool starting_ = false;
  ASync::Connect::Status::Type result_ = ASync::Connect::Status::idle;
  Fd socket_;
  Dpc deferred_;
};
