#pragma once
// The fan-out to the SNMP agents: each new reading of a monitoring item (an
// item, a row index and a value text) is queued as a named setting in the
// pending snmp-set commands of the buffers the item's mask selects, and the
// send Dpc hands every non-empty buffer to every agent once the current
// event is over, so one event's values travel as at most two messages.

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/loop/dpc.h"
#include "core/config/ini_file.h"
#include "monitoring/snmp_agent_instance.h"
#include "monitoring/snmp_agent_notify.h"
#include "protocol/mon/MON.h"

class SnmpAgentCtrl {
 public:
  enum MonitoringItemType {
    driverBuild, softwareBuild, powerStatus, controllerStatus, gatewayDip, gatewayConfigVersion,
    extBoardStatus, extBoardSoftVer, extBoardType,
    emPhonePanelSoftVer, emPhoneCtrlSoftVer, emPhoneFpgaSoftVer, emPhoneStatus, emPhonePowerStatus,
    emPhoneMode, emPhoneHookStatus, emPhoneBaseStatus,
    routerTermCnt, controllerTermCnt, serverTermCnt, extBoardTermCnt,
    e1Connected, e1StatusDsc, e1SignalLoss, e1FrameAlignLoss, e1NegSlipCount, e1PosSlipCount,
    sgBuildVersion, sgFPGAVersion, sgBootVersion, sgBoardVersion,
    ifDescr, ifAdminStatus, ifOperStatus,
    temperature,
    kItemCount
  };

  struct MonitoringItem {
    MonitoringItemType type;
    int mask;
    std::string section;
    std::string name;
  };

  SnmpAgentCtrl();
  SnmpAgentCtrl(const SnmpAgentCtrl&) = delete;
  SnmpAgentCtrl& operator=(const SnmpAgentCtrl&) = delete;
  virtual ~SnmpAgentCtrl();

  // One instance per subsection, in order; refused ones stay without a link.
  void CreateInstances(IniFile::Section& section, std::ostream& errors);
  void Bind(ISnmpAgentNotify* notify);
  void UnBind() { Bind(nullptr); }

  void Send(MonitoringItemType type, const std::string& value) { Send(type, 0, value); }
  void Send(MonitoringItemType type, int index, const std::string& value);
  // The list at once, uniq values as given.
  void Send(const MON::SnmpSetCommands& commands);
  void SendTrapsink(const std::vector<std::string>& hosts);

  void OnDpcSend();

  const std::vector<std::unique_ptr<SnmpAgentInstance>>& instances() const { return instances_; }
  const MonitoringItem* item(MonitoringItemType type) const;
  // The pending command of a buffer key (2 or 4), or null.
  const MON::Command* pending(int key) const;

 private:
  void ToEveryInstance(const MON::Command& command);

  std::vector<std::unique_ptr<SnmpAgentInstance>> instances_;
  std::vector<MonitoringItem> items_;
  Dpc sendDpc_;
  int uniq_ = 1;
  ISnmpAgentNotify* notify_ = nullptr;
  std::map<int, std::unique_ptr<MON::Command>> buffers_;
};
