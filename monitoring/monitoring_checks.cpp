// The periodic readings of the board.

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <sstream>

#include "core/process/linux_run.h"
#include "monitoring/monitoring_ctl.h"
#include "monitoring/status_files.h"
#include "platform/device_io.h"
#include "platform/net_interfaces.h"
#include "platform/paths.h"

namespace {

// Upper bound of the interface indices FindInterfaces probes, 0 to 15; an interface with a higher
// index is never found.
constexpr int kMaxInterfaces = 16;

// Suffix for trace lines that quotes the strerror text of the error number.
std::string ErrnoText(int error) { return std::string(" errno=\"") + std::strerror(error) + "\""; }

}  // namespace

// Opens the HAL device once and keeps the descriptor in hal_; later calls return at once. A
// successful open resets leds_ to 0 and writes it, so LED bits set before the open are dropped. A
// failed open leaves hal_ negative and is retried on the next call.
bool MonitoringCtl::OpenHal() {
  if (hal_ >= 0) return true;
  hal_ = platform::devices().open("/dev/hal", O_RDWR);
  if (hal_ < 0) return false;
  leds_ = 0;
  WriteLeds();
  return true;
}

// Runs one single-byte request on the HAL device; value is written only on success, so on failure
// callers keep their old reading.
bool MonitoringCtl::ReadHalByte(uint32_t request, uint8_t& value) {
  if (!OpenHal()) return false;
  uint8_t byte = 0;
  if (platform::devices().ioctl(hal_, request, &byte) < 0) return false;
  value = byte;
  return true;
}

// Does nothing while the device is closed; the ioctl result is not checked.
void MonitoringCtl::WriteLeds() {
  if (hal_ < 0) return;
  uint8_t byte = leds_;
  platform::devices().ioctl(hal_, kWriteLeds, &byte);
}

// The raw byte maps as follows: 0 becomes the "both" status, 1 to 3 are kept as they are, and
// anything above 3 becomes "unknown". For example, 2 gives 2 and 5 gives unknown. Only a change is
// written to the status file, signalled to the controller and sent to the agents; a failed read
// changes nothing.
void MonitoringCtl::CheckPower() {
  uint8_t value = 0;
  if (!ReadHalByte(kReadPower, value)) return;
  int status = value == 0 ? int(LGCP::POWERStatus::both) : value > 3 ? int(LGCP::POWERStatus::unknown) : int(value);
  if (status == data_.powerStatus) return;
  Trace("New power status - " + LGCP::POWERStatus(LGCP::POWERStatus::Value(status)).asValueNotation());
  data_.powerStatus = status;
  Monitoring::WriteStatusFile(std::string(Monitoring::kFolder) + "powerstatus", std::to_string(status));
  SendPowerSignal();
  agents_.Send(SnmpAgentCtrl::powerStatus, std::to_string(status));
}

// dip starts at -1, so the first successful read always counts as a change and is published.
void MonitoringCtl::CheckDip() {
  uint8_t value = 0;
  if (!ReadHalByte(kReadDip, value) || int(value) == data_.dip) return;
  data_.dip = value;
  Monitoring::WriteStatusFile(std::string(Monitoring::kFolder) + "dip", std::to_string(data_.dip));
  Trace("New dip - " + std::to_string(data_.dip));
  agents_.Send(SnmpAgentCtrl::gatewayDip, std::to_string(uint32_t(data_.dip)));
}

// Called once from the constructor. It asks for the name of each index 0 to 15 over one packet
// socket and records the indices that answer. The list is not refreshed later, so an interface
// added afterwards is not watched.
void MonitoringCtl::FindInterfaces() {
  platform::InterfaceIo& io = platform::interfaces();
  const int fd = io.socket(AF_PACKET, SOCK_RAW, 0);
  if (fd < 0) {
    Trace("Error open socket: " + ErrnoText(errno));
    return;
  }
  for (int index = 0; index < kMaxInterfaces; ++index) {
    ifreq request{};
    request.ifr_ifindex = index;
    if (io.ioctl(fd, SIOCGIFNAME, &request) < 0) continue;
    NetIfDataHolder netif;
    netif.index = index;
    // ifr_name need not be terminated when the name fills IFNAMSIZ, hence the bounded length.
    netif.name.assign(request.ifr_name, strnlen(request.ifr_name, IFNAMSIZ));
    data_.interfaces.push_back(netif);
  }
  io.close(fd);
}

// For each known index it reads the name and then the flags; a failing index is traced and skipped
// without adding a sample.
void MonitoringCtl::CheckInterfaces() {
  if (data_.interfaces.empty()) return;
  platform::InterfaceIo& io = platform::interfaces();
  const int fd = io.socket(AF_PACKET, SOCK_RAW, 0);
  if (fd < 0) {
    Trace("Error open socket: " + ErrnoText(errno));
    return;
  }
  for (NetIfDataHolder& netif : data_.interfaces) {
    ifreq request{};
    request.ifr_ifindex = netif.index;
    if (io.ioctl(fd, SIOCGIFNAME, &request) < 0 || io.ioctl(fd, SIOCGIFFLAGS, &request) < 0) {
      Trace("Error ioctl socket: " + ErrnoText(errno));
      continue;
    }
    netif.samples.push_back((request.ifr_flags & IFF_RUNNING) ? 1 : 0);
    // Keeps a window of the last three samples and takes the majority: samples 1,0,1 sum to 2 and
    // give running. With only one sample the sum is at most 1, so an interface reads as not
    // running until two running samples are seen.
    if (netif.samples.size() > 3) netif.samples.erase(netif.samples.begin());
    int sum = 0;
    for (int sample : netif.samples) sum += sample;
    const int status = sum >= 2 ? 1 : 0;
    // status starts at -1, so the first computed status is always published and later ones only on
    // change. Admin and oper status move together: 1 when running, 2 otherwise.
    if (status == netif.status) continue;
    netif.status = status;
    netif.adminStatus = netif.operStatus = status ? 1 : 2;
    SendInterface(netif);
  }
  io.close(fd);
}

// Each row names a file, its trace label, the field of data_ holding the last value and the agent
// item to send it on.
void MonitoringCtl::CheckVersions() {
  struct Version {
    const char* path;
    const char* label;
    std::string MonitoringDataHolder::*field;
    SnmpAgentCtrl::MonitoringItemType item;
  };
  static const Version versions[] = {
      {"/var/version", "BuildVersion - ", &MonitoringDataHolder::buildVersion, SnmpAgentCtrl::sgBuildVersion},
      {"/var/u-boot-version", "BootVersion - ", &MonitoringDataHolder::bootVersion, SnmpAgentCtrl::sgBootVersion},
      {"/var/fpga-version", "FPGAVersion - ", &MonitoringDataHolder::fpgaVersion, SnmpAgentCtrl::sgFPGAVersion},
      {"/var/board-version", "BoardVersion - ", &MonitoringDataHolder::boardVersion, SnmpAgentCtrl::sgBoardVersion},
  };
  for (const Version& v : versions) {
    // The line keeps its line end, so stored values and comparisons include it. A missing file
    // skips that row and leaves the old value in place.
    const auto line = Monitoring::ReadFirstLine(platform::resolve(v.path), 254);
    if (!line) continue;
    Trace(v.label + *line);
    std::string& stored = data_.*v.field;
    if (stored == *line) continue;
    stored = *line;
    agents_.Send(v.item, stored);
  }
}

// A missing folder (ENOENT) is not traced. Each archive whose version differs from the stored one
// replaces it and is published, so after the loop the stored version is that of the last listed
// archive. Agents hear only the major part, while the status file gets the full text.
void MonitoringCtl::CheckConfigVersion() {
  std::vector<Monitoring::ConfigArchive> archives;
  const int error = Monitoring::FindConfigArchives(platform::resolve("/usr/local/etc/"), archives);
  if (error && error != ENOENT) Trace("Error read folder: \"/usr/local/etc/\"" + ErrnoText(error));
  for (const Monitoring::ConfigArchive& archive : archives) {
    if (archive.version == data_.configVersion) continue;
    data_.configVersion = archive.version;
    Monitoring::WriteStatusFile(std::string(Monitoring::kFolder) + "config_version",
                                Monitoring::ConfigVersionText(archive.version));
    agents_.Send(SnmpAgentCtrl::gatewayConfigVersion, std::to_string(archive.version.major));
  }
}

// Called once from the constructor. A framer counts as present when its status file exists, and
// its number is the file index plus one, 1 to 4. The unresolved path is kept and resolved again on
// each read.
void MonitoringCtl::FindFramers() {
  for (int i = 0; i < 4; ++i) {
    const std::string path = "/proc/driver/hdlc/peb22554/" + std::to_string(i);
    struct stat st;
    if (::stat(platform::resolve(path).c_str(), &st) != 0) continue;
    FramerDataHolder framer;
    framer.number = i + 1;
    framer.path = path;
    data_.framers.push_back(framer);
  }
}

void MonitoringCtl::CheckFramers() {
  for (FramerDataHolder& framer : data_.framers) {
    const int fd = ::open(platform::resolve(framer.path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      Trace("Error open file: \"" + framer.path + "\"" + ErrnoText(errno));
      continue;
    }
    // A single read of at most 1024 bytes; text beyond that is not parsed.
    char buffer[1024];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // errno is saved before close so the traced error is the read's.
    const int error = errno;
    ::close(fd);
    if (n < 0) {
      Trace("Error read file: \"" + framer.path + "\"" + ErrnoText(error));
      continue;
    }
    const Monitoring::FramerReading reading = Monitoring::ParseFramerStatus(std::string_view(buffer, size_t(n)));
    // Fields missing from the reading keep their previous values; the copy lets only a real change
    // reach the agents.
    FramerDataHolder before = framer;
    if (reading.description) {
      framer.description = *reading.description;
      // Same rule as OnSignal, where state 2 is "No Carrier".
      framer.connected = framer.description != "No Carrier";
    }
    if (reading.lossOfSignal) framer.lossOfSignal = *reading.lossOfSignal;
    if (reading.lossOfFrame) framer.lossOfFrame = *reading.lossOfFrame;
    if (reading.negativeSlips) framer.negativeSlips = *reading.negativeSlips;
    if (reading.positiveSlips) framer.positiveSlips = *reading.positiveSlips;
    const bool changed = before.description != framer.description || before.connected != framer.connected ||
                         before.lossOfSignal != framer.lossOfSignal || before.lossOfFrame != framer.lossOfFrame ||
                         before.negativeSlips != framer.negativeSlips || before.positiveSlips != framer.positiveSlips;
    if (changed) SendFramer(framer);
  }
}

void MonitoringCtl::CheckTemperature() {
  // The comparison uses the cut text, so a change after the first blank is not published; the
  // trace shows the whole line.
  const auto line = Monitoring::ReadFirstLine(platform::resolve("/proc/temperature"), 254);
  if (!line) return;
  Trace("Temperature - " + *line);
  const std::string value = Monitoring::TemperatureText(*line);
  if (value == data_.temperature) return;
  data_.temperature = value;
  agents_.Send(SnmpAgentCtrl::temperature, value);
}

// While the controller connection is up, the status stays as the controller last displayed it.
// Otherwise the local process "controller" is looked up: a negative pid gives notrun and a found
// one gives notconnection. StoreController returns true only when the own status changed, and only
// then do the agents hear it.
void MonitoringCtl::CheckController() {
  int status;
  bool connected = false;
  if (CheckServerConnection(connected) && connected) {
    status = data_.controllerStatus;
  } else {
    data_.controllerPid = find_proc_by_name("controller", data_.controllerPid);
    status = data_.controllerPid < 0 ? int(HSP::ControllerStatus::notrun) : int(HSP::ControllerStatus::notconnection);
  }
  LGCP::ControllerInfo info;
  info.get_host().get_iaddr() = data_.OwnHost();
  info.get_host().get_port() = 0;
  info.get_status().setValue(status);
  if (StoreController(info)) agents_.Send(SnmpAgentCtrl::controllerStatus, std::to_string(data_.controllerStatus));
}
