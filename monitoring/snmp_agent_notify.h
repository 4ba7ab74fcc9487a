#pragma once
// Told the instance name each time a link to an SNMP agent comes up, and
// each setting an agent sends of its own accord (a manager's SNMP set).

#include <string>

#include "protocol/mon/MON.h"

class ISnmpAgentNotify {
 public:
  virtual ~ISnmpAgentNotify() = default;
  virtual void OnSnmpAgentConnect(const std::string& /*name*/) {}
  // `label` names the link in log lines.
  virtual void OnSnmpAgentSet(const std::string& /*label*/, const MON::SnmpSetSignal& /*set*/) {}
};
