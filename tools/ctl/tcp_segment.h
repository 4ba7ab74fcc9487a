#pragma once
// One TCP segment as a capture shows it, and the parsing of a captured
// link-layer frame down to it. Pure byte work: no capture library here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ctl {

struct Endpoint {
  std::array<uint8_t, 16> address{};  // IPv4 in the first four octets
  bool v6 = false;
  uint16_t port = 0;

  std::string ToString() const;  // A.B.C.D:PORT or [v6]:PORT
  auto operator<=>(const Endpoint&) const = default;
};

enum TcpFlag : uint8_t { kFin = 0x01, kSyn = 0x02, kRst = 0x04, kAck = 0x10 };

struct TcpSegment {
  Endpoint from, to;
  uint32_t seq = 0;
  uint32_t ack = 0;
  uint8_t flags = 0;
  const uint8_t* payload = nullptr;  // the captured part of the payload
  size_t captured = 0;               // octets of it in the capture
  size_t length = 0;                 // octets on the wire (>= captured)
};

// Link types as capture files number them.
enum LinkType : int {
  kLinkNull = 0,       // BSD loopback: 4-octet family in host order
  kLinkEthernet = 1,
  kLinkRaw = 101,
  kLinkLoop = 108,     // like Null, family in network order
  kLinkLinuxSll = 113,
  kLinkIpv4 = 228,
  kLinkIpv6 = 229,
  kLinkLinuxSll2 = 276,
};

enum class ParseResult { kTcp, kNotTcp, kFragment, kUnsupportedLink, kMalformed };

// Parses a captured frame (caplen octets of it) of the link type. On kTcp,
// segment points into frame.
ParseResult ParseTcpFrame(int link_type, const uint8_t* frame, size_t caplen, TcpSegment& segment);

}  // namespace ctl
