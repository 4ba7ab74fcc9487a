#pragma once
// The bridge between the gateway's MON links and SNMP, without SNMP itself:
// settings from the gateway fill the item table and raise the notifications
// the MIB defines on a change; trap-sink lists become notification targets;
// an SNMP set of a settable item goes to the gateway as the agent's own
// setting. The SNMP side is behind AgentSide.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/mon_agent/mon_agent_session.h"
#include "tools/snmp_bridge/item_table.h"
#include "tools/snmp_bridge/mib_view.h"

namespace SnmpBridge {

// The SNMP transport address of a trap receiver as the gateway names it:
// "A.B.C.D", "name", "host:port", an IPv6 address bare or as "[addr]:port";
// without a port the default one. Empty when the text is no address.
std::string TrapPeer(const std::string& host, int defaultPort);

class AgentSide {
 public:
  virtual ~AgentSide() = default;
  virtual void Notify(const Notification& notification, const View& view) = 0;
  // Hosts as the gateway sent them ("A.B.C.D" or "host:port").
  virtual void SetTrapTargets(const std::vector<std::string>& hosts) = 0;
};

class Bridge : public MonAgent::SessionObserver {
 public:
  using Clock = std::function<uint32_t()>;  // uptime, hundredths of a second
  using Log = std::function<void(const std::string&)>;

  Bridge(Clock clock, Log log) : clock_(std::move(clock)), log_(std::move(log)) {}
  void set_agent(AgentSide* agent) { agent_ = agent; }

  // Settings of one message are stored first; its notifications go once the
  // message is done (a framer's six items raise one).
  void OnSetting(const MON::SnmpSetCommand& setting) override;
  void OnTrapsinks(const MON::SnmpTrapsinks& sinks) override;
  void EndOfMessage();

  const ItemTable& table() const { return table_; }
  const View& view();  // rebuilt when the table changed
  const std::vector<std::string>& trap_targets() const { return trapTargets_; }

 private:
  Clock clock_;
  Log log_;
  AgentSide* agent_ = nullptr;
  ItemTable table_;
  View view_;
  uint64_t viewGeneration_ = UINT64_MAX;
  std::vector<Notification> pending_;
  std::vector<std::string> trapTargets_;
};

}  // namespace SnmpBridge
