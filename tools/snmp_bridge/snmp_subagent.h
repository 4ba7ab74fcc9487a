#pragma once
// The SNMP side of the bridge, and the only place that meets the SNMP
// library: an AgentX subagent of the local SNMP agent that serves the MIB
// from the bridge's view, passes the sets of settable items to the gateway,
// and sends SNMPv2c notifications to the trap receivers the gateway names.
// It runs in the tool's select loop: AddFds before select, Process after.

#include <sys/select.h>
#include <sys/time.h>

#include <string>
#include <vector>

#include "tools/snmp_bridge/bridge.h"
#include "tools/snmp_bridge/gateway_links.h"

namespace SnmpBridge {

struct SubagentOptions {
  std::string agentxSocket;  // empty: the library's default
  int reconnectSeconds = 5;  // how often a lost master is tried again
  int trapPort = 162;        // for receivers given without a port
  std::string trapCommunity = "public";
};

class SnmpSubagent : public AgentSide {
 public:
  SnmpSubagent(Bridge& bridge, GatewayLinks& gateway, SubagentOptions options, Bridge::Log log);
  ~SnmpSubagent() override;

  void Start();
  // Uptime of the subagent, hundredths of a second.
  static uint32_t Uptime();

  // Adds the library's descriptors; lowers `timeout` to its next alarm.
  void AddFds(fd_set& read, int& maxFd, timeval& timeout) const;
  // After select: reads what is ready (count > 0) or runs its timeouts.
  void Process(fd_set& read, int count);

  void Notify(const Notification& notification, const View& view) override;
  void SetTrapTargets(const std::vector<std::string>& hosts) override;

  // For the request handler and the library's callbacks.
  Bridge& bridge() { return bridge_; }
  GatewayLinks& gateway() { return gateway_; }
  void Log(const std::string& line) { log_(line); }

 private:
  void CloseTrapSessions();

  Bridge& bridge_;
  GatewayLinks& gateway_;
  SubagentOptions options_;
  Bridge::Log log_;
  std::vector<void*> trapSessions_;  // the library's sessions
  std::vector<std::string> trapPeers_;
};

}  // namespace SnmpBridge
