/*
 * Records a voice slot's input channel to a TCP peer. The input stream is switched on after
 * creation, and its first use starts an asynchronous connect. When that connect ends inside Start,
 * its result is deferred to the loop. Once connected, the channel's bytes are copied to the
 * socket, while a separate poll on the same socket watches for the peer closing its side. A failed
 * connect and every copy outcome end in Stop, which clears recording, stops all activity and
 * reports a stop-recording response with a cause.
 */
#include "signalling/voice/record_slot.h"

#include <sys/socket.h>

#include <cstring>
#include <iostream>

#include "signalling/voice/voice_factory.h"

RecordSlot::RecordSlot(Fd device, int channel, std::string peer)
    : VoiceSlot(std::move(device), channel), peer_(std::move(peer)) {
  connect_.Bind<RecordSlot>(&RecordSlot::OnConnect, this);
  copy_.Bind<RecordSlot>(&RecordSlot::OnCopy, this);
  copy_.set_events({POLLIN, POLLOUT, 0});
  deferred_.Bind(this, &RecordSlot::OnConnectResult);
}

void RecordSlot::IAfterCreate() { OnChangeInputStream(true); }

bool RecordSlot::IBeforeDestroy() {
  VoiceFactory::instance()->RemoveRecorder(this);
  return true;
}

bool RecordSlot::IOnInputStream() {
  // A recording still running when the input is used again goes on.
  if (recording_) return true;
  recording_ = true;
  starting_ = true;
  connect_.Start(peer_, kConnectMs);
  starting_ = false;
  return true;
}

void RecordSlot::OnConnect(ASync::Connect::Status::Type status, Fd socket) {
  result_ = status;
  socket_ = std::move(socket);
  if (starting_)
    deferred_.Activate();
  else
    OnConnectResult();
}

void RecordSlot::OnConnectResult() {
  deferred_.Deactivate();
  // Stop clears recording_, so a result that comes after the recording ended is ignored.
  if (!recording_) return;
  if (result_ != ASync::Connect::Status::connected) {
    PutHeader(std::clog);
    std::clog << "connection to " << peer_ << " fail." << std::endl;
    Stop(LGCP::StopRecordingCause::connectionFail);
    return;
  }
  PutHeader(std::clog);
  std::clog << "connected to " << peer_ << "." << std::endl;
  peer_event_.Bind<RecordSlot>("RecordSlot::OnPeerEvent", &RecordSlot::OnPeerEvent, this);
  // Scheduled before socket_ is moved into the copy, while it still holds the descriptor.
  peer_event_.Schedule(socket_, POLLIN);
  copy_.Start(device_, std::move(socket_));
}

// The peer sends nothing in this protocol: readable means it closed its
// side. A reset is left to the copy, which fails on it.
void RecordSlot::OnPeerEvent(int fd, short revents) {
  if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
    peer_event_.Release();
    return;
  }
  if (!(revents & POLLIN)) return;
  uint8_t discard[256];
  const ssize_t n = ::recv(fd, discard, sizeof discard, MSG_DONTWAIT);
  // Only n == 0, an orderly close, stops the copy; bytes read are discarded and a failed read is
  // ignored.
  if (n != 0) return;
  peer_event_.Release();
  copy_.Stop();
}

void RecordSlot::OnCopy(ASync::Copy::Status::Type status) {
  // A channel that failed to read ended the recording, not the peer.
  if (status == ASync::Copy::Status::completed && copy_.source_error() != 0) {
    PutHeader(std::cerr);
    std::cerr << "record channel read fail: " << std::strerror(copy_.source_error()) << std::endl;
    Stop(LGCP::StopRecordingCause::connectionAborted);
  } else if (status == ASync::Copy::Status::completed) {
    PutHeader(std::clog);
    std::clog << "connection to " << peer_ << " closed." << std::endl;
    Stop(LGCP::StopRecordingCause::userRequest);
  } else {
    PutHeader(std::cerr);
    std::cerr << "record aborted" << std::endl;
    Stop(LGCP::StopRecordingCause::connectionAborted);
  }
}

// Reached from a failed connect, a peer close, a channel read error or an aborted copy; the
// caller's cause goes into the response.
void RecordSlot::Stop(LGCP::StopRecordingCause::Value cause) {
  recording_ = false;
  peer_event_.Release();
  copy_.Stop();
  connect_.Stop();
  socket_.close();
  LGCP::IoctlResponse stopped;
  stopped.get_stopRecording() = cause;
  OnIoctlResponse(stopped);
}
