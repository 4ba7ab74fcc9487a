#pragma once
// A recorder: on first use of its input it connects to a TCP peer (5000 ms
// limit) and sends it everything that arrives on the channel, without a
// header, until either side stops; the end is told as stopRecording with
// its cause. A peer that closes its side ends the recording as a user request.

#include <string>

#include "core/loop/async_connect.h"
#include "core/loop/async_copy.h"
#include "core/loop/dpc.h"
#include "core/loop/event.h"
#include "signalling/voice/voice_slot.h"

class RecordSlot : public VoiceSlot {
 public:
  RecordSlot(Fd device, int channel, std::string peer);

  int IGetReceiveChannel() override { return channel_; }
  void IAfterCreate() override;
  bool IBeforeDestroy() override;
  bool IOnInputStream() override;
  const char* GetName() const override { return "recorder"; }

  const std::string& peer() const { return peer_; }
  bool recording() const { return recording_; }

 private:
  void OnConnect(ASync::Connect::Status::Type status, Fd socket);
  void OnConnectResult();
  void OnCopy(ASync::Copy::Status::Type status);
  void OnPeerEvent(int fd, short revents);
  void Stop(LGCP::StopRecordingCause::Value cause);

  std::string peer_;
  ASync::Copy copy_;
  ASync::Connect connect_;
  Event peer_event_;  // the peer's side of the connection: its end
  bool recording_ = false;  // connecting or copying
  bool starting_ = false;
  ASync::Connect::Status::Type result_ = ASync::Connect::Status::idle;
  Fd socket_;
  Dpc deferred_;
};
