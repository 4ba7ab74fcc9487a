#pragma once
// Told the instance name each time a link to an SNMP agent comes up.

#include <string>

class ISnmpAgentNotify {
 public:
  virtual ~ISnmpAgentNotify() = default;
  virtual void OnSnmpAgentConnect(const std::string& /*name*/) {}
};
