// The daemon's process entry: wires the subsystems together in a fixed
// order, runs the event loop until SIGTERM or SIGINT, and tears down in
// reverse.

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "core/loop/child_wait.h"
#include "core/process/daemon_mode.h"
#include "core/loop/dpc.h"
#include "core/config/ini_file.h"
#include "core/process/linux_run.h"
#include "core/loop/multiplexer.h"
#include "core/diagnostics/trace_ctl.h"
#include "core/process/version.h"
#include "daemon/board_control.h"
#include "daemon/control_config.h"
#include "daemon/inspect_config.h"
#include "daemon/show_commands.h"
#include "core/inspect/inspect_server.h"
#include "core/inspect/show_registry.h"
#include "daemon/kelvad_main.h"
#include "daemon/options.h"
#include "daemon/slot_factories.h"
#include "daemon/status_dump.h"
#include "hardware/clock/bus_ctl.h"
#include "hardware/e1/e1_ctl.h"
#include "hardware/hwtests/hw_tests.h"
#include "hardware/spi/spi_ctrl.h"
#include "monitoring/monitoring_ctl.h"
#include "platform/device_io.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "protocol/ctrl/ctrl_server.h"
#include "protocol/ctrl/heartbeat.h"
#include "slots/hw_mux.h"
#include "slots/slots.h"
#include "transport/acceptor_net.h"

namespace {

const char configFile[] = "/usr/local/etc/server.conf";
const char cfgTraces[] = "traces";
const char cfgControl[] = "control";
const char cfgInspect[] = "inspect";

// The syslog identity is "kvd-" followed by the build tag.
void RunDaemon() {
  Daemon::Params params;
  params.name = "kvd-" + Version::current.tag();
  Daemon::Init(params);
}

}  // namespace

int KelvadMain(int argc, char** argv) {
  auto file = std::make_unique<IniFile::File>();
  ControlConfig control;
  InspectConfig inspect;
  // Without a readable file, the traces, control and inspect settings keep their defaults.
  if (file->Open(platform::resolve(configFile))) {
    // Traces are reset before the file's section is applied.
    traces.reset();
    traces.Configure((*file)[cfgTraces]);
    control.Configure((*file)[cfgControl], std::cerr);
    inspect.Configure((*file)[cfgInspect], std::cerr);
  }
  InstallSignalHandlers();

  Options options;
  // Help exits with 0; version and usage both exit with 2.
  switch (ParseOptions(argc, argv, options, std::cout)) {
    case OptionsOutcome::run: break;
    case OptionsOutcome::exit_help: return 0;
    case OptionsOutcome::exit_version:
    case OptionsOutcome::exit_usage: return 2;
  }

  CreateSlotFactories();
  // The hardware multiplexer singleton is created here, before the daemon detaches.
  HwMux::instance();
  // Monitoring reads from the whole file, not from one section.
  MonitoringCtl::instance()->Configure(*file, std::cerr);

  // Detaching comes before the pid file, so the pid written is the detached process's id.
  if (options.daemon) RunDaemon();
  auto run = std::make_unique<Linux::Run>("server");
  std::cout << "Starting server [" << Version::current << "], port=" << options.port << std::endl;

  // Every command is offered to the services in this order.
  ctrlServer.Bind(HeartBeatCtl::instance());
  // Services bound earlier are offered each command first.
  ctrlServer.Bind(Slots::instance());
  ctrlServer.Bind(HwTests::instance());
  ctrlServer.Bind(BusCtl::instance());
  ctrlServer.Bind(E1Ctl::instance());
  ctrlServer.Bind(spiCtrl::instance());
  ctrlServer.Bind(MonitoringCtl::instance());

  ChildWait::Activate();
  // CheckSignals runs as a deferred call of the loop, on the loop's thread.
  Dpc checkSignals(new DpcHandler1(&CheckSignals));
  checkSignals.Activate();

  std::unique_ptr<BoardControl> board;
  if (platform::simulated_board()) {
    board = std::make_unique<BoardControl>();
    board->Activate();
  }

  AddShowCommands(Inspect::Registry::instance());
  Inspect::Server inspectServer(Inspect::Registry::instance());
  // The configured path is resolved under the root before it is bound.
  if (inspect.enabled) inspectServer.Activate(platform::resolve(inspect.socket.path));

  auto acceptor = new Control::AcceptorNetCheckConnection(int(options.port));
  control.ApplyTo(*acceptor);
  ctrlServer.Activate(acceptor);

  // Runs with the watchdog and with the real clock, until terminate() is requested.
  multiplexer.run(true, true);

  // Teardown runs roughly in reverse order of setup; the pid file is removed near the end, before
  // the configuration is freed.
  inspectServer.Deactivate();
  ctrlServer.Deactivate();
  board.reset();
  checkSignals.Deactivate();
  run.reset();
  file.reset();
  return 0;
}
