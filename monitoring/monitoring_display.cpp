// What the controller reports with the display command: stored, written to
// the status files, and published to the SNMP agents.

#include <arpa/inet.h>
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <vector>

#include "monitoring/monitoring_ctl.h"
#include "monitoring/status_files.h"
#include "platform/directory.h"
#include "platform/paths.h"

namespace {

// Copies the octets byte for byte into text.
std::string Text(const ASN1::OCTET_STRING& octets) { return std::string(octets.begin(), octets.end()); }

const std::string& Str(const ASN1::AbstractString& s) { return s; }

// Two ids match when both are OIDs with equal text, or both are names with equal section, name and
// index; an OID never matches a name.
bool SameId(const MON::SnmpSetCommandId& a, const MON::SnmpSetCommandId& b) {
  if (a.is_oid() && b.is_oid()) return Str(a.get_oid()) == Str(b.get_oid());
  if (a.is_name() && b.is_name())
    return Str(a.get_name().get_section()) == Str(b.get_name().get_section()) &&
           Str(a.get_name().get_name()) == Str(b.get_name().get_name()) &&
           int(a.get_name().get_index()) == int(b.get_name().get_index());
  return false;
}

// inet_pton accepts only dotted-quad IPv4 text, so host names and texts with slashes are rejected.
bool IsIpv4(const std::string& text) {
  in_addr a;
  return ::inet_pton(AF_INET, text.c_str(), &a) == 1;
}

}  // namespace

// One branch runs per display; board and phone displays without a status are ignored. The trap
// receiver list is replaced as a whole, not merged.
void MonitoringCtl::Display(const LGCP::DisplayParams& params) {
  if (params.is_board()) {
    if (params.get_board().is_boardStatus()) {
      StoreBoard(params.get_board().get_boardStatus());
      SendBoard(params.get_board().get_boardStatus());
    }
  } else if (params.is_snmpTrapReceivers()) {
    data_.trapReceivers.clear();
    for (const auto& host : params.get_snmpTrapReceivers()) data_.trapReceivers.push_back(host);
    std::ostringstream list;
    list << params.get_snmpTrapReceivers();
    Trace("Trap receivers:" + list.str());
    agents_.SendTrapsink(data_.trapReceivers);
  } else if (params.is_framer()) {
    SetFramerLeds(params.get_framer());
  } else if (params.is_emPhone()) {
    if (params.get_emPhone().is_phoneStatus()) {
      StorePhone(params.get_emPhone().get_phoneStatus());
      SendPhone(params.get_emPhone().get_phoneStatus());
    }
  } else if (params.is_controller()) {
    // The agents get the own controller status whether or not it changed, since StoreController
    // updates it only for the own address.
    StoreController(params.get_controller());
    agents_.Send(SnmpAgentCtrl::controllerStatus, std::to_string(data_.controllerStatus));
  } else if (params.is_termCounter()) {
    StoreCounter(params.get_termCounter());
    SendCounters();
  } else if (params.is_snmp_set()) {
    StoreSnmpValues(params.get_snmp_set());
    agents_.Send(params.get_snmp_set());
  }
}

// Every stored entry with the same position is overwritten and a new position is appended. The
// file boardN holds status, version text and type, one per line.
void MonitoringCtl::StoreBoard(const LGCP::BoardStatusParams& board) {
  const int position = int(board.get_position());
  bool found = false;
  for (auto& stored : data_.boards) {
    if (int(stored.get_position()) != position) continue;
    stored = board;
    found = true;
  }
  if (!found) data_.boards.push_back(board);
  Monitoring::WriteStatusFile(std::string(Monitoring::kFolder) + "board" + std::to_string(position),
                              std::to_string(int(board.get_status())) + "\n" + Text(board.get_version()) + "\n" +
                                  std::to_string(int(board.get_type())) + "\n");
}

// Matching works as in StoreBoard, keyed by id. The file emphoneN holds the three software
// versions and then five states, one per line.
void MonitoringCtl::StorePhone(const LGCP::EmPhoneStatusParams& phone) {
  const int id = int(phone.get_id());
  bool found = false;
  for (auto& stored : data_.phones) {
    if (int(stored.get_id()) != id) continue;
    stored = phone;
    found = true;
  }
  if (!found) data_.phones.push_back(phone);
  std::ostringstream content;
  content << Text(phone.get_panelSV()) << '\n' << Text(phone.get_ctrlSV()) << '\n' << Text(phone.get_fpgaSV()) << '\n'
          << int(phone.get_status()) << '\n' << int(phone.get_powerStatus()) << '\n' << int(phone.get_mode()) << '\n'
          << int(phone.get_hookStatus()) << '\n' << int(phone.get_baseStatus()) << '\n';
  Monitoring::WriteStatusFile(std::string(Monitoring::kFolder) + "emphone" + std::to_string(id), content.str());
}

// A stored counter matches on owner. If the new counter carries an owner id, the stored one must
// carry the same id; a new counter without an id takes the first stored counter of that owner.
// Only the count is copied. Owners 1 to 3 write router, controller or server under term_cnts, and
// owner 4 with an id writes boardN there. Other owners are kept but get no file.
void MonitoringCtl::StoreCounter(const LGCP::TermCounter& counter) {
  const int owner = int(counter.get_owner());
  bool found = false;
  for (auto& stored : data_.counters) {
    if (int(stored.get_owner()) != owner) continue;
    if (counter.has_ownerId() && (!stored.has_ownerId() || int(stored.get_ownerId()) != int(counter.get_ownerId())))
      continue;
    stored.get_cnt() = counter.get_cnt();
    found = true;
    break;
  }
  if (!found) data_.counters.push_back(counter);
  static const char* const files[] = {nullptr, "router", "controller", "server"};
  std::string path;
  if (owner >= 1 && owner <= 3)
    path = std::string(Monitoring::kFolder) + "term_cnts/" + files[owner];
  else if (owner == 4 && counter.has_ownerId())
    path = std::string(Monitoring::kFolder) + "term_cnts/board" + std::to_string(int(counter.get_ownerId()));
  if (!path.empty()) Monitoring::WriteStatusFile(path, std::to_string(int(counter.get_cnt())));
}

// Each command updates the stored one with the same id or is appended. Only named ids get a file,
// at section/index/name under the folder, so section net, name mtu and index 2 give "net/2/mtu". A
// refused name is still kept in memory.
void MonitoringCtl::StoreSnmpValues(const MON::SnmpSetCommands& commands) {
  auto& stored = data_.snmpValues.get_commands();
  for (const MON::SnmpSetCommand& command : commands.get_commands()) {
    bool found = false;
    for (auto& old : stored) {
      if (!SameId(old.get_id(), command.get_id())) continue;
      old.get_value() = command.get_value();
      found = true;
      break;
    }
    if (!found) stored.push_back(command);
    if (!command.get_id().is_name()) continue;
    const MON::IniName& id = command.get_id().get_name();
    const std::string section = id.get_section();
    const std::string name = id.get_name();
    const std::string index = std::to_string(int(id.get_index()));
    // The names come from the network: each must stay one component of a
    // path under the folder.
    if (!Monitoring::SafeComponent(section) || !Monitoring::SafeComponent(name)) {
      std::clog << "monitoring: refuse SNMP value file for section \"" << section << "\" name \"" << name << "\""
                << std::endl;
      continue;
    }
    const std::string dir = std::string(Monitoring::kFolder) + section;
    Monitoring::MakeCatalog(dir);
    Monitoring::MakeCatalog(dir + "/" + index);
    Monitoring::WriteStatusFile(dir + "/" + index + "/" + name, command.get_value());
  }
}

// The own status is taken even when nothing else changes. A new host or a changed status counts as
// a change, and the result is true only for a change on the own host. A host that is not an
// address is stored and traced but gets no folder; the own host's folder is also linked as "self".
bool MonitoringCtl::StoreController(const LGCP::ControllerInfo& info) {
  const std::string host = info.get_host().get_iaddr();
  const int status = int(info.get_status());
  const bool own = host == data_.OwnHost();
  if (own) data_.controllerStatus = status;
  bool changed = false;
  bool found = false;
  for (auto& stored : data_.controllers) {
    if (std::string(stored.get_host().get_iaddr()) != host) continue;
    found = true;
    if (int(stored.get_status()) != status) {
      stored.get_status().setValue(status);
      changed = true;
    }
    break;
  }
  if (!found) {
    data_.controllers.push_back(info);
    changed = true;
  }
  if (!changed) return false;
  Trace("New controller " + host + " status - " + info.get_status().asValueNotation());
  // The host text comes from the controller: only an address names a folder.
  if (!IsIpv4(host)) {
    std::clog << "monitoring: no status file for controller host \"" << host << "\"" << std::endl;
    return own;
  }
  const std::string folder = std::string(Monitoring::kFolder) + "controller/";
  Monitoring::MakeCatalog(folder);
  Monitoring::MakeCatalog(folder + host);
  if (own) Monitoring::MakeLink(folder + host, folder + "self");
  Monitoring::WriteStatusFile(folder + host + "/status", std::to_string(status));
  return own;
}

void MonitoringCtl::SetFramerLeds(const LGCP::FramerInfo& framer) {
  const int n = int(framer.get_e1());
  // Opening writes the byte as 0 first: open before changing it.
  if (n < 0 || n > 3 || !OpenHal()) return;
  // Each of the four framers owns two bits, A at 2n and B at 2n+1, so n 2 gives 0x10 and 0x20.
  // Link up clears A and link down sets A. Line up sets B, and also sets A when B was clear; line
  // down clears both. Any other info leaves the byte unwritten.
  const uint8_t maskA = uint8_t(1u << (2 * n));
  const uint8_t maskB = uint8_t(1u << (2 * n + 1));
  const LGCP::FramerInfoData& info = framer.get_info();
  if (info.is_link()) {
    if (info.get_link().getValue())
      leds_ &= uint8_t(~maskA);
    else
      leds_ |= maskA;
  } else if (info.is_line()) {
    if (info.get_line().getValue()) {
      if (!(leds_ & maskB)) leds_ |= maskA;
      leds_ |= maskB;
    } else {
      leds_ &= uint8_t(~(maskA | maskB));
    }
  } else {
    return;
  }
  WriteLeds();
}

void MonitoringCtl::ForgetBoards() {
  // The folder was emptied at start-up and only a displayed board writes a
  // board file: without boards there is nothing to look for.
  if (data_.boards.empty()) return;
  // Removes every entry of the resolved folder whose name starts with "board", then forgets the
  // stored boards.
  const std::string folder = platform::resolve(Monitoring::kFolder);
  std::vector<std::string> names;
  platform::list_directory(folder, names);
  for (const std::string& name : names) {
    if (name.rfind("board", 0) != 0) continue;
    Trace("remove monitoring info: " + name);
    ::unlink((folder + name).c_str());
  }
  data_.boards.clear();
}
