/*
 * Runs the monitoring controller as one lazily built instance. The constructor clears the status
 * folder, picks the own address, finds framers and interfaces, and arms three timers that re-arm
 * themselves for the periodic checks. Controller connection events, display commands and trunk
 * signals update data_. Whatever must reach every agent again, such as after an agent connects,
 * goes through the deferred FullResend. Sets from agents are checked against the gateway's own
 * readings and the controller's stored values before they are stored and echoed to all agents.
 */
#include "monitoring/monitoring_ctl.h"

#include <fcntl.h>
#include <iostream>
#include <list>
#include <unistd.h>

#include "core/diagnostics/trace_ctl.h"
#include "core/process/version.h"
#include "monitoring/status_files.h"
#include "platform/device_io.h"
#include "platform/paths.h"
#include "transport/net_ifconfig.h"

namespace {
// Configuration section that lists the SNMP agents.
const char snmpAgentSection[] = "snmpagent";
}  // namespace

std::string MonitoringDataHolder::OwnHost() const {
  const std::string text = ownAddress.GetString();
  return text.substr(0, text.rfind(':'));
}

// The function-local static is built on the first call and destroyed at program exit.
MonitoringCtl* MonitoringCtl::instance() {
  static MonitoringCtl monitoring;
  return &monitoring;
}

// The folder is cleared before the catalogs are made, so the catalogs exist afterwards. Without a
// private interface address, the own address falls back to 127.0.0.1. Framers and interfaces are
// found before the timers are armed, since the checks only walk those lists. Each timer fires
// first after its First delay and then re-arms itself with its period.
MonitoringCtl::MonitoringCtl() {
  Monitoring::ClearFolder(Monitoring::kFolder);
  std::list<INet4::Addr> addresses;
  if (Net::ifconfig(addresses, Net::ifconfig_private) > 0)
    data_.ownAddress = addresses.front();
  else
    data_.ownAddress.Assign(0x7F000001ul);
  FindFramers();
  FindInterfaces();
  Monitoring::MakeCatalog(Monitoring::kFolder);
  Monitoring::MakeCatalog(std::string(Monitoring::kFolder) + "term_cnts/");
  resendDpc_.Bind(this, &MonitoringCtl::OnResendDpc);
  backgroundTimer_.set(kBackgroundFirstMs, &MonitoringCtl::OnBackgroundCheck, this);
  powerTimer_.set(kPowerFirstMs, &MonitoringCtl::OnPowerCheck, this);
  controllerTimer_.set(kControllerFirstMs, &MonitoringCtl::OnControllerCheck, this);
}

// Agents are unbound first so no notification arrives during teardown; an open HAL gets its LEDs
// switched off before the descriptor is closed.
MonitoringCtl::~MonitoringCtl() {
  agents_.UnBind();
  resendDpc_.Deactivate();
  if (hal_ >= 0) {
    leds_ = 0;
    WriteLeds();
    platform::devices().close(hal_);
    hal_ = -1;
  }
}

// Binding after the instances exist lets the agents report connects and sets to this controller.
void MonitoringCtl::Configure(IniFile::File& file, std::ostream& errors) {
  agents_.CreateInstances(file[snmpAgentSection], errors);
  agents_.Bind(this);
}

// CheckPower signals only on a change, so the extra SendPowerSignal gives a newly connected
// controller the current state. CheckController then sees the connection and keeps the stored
// status.
void MonitoringCtl::OnConnect() {
  CheckPower();
  SendPowerSignal();
  CheckController();
}

// The displayed boards lose their files and entries; CheckController then falls back to the
// process lookup.
void MonitoringCtl::OnDisconnect() {
  ForgetBoards();
  CheckController();
}

// Only display commands are handled; false is returned for every other command.
bool MonitoringCtl::OnCommand(const LGCP::Command& command) {
  if (!command.is_display()) return false;
  Display(command.get_display());
  Success();
  return true;
}

void MonitoringCtl::OnSignal(const LGCP::Signal& signal) {
  if (!signal.is_trunkStatus()) return;
  const ACP::TrunkStatus& status = signal.get_trunkStatus();
  // Trunks count from 0 and framers from 1, so trunk 1 with state 2 marks framer 2 as "No Carrier"
  // and not connected. A state outside 0 to 4 gives "Unknown". A changed framer is not sent
  // directly; the DPC runs a full resend later.
  const int number = int(status.get_trunk()) + 1;
  const int state = int(status.get_state());
  static const char* const descriptions[] = {"Synchronized", "FAS Loss", "No Carrier", "AIS", "RAI"};
  const std::string description = state >= 0 && state <= 4 ? descriptions[state] : "Unknown";
  for (FramerDataHolder& framer : data_.framers) {
    if (framer.number != number || framer.description == description) continue;
    framer.description = description;
    framer.connected = state != 2;
    resendDpc_.Activate();
  }
}

// A newly connected agent gets every value through the deferred full resend.
void MonitoringCtl::OnSnmpAgentConnect(const std::string&) { resendDpc_.Activate(); }

void MonitoringCtl::OnSnmpAgentSet(const std::string& label, const MON::SnmpSetSignal& set) {
  const MON::IniName& id = set.get_name();
  const std::string section = id.get_section();
  const std::string name = id.get_name();
  const std::string text = section + "." + name + "[" + std::to_string(int(id.get_index())) + "] = " +
                           static_cast<const std::string&>(set.get_value());
  // A set on any section and name used by one of the gateway's readings is refused, whatever the
  // index.
  for (int type = 0; type < SnmpAgentCtrl::kItemCount; ++type) {
    const SnmpAgentCtrl::MonitoringItem* item = agents_.item(SnmpAgentCtrl::MonitoringItemType(type));
    if (item && item->section == section && item->name == name) {
      std::clog << label << ": agent set refused, a reading of the gateway: " << text << std::endl;
      return;
    }
  }
  // Only a value the controller stored earlier under the same section, name and index can be set.
  // The stored command is copied, so its other fields stay and only its value changes. For
  // example, "net.mtu[2] = 1500" succeeds only if net, mtu, index 2 was displayed before.
  MON::SnmpSetCommands commands;
  for (const MON::SnmpSetCommand& stored : data_.snmpValues.get_commands()) {
    if (!stored.get_id().is_name()) continue;
    const MON::IniName& known = stored.get_id().get_name();
    if (static_cast<const std::string&>(known.get_section()) != section ||
        static_cast<const std::string&>(known.get_name()) != name || int(known.get_index()) != int(id.get_index()))
      continue;
    MON::SnmpSetCommand command = stored;
    command.get_value() = set.get_value();
    commands.get_commands().push_back(command);
    break;
  }
  if (commands.get_commands().empty()) {
    std::clog << label << ": agent set refused, no such value: " << text << std::endl;
    return;
  }
  std::clog << label << ": agent set " << text << std::endl;
  StoreSnmpValues(commands);
  // Every agent, the one that set it included, hears the value now stored.
  agents_.Send(commands);
}

// The checks run in this order and the timer is re-armed after them, so the 60 s period counts
// from the end of a run.
void MonitoringCtl::OnBackgroundCheck() {
  CheckVersions();
  CheckConfigVersion();
  CheckFramers();
  CheckTemperature();
  backgroundTimer_.set(kBackgroundMs, &MonitoringCtl::OnBackgroundCheck, this);
}

// Power, DIP switches and interfaces share the 2 s timer.
void MonitoringCtl::OnPowerCheck() {
  CheckPower();
  CheckDip();
  CheckInterfaces();
  powerTimer_.set(kPowerMs, &MonitoringCtl::OnPowerCheck, this);
}

void MonitoringCtl::OnControllerCheck() {
  CheckController();
  controllerTimer_.set(kControllerMs, &MonitoringCtl::OnControllerCheck, this);
}

void MonitoringCtl::OnResendDpc() {
  resendDpc_.Deactivate();
  FullResend();
}

// Writes only while the internal trace flag is set.
void MonitoringCtl::Trace(const std::string& line) const {
  if (traces.internal) std::clog << line << std::endl;
}

void MonitoringCtl::SendPowerSignal() {
  // Without a controller there is nobody to tell; it hears the state when it connects.
  bool connected = false;
  if (!CheckServerConnection(connected) || !connected) return;
  LGCP::Signal signal;
  signal.get_power().setValue(data_.powerStatus);
  SendSignal(-1, signal);
}

// The board position is the item index; the version octets go out as text.
void MonitoringCtl::SendBoard(const LGCP::BoardStatusParams& board) {
  const int position = int(board.get_position());
  const auto& version = board.get_version();
  agents_.Send(SnmpAgentCtrl::extBoardStatus, position, std::to_string(int(board.get_status())));
  agents_.Send(SnmpAgentCtrl::extBoardSoftVer, position, std::string(version.begin(), version.end()));
  agents_.Send(SnmpAgentCtrl::extBoardType, position, std::to_string(int(board.get_type())));
}

void MonitoringCtl::SendPhone(const LGCP::EmPhoneStatusParams& phone) {
  const int id = int(phone.get_id());
  auto text = [](const ASN1::OCTET_STRING& octets) { return std::string(octets.begin(), octets.end()); };
  agents_.Send(SnmpAgentCtrl::emPhonePanelSoftVer, id, text(phone.get_panelSV()));
  agents_.Send(SnmpAgentCtrl::emPhoneCtrlSoftVer, id, text(phone.get_ctrlSV()));
  agents_.Send(SnmpAgentCtrl::emPhoneFpgaSoftVer, id, text(phone.get_fpgaSV()));
  agents_.Send(SnmpAgentCtrl::emPhoneStatus, id, std::to_string(int(phone.get_status())));
  agents_.Send(SnmpAgentCtrl::emPhonePowerStatus, id, std::to_string(int(phone.get_powerStatus())));
  agents_.Send(SnmpAgentCtrl::emPhoneMode, id, std::to_string(int(phone.get_mode())));
  agents_.Send(SnmpAgentCtrl::emPhoneHookStatus, id, std::to_string(int(phone.get_hookStatus())));
  agents_.Send(SnmpAgentCtrl::emPhoneBaseStatus, id, std::to_string(int(phone.get_baseStatus())));
}

// Counters of owners 1 to 3 go to the router, controller and server items at index 0, grouped by
// owner. Owner 4 with an owner id goes to the board item indexed by that id. Any other owner, and
// owner 4 without an id, is not sent.
void MonitoringCtl::SendCounters() {
  static const SnmpAgentCtrl::MonitoringItemType byOwner[] = {
      SnmpAgentCtrl::routerTermCnt, SnmpAgentCtrl::controllerTermCnt, SnmpAgentCtrl::serverTermCnt};
  for (int owner = 1; owner <= 3; ++owner)
    for (const LGCP::TermCounter& counter : data_.counters)
      if (int(counter.get_owner()) == owner)
        agents_.Send(byOwner[owner - 1], 0, std::to_string(int(counter.get_cnt())));
  for (const LGCP::TermCounter& counter : data_.counters)
    if (int(counter.get_owner()) == 4 && counter.has_ownerId())
      agents_.Send(SnmpAgentCtrl::extBoardTermCnt, int(counter.get_ownerId()), std::to_string(int(counter.get_cnt())));
}

void MonitoringCtl::SendFramer(const FramerDataHolder& framer) {
  const int n = framer.number;
  agents_.Send(SnmpAgentCtrl::e1Connected, n, framer.connected ? "1" : "0");
  agents_.Send(SnmpAgentCtrl::e1StatusDsc, n, framer.description);
  agents_.Send(SnmpAgentCtrl::e1SignalLoss, n, framer.lossOfSignal ? "1" : "0");
  agents_.Send(SnmpAgentCtrl::e1FrameAlignLoss, n, framer.lossOfFrame ? "1" : "0");
  agents_.Send(SnmpAgentCtrl::e1NegSlipCount, n, std::to_string(framer.negativeSlips));
  agents_.Send(SnmpAgentCtrl::e1PosSlipCount, n, std::to_string(framer.positiveSlips));
}

void MonitoringCtl::SendInterface(const NetIfDataHolder& netif) {
  agents_.Send(SnmpAgentCtrl::ifDescr, netif.index, netif.name);
  agents_.Send(SnmpAgentCtrl::ifAdminStatus, netif.index, std::to_string(netif.adminStatus));
  agents_.Send(SnmpAgentCtrl::ifOperStatus, netif.index, std::to_string(netif.operStatus));
}

// At most 126 characters of the first line are read; a missing or empty file sends nothing.
void MonitoringCtl::SendDriverBuild() {
  const auto line = Monitoring::ReadFirstLine(platform::resolve("/proc/voice/version"), 126);
  if (!line || line->empty()) return;
  agents_.Send(SnmpAgentCtrl::driverBuild, Monitoring::DriverBuildText(*line));
}

// Trap receivers go first, then the single values, then each indexed table, then the stored SNMP
// values. The config version is sent as its major part only, as in CheckConfigVersion.
void MonitoringCtl::FullResend() {
  agents_.SendTrapsink(data_.trapReceivers);
  SendDriverBuild();
  agents_.Send(SnmpAgentCtrl::softwareBuild, Version::current.tag());
  agents_.Send(SnmpAgentCtrl::powerStatus, std::to_string(data_.powerStatus));
  agents_.Send(SnmpAgentCtrl::controllerStatus, std::to_string(data_.controllerStatus));
  agents_.Send(SnmpAgentCtrl::gatewayDip, std::to_string(uint32_t(data_.dip)));
  agents_.Send(SnmpAgentCtrl::gatewayConfigVersion, std::to_string(data_.configVersion.major));
  agents_.Send(SnmpAgentCtrl::temperature, data_.temperature);
  agents_.Send(SnmpAgentCtrl::sgBuildVersion, data_.buildVersion);
  agents_.Send(SnmpAgentCtrl::sgFPGAVersion, data_.fpgaVersion);
  agents_.Send(SnmpAgentCtrl::sgBootVersion, data_.bootVersion);
  agents_.Send(SnmpAgentCtrl::sgBoardVersion, data_.boardVersion);
  for (const auto& board : data_.boards) SendBoard(board);
  for (const auto& phone : data_.phones) SendPhone(phone);
  SendCounters();
  for (const auto& framer : data_.framers) SendFramer(framer);
  for (const auto& netif : data_.interfaces) SendInterface(netif);
  agents_.Send(data_.snmpValues);
}
