#pragma once
// One link to a local SNMP agent: a connector that reconnects for ever, MON
// messages in aligned PER one per TPKT frame, a ping after five seconds of
// our own silence, and a drop when the agent has said nothing for thirty.

#include <cstdint>
#include <ostream>
#include <string>

#include "core/config/ini_file.h"
#include "core/config/inet4_addr.h"
#include "core/loop/timer.h"
#include "monitoring/snmp_agent_notify.h"
#include "protocol/mon/MON.h"
#include "transport/connector_net.h"

class SnmpAgentInstance : public Control::Notify {
 public:
  enum MonitoringAddressType { orvagw = 1, tarq = 2, orvagw_il = 4 };
  static constexpr unsigned kPingMs = 5000;
  static constexpr int32_t kSilenceMs = 30000;

  SnmpAgentInstance() = default;
  SnmpAgentInstance(const SnmpAgentInstance&) = delete;
  SnmpAgentInstance& operator=(const SnmpAgentInstance&) = delete;
  ~SnmpAgentInstance() override;

  // Reads host and name from the subsection and starts connecting; false
  // (and no connection) when the subsection is refused.
  bool Activate(IniFile::SubSection& subsection, std::ostream& errors);
  void SetNotify(ISnmpAgentNotify* notify) { notify_ = notify; }

  // Wraps a copy of the command in a Message and sends it.
  void Command(const MON::Command& command);
  void Send(const MON::Message& message);

  void OnConnect() override;
  void OnDisconnect() override;
  void OnMessage(const char* data, int length) override;

  const std::string& name() const { return name_; }
  const std::string& label() const { return label_; }
  int address_type() const { return addressType_; }
  const INet4::Addr& address() const { return address_; }
  const Control::ConnectorNet* connection() const { return connection_; }
  bool connected() const;

 private:
  void OnMessage(const MON::Message& message);
  void OnResponse(const MON::Response&) {}
  void OnSignal(const MON::Signal& signal);
  void SetPingTimer();
  void OnPingTimer(Timer*);

  Control::ConnectorNet* connection_ = nullptr;
  int addressType_ = 0;
  std::string name_;
  std::string label_;
  INet4::Addr address_;
  uint32_t stamp_ = 0;
  Timer pingTimer_;
  ISnmpAgentNotify* notify_ = nullptr;
};
