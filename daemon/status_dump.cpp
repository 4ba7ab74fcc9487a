/*
 * Installs the process's signal handlers and turns two of the signals into work done later from
 * the main loop. The handlers only set a flag or ask the multiplexer to stop. CheckSignals tests
 * each flag, clears it, and then writes the status file or refreshes hardware resources, so the
 * slow work never runs inside a handler.
 */
#include "daemon/status_dump.h"

#include <csignal>
#include <fstream>
#include <iostream>

#include "core/loop/ipc_signal.h"
#include "core/loop/multiplexer.h"
#include "core/process/version.h"
#include "platform/paths.h"
#include "slots/slots.h"

// Set in a handler and read in the loop, hence volatile.
volatile bool doDumpStatus = false;
volatile bool updateResources = false;

namespace {
// An empty handler keeps SIGPIPE from ending the process, so a write to a closed peer returns an
// error instead.
void SigPipeHandler(int) {}
void SigTermHandler(int) { multiplexer.terminate(); }
void SigUsr2Handler(int) { doDumpStatus = true; }
void SigHupHandler(int) { updateResources = true; }
}  // namespace

void InstallSignalHandlers() {
  IPC::Signal::handle(SIGPIPE, SigPipeHandler, SA_RESTART);
  // Passing 0 rather than SA_RESTART means a system call blocked when the signal arrives is not
  // restarted, so the loop gets back to see the stop.
  IPC::Signal::handle(SIGTERM, SigTermHandler, 0);
  IPC::Signal::handle(SIGINT, SigTermHandler, 0);
  IPC::Signal::handle(SIGUSR2, SigUsr2Handler, SA_RESTART);
  IPC::Signal::handle(SIGHUP, SigHupHandler, SA_RESTART);
}

void CheckSignals() {
  CheckDumpStatus();
  CheckUpdateResources();
}

void CheckDumpStatus() {
  if (!doDumpStatus) return;
  // Cleared before dumping, so a SIGUSR2 that arrives during the dump asks for one more.
  doDumpStatus = false;
  std::ofstream file(platform::resolve("/var/log/server-status"), std::ios::out | std::ios::trunc);
  if (!file) {
    std::cerr << "dump status error" << std::endl;
    return;
  }
  file << "version : " << Version::current << '\n';
  multiplexer.dump(file);
}

void CheckUpdateResources() {
  if (!updateResources) return;
  updateResources = false;
  std::clog << "update hardware resources" << std::endl;
  Slots::instance()->UpdateHardwareResources();
}
