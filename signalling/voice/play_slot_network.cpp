/*
 * Plays bytes from a TCP peer. The first use of the output stream starts an asynchronous connect.
 * OnConnect stores the result and the socket, and defers OnConnectResult to the loop through the
 * Dpc when the connect ended inside Start. On success the slot reports that playing started, sends
 * the 4-byte id and copies the socket into the device. A failed connect, a failed send and every
 * copy outcome end in Release, which aborts with 0.
 */
#include "signalling/voice/play_slot_network.h"

#include <sys/socket.h>

#include <iostream>

PlaySlotNetwork::PlaySlotNetwork(Fd device, std::string peer, uint32_t id)
    : PlaySlotGeneric(std::move(device)), peer_(std::move(peer)), id_(id) {
  connect_.Bind<PlaySlotNetwork>(&PlaySlotNetwork::OnConnect, this);
  copy_.Bind<PlaySlotNetwork>(&PlaySlotNetwork::OnCopy, this);
  copy_.set_events({POLLIN, POLLOUT, POLLWRNORM});
  deferred_.Bind(this, &PlaySlotNetwork::OnConnectResult);
}

bool PlaySlotNetwork::IOnOutputStream() {
  // Only the first call connects; later calls, including any after release, only report the output
  // stream again.
  if (state_ == idle) {
    state_ = connecting;
    starting_ = true;
    connect_.Start(peer_, kConnectMs);
    starting_ = false;
  }
  OnChangeOutputStream(true);
  return channel_ >= 0;
}

void PlaySlotNetwork::OnConnect(ASync::Connect::Status::Type status, Fd socket) {
  result_ = status;
  socket_ = std::move(socket);
  if (starting_)
    deferred_.Activate();
  else
    OnConnectResult();
}

void PlaySlotNetwork::OnConnectResult() {
  deferred_.Deactivate();
  // A result that arrives after Release, or a deferred call still queued, is dropped here.
  if (state_ != connecting) return;
  if (result_ != ASync::Connect::Status::connected) {
    PutHeader(std::clog);
    std::clog << "connection to " << peer_ << " fail." << std::endl;
    Release();
    return;
  }
  PutHeader(std::clog);
  std::clog << "connected to " << peer_ << "." << std::endl;
  LGCP::IoctlResponse started;
  started.get_startPlaying();
  OnIoctlResponse(started);
  state_ = playing;
  // For id 0x01020304 the bytes go out as 01 02 03 04.
  const uint8_t id[4] = {uint8_t(id_ >> 24), uint8_t(id_ >> 16), uint8_t(id_ >> 8), uint8_t(id_)};
  // A fresh connection has room for four bytes; a peer already gone fails here.
  if (::send(socket_, id, sizeof id, MSG_NOSIGNAL | MSG_DONTWAIT) != ssize_t(sizeof id)) {
    PutHeader(std::cerr);
    std::cerr << "play failed" << std::endl;
    Release();
    return;
  }
  copy_.Start(std::move(socket_), device_);
}

void PlaySlotNetwork::OnCopy(ASync::Copy::Status::Type status) {
  if (status == ASync::Copy::Status::completed) {
    PutHeader(std::clog);
    std::clog << "connection to " << peer_ << " closed." << std::endl;
  } else {
    PutHeader(std::cerr);
    std::cerr << "play failed" << std::endl;
  }
  Release();
}

void PlaySlotNetwork::Release() {
  // Setting released first makes a pending deferred result return early.
  state_ = released;
  OnChangeOutputStream(false);
  copy_.Stop();
  connect_.Stop();
  socket_.close();
  OnAbort(0);
}
