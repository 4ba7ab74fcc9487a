// kelvad-snmp: the gateway's monitoring items in the local SNMP agent. The
// agent's end of the gateway's MON link (the gateway connects to it, as to
// kelvad-mon-agent) and an AgentX subagent of the SNMP agent that serves
// KELVAD-MIB: every item in a generic table, typed objects for framers,
// power, DIP switches, temperature, the controller and the interfaces; sets
// of the settable items go to the gateway; notifications go to the trap
// receivers the gateway names.
//
//   kelvad-snmp [--listen A.B.C.D] --port N [--agentx SOCKET] [--retry SECONDS]
//               [--trap-port N] [--trap-community TEXT]

#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "tools/snmp_bridge/bridge.h"
#include "tools/snmp_bridge/gateway_links.h"
#include "tools/snmp_bridge/snmp_subagent.h"

namespace {

volatile sig_atomic_t stopRequested = 0;
void OnStop(int) { stopRequested = 1; }

struct Options {
  std::string listen = "127.0.0.1";
  int port = -1;
  SnmpBridge::SubagentOptions agent;
};

bool Number(const char* text, int low, int high, int& out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno || *end || end == text || v < low || v > high) return false;
  out = int(v);
  return true;
}

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--listen" && hasValue) o.listen = argv[++i];
    else if (a == "--port" && hasValue) { if (!Number(argv[++i], 0, 65535, o.port)) return false; }
    else if (a == "--agentx" && hasValue) o.agent.agentxSocket = argv[++i];
    else if (a == "--retry" && hasValue) { if (!Number(argv[++i], 1, 3600, o.agent.reconnectSeconds)) return false; }
    else if (a == "--trap-port" && hasValue) { if (!Number(argv[++i], 1, 65535, o.agent.trapPort)) return false; }
    else if (a == "--trap-community" && hasValue) o.agent.trapCommunity = argv[++i];
    else return false;
  }
  return o.port >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::cerr << "usage: kelvad-snmp [--listen A.B.C.D] --port N [--agentx SOCKET] [--retry SECONDS]"
                 " [--trap-port N] [--trap-community TEXT]"
              << std::endl;
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  struct sigaction stop {};
  stop.sa_handler = OnStop;
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGINT, &stop, nullptr);

  auto log = [](const std::string& line) { std::cerr << "kelvad-snmp: " << line << std::endl; };
  SnmpBridge::Bridge bridge(&SnmpBridge::SnmpSubagent::Uptime, log);
  SnmpBridge::GatewayLinks gateway(bridge, log);
  std::string error;
  if (!gateway.Listen(options.listen, options.port, error)) {
    log(error);
    return 1;
  }
  SnmpBridge::SnmpSubagent agent(bridge, gateway, options.agent, log);
  bridge.set_agent(&agent);
  agent.Start();
  std::cout << "listening on " << options.listen << ":" << gateway.port() << std::endl;

  while (!stopRequested) {
    fd_set read;
    FD_ZERO(&read);
    int maxFd = -1;
    timeval timeout{1, 0};
    gateway.AddFds(read, maxFd);
    agent.AddFds(read, maxFd, timeout);
    const int count = ::select(maxFd + 1, &read, nullptr, nullptr, &timeout);
    if (count < 0) {
      if (errno == EINTR) continue;
      log(std::string("select failed: ") + std::strerror(errno));
      return 1;
    }
    if (count > 0) gateway.Process(read);
    agent.Process(read, count);
  }
  log("stopped");
  return 0;
}
