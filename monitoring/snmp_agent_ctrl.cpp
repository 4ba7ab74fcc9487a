#include "monitoring/snmp_agent_ctrl.h"

#include "asn1/values/limits.h"
#include "monitoring/snmp_set_parts.h"

SnmpAgentCtrl::SnmpAgentCtrl() {
  const char* const common = "gatewayCommon";
  const char* const board = "extBoardTable";
  const char* const phone = "emPhoneTable";
  const char* const counters = "gatewayTermCounters";
  const char* const e1 = "e1Table";
  const char* const general = "statusGeneral";
  const char* const ifs = "ifTable";
  items_ = {
      {driverBuild, 6, common, "driverBuild"},
      {softwareBuild, 6, common, "softwareBuild"},
      {powerStatus, 6, common, "powerStatus"},
      {controllerStatus, 6, common, "controllerStatus"},
      {gatewayDip, 6, common, "gatewayDip"},
      {gatewayConfigVersion, 6, common, "gatewayConfigVersion"},
      {extBoardStatus, 2, board, "extBoardStatus"},
      {extBoardSoftVer, 2, board, "extBoardSoftVer"},
      {extBoardType, 2, board, "extBoardType"},
      {emPhonePanelSoftVer, 2, phone, "emPhonePanelSoftVer"},
      {emPhoneCtrlSoftVer, 2, phone, "emPhoneCtrlSoftVer"},
      {emPhoneFpgaSoftVer, 2, phone, "emPhoneFpgaSoftVer"},
      {emPhoneStatus, 2, phone, "emPhoneStatus"},
      {emPhonePowerStatus, 2, phone, "emPhonePowerStatus"},
      {emPhoneMode, 2, phone, "emPhoneMode"},
      {emPhoneHookStatus, 2, phone, "emPhoneHookStatus"},
      {emPhoneBaseStatus, 2, phone, "emPhoneBaseStatus"},
      {routerTermCnt, 6, counters, "routerTermCnt"},
      {controllerTermCnt, 6, counters, "controllerTermCnt"},
      {serverTermCnt, 6, counters, "serverTermCnt"},
      {extBoardTermCnt, 2, "extBoardTermCntTable", "extBoardTermCnt"},
      {e1Connected, 2, e1, "e1Connected"},
      {e1StatusDsc, 2, e1, "e1StatusDsc"},
      {e1SignalLoss, 2, e1, "e1SignalLoss"},
      {e1FrameAlignLoss, 2, e1, "e1FrameAlignLoss"},
      {e1NegSlipCount, 2, e1, "e1NegSlipCount"},
      {e1PosSlipCount, 2, e1, "e1PosSlipCount"},
      {sgBuildVersion, 4, general, "sgBuildVersion"},
      {sgFPGAVersion, 4, general, "sgFPGAVersion"},
      {sgBootVersion, 4, general, "sgBootVersion"},
      {sgBoardVersion, 4, general, "sgBoardVersion"},
      {ifDescr, 6, ifs, "ifDescr"},
      {ifAdminStatus, 6, ifs, "ifAdminStatus"},
      {ifOperStatus, 6, ifs, "ifOperStatus"},
      {temperature, 2, common, "temperature"},
  };
  buffers_[0] = nullptr;
  buffers_[1] = nullptr;
  for (int key : {2, 4}) {
    auto command = std::make_unique<MON::Command>();
    command->get_snmp_set();
    buffers_[key] = std::move(command);
  }
  sendDpc_.Bind(this, &SnmpAgentCtrl::OnDpcSend);
}

SnmpAgentCtrl::~SnmpAgentCtrl() { sendDpc_.Deactivate(); }

void SnmpAgentCtrl::CreateInstances(IniFile::Section& section, std::ostream& errors) {
  for (IniFile::SubSection& subsection : section) {
    instances_.push_back(std::make_unique<SnmpAgentInstance>());
    instances_.back()->SetNotify(notify_);
    instances_.back()->Activate(subsection, errors);
  }
}

void SnmpAgentCtrl::Bind(ISnmpAgentNotify* notify) {
  notify_ = notify;
  for (auto& instance : instances_) instance->SetNotify(notify);
}

const SnmpAgentCtrl::MonitoringItem* SnmpAgentCtrl::item(MonitoringItemType type) const {
  for (const MonitoringItem& i : items_)
    if (i.type == type) return &i;
  return nullptr;
}

const MON::Command* SnmpAgentCtrl::pending(int key) const {
  auto it = buffers_.find(key);
  return it == buffers_.end() ? nullptr : it->second.get();
}

void SnmpAgentCtrl::Send(MonitoringItemType type, int index, const std::string& value) {
  const MonitoringItem* found = item(type);
  if (!found) return;
  for (auto& [key, command] : buffers_) {
    if (!(found->mask & key) || !command || !command->is_snmp_set()) continue;
    MON::SnmpSetCommand setting;
    setting.get_uniq() = uniq_++;
    MON::IniName& id = setting.get_id().get_name();
    id.get_section() = found->section;
    id.get_name() = found->name;
    id.get_index() = index;
    setting.get_value() = value;
    command->get_snmp_set().get_commands().push_back(setting);
    sendDpc_.Activate();
  }
}

void SnmpAgentCtrl::OnDpcSend() {
  for (auto& [key, command] : buffers_) {
    if (!command || !command->is_snmp_set() || command->get_snmp_set().get_commands().empty()) continue;
    ToEveryInstance(*command);
    command->get_snmp_set().get_commands().clear();
  }
  sendDpc_.Deactivate();
}

void SnmpAgentCtrl::Send(const MON::SnmpSetCommands& commands) {
  if (commands.get_commands().empty()) return;
  MON::Command command;
  command.set_snmp_set(commands);
  ToEveryInstance(command);
}

void SnmpAgentCtrl::SendTrapsink(const std::vector<std::string>& hosts) {
  if (hosts.empty()) return;
  MON::Command command;
  auto& sinks = command.get_snmp_trapsink_set().get_trapsinks();
  for (const std::string& host : hosts) {
    MON::SnmpTrapsink sink;
    sink.get_host() = host;
    sinks.push_back(sink);
  }
  ToEveryInstance(command);
}

void SnmpAgentCtrl::ToEveryInstance(const MON::Command& command) {
  if (command.is_snmp_set() && command.get_snmp_set().get_commands().size() > ASN1::MaximumArraySize) {
    for (const MON::Command& part : SnmpSetParts(command.get_snmp_set()))
      for (auto& instance : instances_) instance->Command(part);
    return;
  }
  for (auto& instance : instances_) instance->Command(command);
}
