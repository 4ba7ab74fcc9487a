#include "hardware/rtp/rtcp_cname.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace RTPC {

namespace {

// The source address a datagram to `peer` would carry: a UDP socket that is
// connected (nothing is sent) has it as its own. 0 when there is no route.
uint32_t SourceAddressToward(const sockaddr_in& peer) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in own{};
  socklen_t len = sizeof own;
  const bool found = ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &len) == 0 && own.sin_family == AF_INET;
  ::close(fd);
  return found ? ntohl(own.sin_addr.s_addr) : 0;
}

}  // namespace

std::string CanonicalName(uint32_t local_address, uint16_t local_port, const sockaddr_in& peer) {
  const uint32_t address = local_address ? local_address : SourceAddressToward(peer);
  return "kelvad-" + std::to_string(local_port) + "@" + std::to_string(address >> 24) + "." +
         std::to_string((address >> 16) & 0xFF) + "." + std::to_string((address >> 8) & 0xFF) + "." +
         std::to_string(address & 0xFF);
}

}  // namespace RTPC
