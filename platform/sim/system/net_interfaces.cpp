/*
 * Simulates the socket ioctls a program uses to look up network interfaces and their IPv4
 * addresses. Answers come from a table keyed by index and from a separate map of HDLC interfaces
 * keyed by name. Both are seeded from the board profile and can be edited through command. ioctl
 * first applies injected failures, then lets hdlc_ioctl claim any request for an HDLC name, and
 * only otherwise answers from the interface table. The socket it hands out is a real descriptor,
 * so the caller's close works.
 */
#include "platform/sim/system/net_interfaces.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/byte_order.h"
#include "platform/sim/board/board.h"
#include "platform/sim/board/board_profile.h"
#include "platform/sim/board/command_words.h"

namespace platform::sim {

namespace {

bool ParseAddress(std::string_view text, uint32_t& out) {
  if (text == "-") return out = 0, true;
  in_addr a{};
  if (::inet_pton(AF_INET, std::string(text).c_str(), &a) != 1) return false;
  out = ntohl(a.s_addr);
  return true;
}

// The inverse of ParseAddress: an address of 0 prints as "-".
std::string AddressText(uint32_t address) {
  if (!address) return "-";
  in_addr a{htonl(address)};
  char text[INET_ADDRSTRLEN];
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

bool RunningWord(std::string_view word, bool& out) {
  if (word == "running") return out = true, true;
  if (word == "down") return out = false, true;
  return false;
}

}  // namespace

NetInterfacesModel::NetInterfacesModel() {
  // Each hdlc profile line is NAME CHANNEL. The name must leave room for the terminator in
  // ifr_name, and malformed lines are skipped.
  for (auto& words : BoardProfile::current().all("hdlc")) {
    long long channel = 0;
    if (words.size() == 2 && words[0].size() < IFNAMSIZ && parse_number(words[1], 0x7fffffff, channel))
      hdlc_[words[0]].channel = int(channel);
  }
  auto lines = BoardProfile::current().all("if");
  // The three default interfaces are used only when the profile has no if lines at all; if every
  // line is malformed, the table stays empty.
  if (lines.empty()) {
    table_[1] = {"lo", true, 0x7F000001};
    table_[2] = {"eth0", true, 0xC0A8000A};
    table_[3] = {"eth1", false, 0};
    return;
  }
  for (auto& words : lines) {
    long long index = 0;
    Interface i;
    // Each line is INDEX NAME running|down ADDRESS, with 15 given to parse_number as the index
    // limit. A bad line is dropped, and a repeated index replaces the earlier entry.
    if (words.size() != 4 || !parse_number(words[0], 15, index) || !RunningWord(words[2], i.running) ||
        !ParseAddress(words[3], i.address) || words[1].size() >= IFNAMSIZ)
      continue;
    i.name = words[1];
    table_[int(index)] = i;
  }
}

int NetInterfacesModel::socket(int, int, int) {
  // Socket failures have their own budget and fail with EPERM.
  if (failSocket_) {
    --failSocket_;
    errno = EPERM;
    return -1;
  }
  // Any real descriptor will do: requests are answered from the table.
  return ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

int NetInterfacesModel::close(int fd) { return ::close(fd); }

int NetInterfacesModel::ioctl(int, unsigned long request, void* arg) {
  if (!arg) {
    errno = EFAULT;
    return -1;
  }
  // Injected failures come before any lookup, so they hit HDLC and ordinary requests alike.
  if (failIoctl_) {
    --failIoctl_;
    errno = EIO;
    return -1;
  }
  // hdlc_ioctl answers 1 when the name is not an HDLC interface, which lets the request fall
  // through to the table.
  if (const int answer = hdlc_ioctl(request, arg); answer != 1) return answer;
  auto* req = static_cast<ifreq*>(arg);
  if (request == SIOCGIFNAME) {
    auto it = table_.find(req->ifr_ifindex);
    if (it == table_.end()) {
      errno = ENODEV;
      return -1;
    }
    // Stored names are shorter than IFNAMSIZ, so zeroing the field first leaves the copied name
    // terminated.
    std::memset(req->ifr_name, 0, IFNAMSIZ);
    std::memcpy(req->ifr_name, it->second.name.data(), it->second.name.size());
    return 0;
  }
  if (request == SIOCGIFFLAGS) {
    const std::string name(req->ifr_name, strnlen(req->ifr_name, IFNAMSIZ));
    for (auto& [index, i] : table_) {
      if (i.name != name) continue;
      // Every listed interface reports IFF_UP. Running follows the table, and loopback is set only
      // for "lo".
      req->ifr_flags = short(IFF_UP | (i.running ? IFF_RUNNING : 0) | (i.name == "lo" ? IFF_LOOPBACK : 0));
      return 0;
    }
    errno = ENODEV;
    return -1;
  }
  if (request == SIOCGIFCONF) {
    auto* conf = static_cast<ifconf*>(arg);
    // room is the number of ifreq entries that fit in the caller's buffer; a negative length
    // counts as none.
    const int room = conf->ifc_len < 0 ? 0 : conf->ifc_len / int(sizeof(ifreq));
    int filled = 0;
    for (auto& [index, i] : table_) {
      // Interfaces without an address are left out, and once the buffer is full the rest are
      // skipped. With room for two and three addressed interfaces, the first two in index order
      // are filled.
      if (!i.address || filled >= room) continue;
      ifreq& entry = conf->ifc_req[filled++];
      std::memset(&entry, 0, sizeof entry);
      std::memcpy(entry.ifr_name, i.name.data(), i.name.size());
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_addr.s_addr = htonl(i.address);
      std::memcpy(&entry.ifr_addr, &sa, sizeof sa);
    }
    // ifc_len is rewritten to the number of bytes actually used.
    conf->ifc_len = filled * int(sizeof(ifreq));
    return 0;
  }
  if (request == SIOCGIFADDR) {
    const std::string name(req->ifr_name, strnlen(req->ifr_name, IFNAMSIZ));
    for (auto& [index, i] : table_) {
      // An interface without an address gets the same EADDRNOTAVAIL answer as an unknown name.
      if (i.name != name || !i.address) continue;
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_addr.s_addr = htonl(i.address);
      std::memcpy(&req->ifr_addr, &sa, sizeof sa);
      return 0;
    }
    errno = EADDRNOTAVAIL;
    return -1;
  }
  errno = ENOTTY;
  return -1;
}

namespace {

// The generic HDLC settings in the request's union: type, size, and the
// pointer to the caller's buffer.
struct WanSettings {
  unsigned int type;
  unsigned int size;
  void* buffer;
};
constexpr unsigned kGetIface = 0x0001, kProtoHdlc = 0x2000, kProtoPpp = 0x2001;

}  // namespace

// 1: not a request about an HDLC interface.
int NetInterfacesModel::hdlc_ioctl(unsigned long request, void* arg) {
  // A request for an HDLC name never reaches the interface table; anything not handled here fails
  // with ENOTTY.
  auto* req = static_cast<ifreq*>(arg);
  const std::string name(req->ifr_name, strnlen(req->ifr_name, IFNAMSIZ));
  auto it = hdlc_.find(name);
  // SIOCWANDEV has no meaning for an ordinary interface, so an unknown name fails here instead of
  // falling through.
  if (request == SIOCWANDEV && it == hdlc_.end()) {
    errno = ENODEV;
    return -1;
  }
  if (it == hdlc_.end()) return 1;
  Hdlc& h = it->second;
  if (request == SIOCGIFINDEX) {
    // Indexes start at 100 and follow the name order of the map. With hdlc0 and hdlc1 they are 100
    // and 101, and adding or removing a name earlier in that order shifts the later ones.
    req->ifr_ifindex = 100 + int(std::distance(hdlc_.begin(), it));
    return 0;
  }
  if (request == SIOCGIFFLAGS) {
    // Up and running both follow the single up flag.
    req->ifr_flags = short(IFF_POINTOPOINT | IFF_NOARP | (h.up ? IFF_UP | IFF_RUNNING : 0));
    return 0;
  }
  if (request == SIOCSIFFLAGS) {
    // Only IFF_UP is kept; any other flags in the request are ignored.
    h.up = (req->ifr_flags & IFF_UP) != 0;
    return 0;
  }
  if (request == SIOCWANDEV) {
    WanSettings settings{};
    // The settings are copied out of the union rather than read in place.
    std::memcpy(&settings, &req->ifr_ifru, sizeof settings);
    if (settings.type == kGetIface) {
      // The channel is written as a big-endian word at offset 12, so the buffer must hold at least
      // 16 bytes.
      if (settings.size < 16 || !settings.buffer) {
        errno = ENOBUFS;
        return -1;
      }
      be::put32(static_cast<uint8_t*>(settings.buffer) + 12, uint32_t(h.channel));
      return 0;
    }
    // Setting either protocol only records whether PPP was chosen.
    if (settings.type == kProtoPpp || settings.type == kProtoHdlc) {
      h.ppp = settings.type == kProtoPpp;
      return 0;
    }
    errno = EINVAL;
    return -1;
  }
  errno = ENOTTY;
  return -1;
}

std::string NetInterfacesModel::show_hdlc() const {
  std::ostringstream out;
  // Interfaces print in name order, for example "count=1 wan0:ch=5,proto=hdlc,up=no".
  out << "count=" << hdlc_.size();
  for (auto& [name, h] : hdlc_)
    out << ' ' << name << ":ch=" << h.channel << ",proto=" << (h.ppp ? "ppp" : "hdlc") << ",up=" << (h.up ? "yes" : "no");
  return out.str();
}

std::string NetInterfacesModel::hdlc_command(const Args& args) {
  if (args.size() == 1) return ok(show_hdlc());
  long long channel = 0;
  // remove is tested before the channel form.
  if (args.size() == 3 && args[2] == "remove") {
    if (!hdlc_.erase(std::string(args[1]))) return error("no interface " + std::string(args[1]));
    return ok();
  }
  if (args.size() == 3 && args[1].size() < IFNAMSIZ && parse_number(args[2], 0x7fffffff, channel)) {
    // The new entry replaces any existing one, so its protocol and up flag start again from their
    // initial values.
    hdlc_[std::string(args[1])] = Hdlc{int(channel)};
    return ok();
  }
  return error("usage: net hdlc|hdlc NAME CHANNEL|hdlc NAME remove");
}

std::string NetInterfacesModel::show() const {
  std::ostringstream out;
  out << "count=" << table_.size();
  for (auto& [index, i] : table_)
    out << ' ' << index << ':' << i.name << ':' << (i.running ? "running" : "down") << ':' << AddressText(i.address);
  return out.str();
}

std::string NetInterfacesModel::command(const Args& args) {
  long long index = 0;
  if (args.size() == 1 && args[0] == "if") return ok(show());
  if (!args.empty() && args[0] == "hdlc") return hdlc_command(args);
  // A COUNT replaces the budget of the chosen kind, and 0 stops the failures.
  if ((args.size() == 2 || args.size() == 3) && args[0] == "fail" && (args[1] == "socket" || args[1] == "ioctl")) {
    long long times = 1;
    if (args.size() == 3 && !parse_number(args[2], 1000000000, times)) return error("bad COUNT");
    (args[1] == "socket" ? failSocket_ : failIoctl_) = unsigned(times);
    return ok();
  }
  // Every if form that changes the table takes an index, with 15 as the parse limit.
  if (args.size() >= 3 && args[0] == "if" && parse_number(args[1], 15, index)) {
    const int n = int(index);
    bool running = false;
    // remove is checked before the running words. Changing the running flag requires the interface
    // to exist already.
    if (args.size() == 3 && args[2] == "remove") {
      if (!table_.erase(n)) return error("no interface " + std::to_string(n));
      return ok();
    }
    if (args.size() == 3 && RunningWord(args[2], running)) {
      auto it = table_.find(n);
      if (it == table_.end()) return error("no interface " + std::to_string(n));
      it->second.running = running;
      return ok();
    }
    Interface i;
    // The five-word form adds or replaces the whole interface at that index.
    if (args.size() == 5 && args[2].size() < IFNAMSIZ && RunningWord(args[3], i.running) &&
        ParseAddress(args[4], i.address)) {
      i.name = std::string(args[2]);
      table_[n] = i;
      return ok();
    }
  }
  return error("usage: net if|if INDEX running|down|if INDEX remove|if INDEX NAME running|down A.B.C.D|-|fail socket|ioctl [COUNT]");
}

std::vector<std::string> NetInterfacesModel::help() const {
  return {"if (count=N then INDEX:NAME:running|down:ADDRESS per interface)",
          "if INDEX running|down (the interface's running flag)",
          "if INDEX NAME running|down A.B.C.D|- (adds or replaces interface INDEX 0..15)",
          "if INDEX remove",
          "fail socket|ioctl [COUNT] (the next COUNT interface sockets or requests fail, default 1, 0 stops)",
          "hdlc (count=N then NAME:ch=CHANNEL,proto=hdlc|ppp,up=yes|no per HDLC interface)",
          "hdlc NAME CHANNEL (adds or replaces a point-to-point HDLC interface on that switch channel)",
          "hdlc NAME remove"};
}

// Returns the board's model registered as "net", seen through its InterfaceIo interface.
InterfaceIo& board_interfaces() {
  return *SimBoard::instance().model_as<NetInterfacesModel>("net");
}

}  // namespace platform::sim
