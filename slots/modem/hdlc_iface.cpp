/*
 * Wraps the Linux interface ioctls used on the "hdlc" interfaces. Each public function opens its
 * own UDP socket in a Socket object and builds an ifreq that names the interface. It then issues
 * flag, index or SIOCWANDEV requests on that socket. Generic HDLC settings travel in a caller's
 * buffer whose address goes in the raw_hdlc pointer of ifr_settings.
 */
#include "slots/modem/hdlc_iface.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <linux/if.h>
#include <linux/sockios.h>
#include <sys/socket.h>

#include "platform/byte_order.h"
#include "platform/net_interfaces.h"

namespace HdlcIface {

namespace {

constexpr unsigned kGetIface = 0x0001;
constexpr unsigned kProtoHdlc = 0x2000;
constexpr unsigned kProtoPpp = 0x2001;
constexpr unsigned kSettingsSize = 128;

// One socket per request batch, closed on every path.
class Socket {
 public:
  Socket() : fd_(platform::interfaces().socket(AF_INET, SOCK_DGRAM, 0)) {}
  // Each function holds its Socket as a local object, so the descriptor is closed on every return
  // path.
  ~Socket() {
    if (fd_ >= 0) platform::interfaces().close(fd_);
  }
  bool valid() const { return fd_ >= 0; }
  int request(unsigned long number, ifreq& req) { return platform::interfaces().ioctl(fd_, number, &req); }

 private:
  int fd_;
};

ifreq Named(const std::string& name) {
  ifreq req{};
  // At most IFNAMSIZ-1 bytes are copied into the zeroed ifreq, so the name stays terminated even
  // when a longer one is cut.
  std::strncpy(req.ifr_name, name.c_str(), IFNAMSIZ - 1);
  return req;
}

// type picks the request (read the settings, or set a protocol) and size tells the kernel how big
// buffer is. buffer goes in as the raw_hdlc pointer whatever the type.
bool Wan(Socket& s, const std::string& name, unsigned type, uint8_t* buffer, unsigned size) {
  ifreq req = Named(name);
  req.ifr_settings.type = type;
  req.ifr_settings.size = size;
  req.ifr_settings.ifs_ifsu.raw_hdlc = reinterpret_cast<raw_hdlc_proto*>(buffer);
  return s.request(SIOCWANDEV, req) >= 0;
}

}  // namespace

std::vector<std::string> FindPointToPoint() {
  std::vector<std::string> found;
  Socket s;
  if (!s.valid()) return found;
  // The loop stops at the first index whose name is refused, so a gap (hdlc0 and hdlc2 without
  // hdlc1) hides every later interface. At most 256 names are tried.
  for (int i = 0; i <= 255; ++i) {
    char name[IFNAMSIZ];
    std::snprintf(name, sizeof name, "hdlc%d", i);
    ifreq req = Named(name);
    if (s.request(SIOCGIFINDEX, req) < 0) break;
    // The ifreq is rebuilt so that the index the last request wrote into its union is not read
    // back as flags.
    req = Named(name);
    if (s.request(SIOCGIFFLAGS, req) < 0) break;
    if ((req.ifr_flags & IFF_POINTOPOINT) && !(req.ifr_flags & IFF_LOOPBACK)) found.push_back(name);
  }
  return found;
}

int SlotMap(const std::string& name) {
  Socket s;
  uint8_t settings[kSettingsSize] = {};
  if (!s.valid() || !Wan(s, name, kGetIface, settings, sizeof settings)) return -1;
  // The slot map is the big-endian word at byte 12 of the returned settings. The result is -1 when
  // the socket or the request fails.
  return int(platform::be::get32(settings + 12));
}

bool SetProtocol(const std::string& name, bool ppp) {
  Socket s;
  uint8_t zero[4] = {};
  // Setting a protocol sends a zeroed 4-byte buffer.
  return s.valid() && Wan(s, name, ppp ? kProtoPpp : kProtoHdlc, zero, sizeof zero);
}

bool TakeDown(const std::string& name, const char** failed) {
  Socket s;
  ifreq req = Named(name);
  // A socket that cannot be opened is also reported as the flag-read failure.
  if (!s.valid() || s.request(SIOCGIFFLAGS, req) < 0) {
    *failed = "SIOCGIFFLAGS fail!!!";
    return false;
  }
  // Only IFF_UP is cleared. The other flags just read are written back unchanged.
  req.ifr_flags = short(req.ifr_flags & ~IFF_UP);
  if (s.request(SIOCSIFFLAGS, req) < 0) {
    *failed = "SIOCSIFFLAGS fail!!!";
    return false;
  }
  return true;
}

}  // namespace HdlcIface
