/*
 * Answers ping, and asks the server to drop the controller when no command has restarted its
 * watchdog in time; a disconnect stops the watchdog.
 */
#include "protocol/ctrl/heartbeat.h"

#include "core/loop/mux_clock.h"

#include <iostream>

#include "protocol/ctrl/ctrl_server.h"

HeartBeatCtl* HeartBeatCtl::instance() {
  static HeartBeatCtl heartbeat;
  return &heartbeat;
}

bool HeartBeatCtl::OnCommand(const LGCP::Command& command) {
  // Set before the ping check, so non-ping commands restart it too, as long as no earlier-bound
  // service took them.
  watchdog_.set(timeout_ms, &HeartBeatCtl::OnTimeout, this);
  if (!command.is_ping()) return false;
  Success();
  return true;
}

void HeartBeatCtl::OnDisconnect() { watchdog_.reset(); }

void HeartBeatCtl::OnTimeout() {
  std::cout << "heartbeat timeout!!!" << std::endl;
  if (server()) server()->OnHeartbeatTimeout();
}

int32_t HeartBeatCtl::remaining_ms() const {
  return watchdog_.get() ? int32_t(watchdog_.get()->get_deadline() - Mux::milliseconds()) : 0;
}
