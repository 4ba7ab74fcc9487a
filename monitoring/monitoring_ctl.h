#pragma once
// The monitoring controller: watches the board (versions, temperature,
// framers, power, DIP switches, network interfaces, the local controller
// process, configuration archives) and stores what the controller reports
// with the display command, and publishes both as status files under
// /var/monitoring, as items for the SNMP agents and, for the power supply,
// as a signal to the controller. The control service bound last.

#include <cstdint>
#include <ostream>
#include <string>

#include "core/loop/dpc.h"
#include "core/config/ini_file.h"
#include "core/loop/timer.h"
#include "monitoring/monitoring_data.h"
#include "monitoring/snmp_agent_ctrl.h"
#include "protocol/ctrl/ctrl_service.h"

class MonitoringCtl : public CtrlSrv::Service, public ISnmpAgentNotify {
 public:
  static constexpr unsigned kBackgroundFirstMs = 1000, kBackgroundMs = 60000;
  static constexpr unsigned kPowerFirstMs = 2000, kPowerMs = 2000;
  static constexpr unsigned kControllerFirstMs = 5000, kControllerMs = 5000;
  // Requests on "/dev/hal", each passing a pointer to one byte.
  static constexpr uint32_t kReadDip = 0xC0014205;
  static constexpr uint32_t kReadPower = 0xC0014206;
  static constexpr uint32_t kWriteLeds = 0xC0014207;

  static MonitoringCtl* instance();

  // The SNMP agents of section "snmpagent".
  void Configure(IniFile::File& file, std::ostream& errors);

  void OnConnect() override;
  void OnDisconnect() override;
  bool OnCommand(const LGCP::Command& command) override;
  void OnSignal(const LGCP::Signal& signal) override;
  void OnSnmpAgentConnect(const std::string& name) override;
  // A manager's set through an agent: taken for a named value the controller
  // stored, refused for the gateway's own readings and for unknown names.
  void OnSnmpAgentSet(const std::string& label, const MON::SnmpSetSignal& set) override;

  const MonitoringDataHolder& data() const { return data_; }
  SnmpAgentCtrl& agents() { return agents_; }
  uint8_t leds() const { return leds_; }

 protected:
  MonitoringCtl();
  ~MonitoringCtl() override;

 private:
  // Timers.
  void OnBackgroundCheck();
  void OnPowerCheck();
  void OnControllerCheck();
  void OnResendDpc();

  // Checks (monitoring_checks.cpp).
  void CheckPower();
  void CheckDip();
  void CheckInterfaces();
  void CheckVersions();
  void CheckConfigVersion();
  void CheckFramers();
  void CheckTemperature();
  void CheckController();
  void FindFramers();
  void FindInterfaces();
  bool OpenHal();
  bool ReadHalByte(uint32_t request, uint8_t& value);
  void WriteLeds();

  // Display and what it stores (monitoring_display.cpp).
  void Display(const LGCP::DisplayParams& params);
  void StoreBoard(const LGCP::BoardStatusParams& board);
  void StorePhone(const LGCP::EmPhoneStatusParams& phone);
  void StoreCounter(const LGCP::TermCounter& counter);
  void StoreSnmpValues(const MON::SnmpSetCommands& commands);
  // True when the controller state changed for the own address.
  bool StoreController(const LGCP::ControllerInfo& info);
  void SetFramerLeds(const LGCP::FramerInfo& framer);
  void ForgetBoards();

  // Publishing.
  void SendPowerSignal();
  void SendBoard(const LGCP::BoardStatusParams& board);
  void SendPhone(const LGCP::EmPhoneStatusParams& phone);
  void SendCounters();
  void SendFramer(const FramerDataHolder& framer);
  void SendInterface(const NetIfDataHolder& netif);
  void SendDriverBuild();
  void FullResend();
  void Trace(const std::string& line) const;

  MonitoringDataHolder data_;
  SnmpAgentCtrl agents_;
  Timer backgroundTimer_;
  Timer powerTimer_;
  Timer controllerTimer_;
  Dpc resendDpc_;
  int hal_ = -1;
  uint8_t leds_ = 0;
};
