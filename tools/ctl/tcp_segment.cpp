/*
 * Parses one captured link-layer frame down to a TCP segment. ParseTcpFrame skips the link header
 * according to the link type and hands the network layer to ParseByEtherType or ParseByVersion,
 * which pick ParseIpv4 or ParseIpv6. Those fill the endpoint addresses and pass the TCP header,
 * with its captured and on-the-wire lengths, to ParseTcp, which fills the ports, sequence numbers,
 * flags and payload. Each step checks lengths against the captured octets before it reads, and on
 * kTcp the segment's payload points into the caller's frame.
 */
#include "tools/ctl/tcp_segment.h"

#include <cstdio>

namespace ctl {
namespace {

// Reads big-endian (network order) fields; the caller has already checked that two or four octets
// are there.
uint16_t WireU16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t WireU32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

constexpr uint16_t kEtherIpv4 = 0x0800;
constexpr uint16_t kEtherIpv6 = 0x86DD;
constexpr uint16_t kEtherVlan = 0x8100;
constexpr uint16_t kEtherQinQ = 0x88A8;

// captured is the number of TCP octets present in the capture, and wire_length is the number the
// IP header claims. The data offset, in the high nibble of octet 12, counts 32-bit words: a nibble
// of 5 gives a 20-octet header. A value below 5, or one past either length, is malformed.
ParseResult ParseTcp(const uint8_t* p, size_t captured, size_t wire_length, TcpSegment& s) {
  if (captured < 20) return ParseResult::kMalformed;
  const size_t header = size_t(p[12] >> 4) * 4;
  if (header < 20 || header > captured || header > wire_length) return ParseResult::kMalformed;
  s.from.port = WireU16(p);
  s.to.port = WireU16(p + 2);
  s.seq = WireU32(p + 4);
  s.ack = WireU32(p + 8);
  s.flags = p[13];
  s.payload = p + header;
  s.captured = captured - header;
  // Both payload lengths exclude the TCP header: a wire_length of 60 with a 32-octet header gives
  // a length of 28.
  s.length = wire_length - header;
  if (s.captured > s.length) s.captured = s.length;  // Ethernet padding after a short packet
  return ParseResult::kTcp;
}

ParseResult ParseIpv4(const uint8_t* p, size_t caplen, TcpSegment& s) {
  if (caplen < 20 || (p[0] >> 4) != 4) return ParseResult::kMalformed;
  // The header length (IHL) counts 32-bit words, and total is the datagram length from the header,
  // so it bounds the TCP octets even when the capture holds trailing padding.
  const size_t header = size_t(p[0] & 0x0F) * 4;
  const size_t total = WireU16(p + 2);
  if (header < 20 || header > caplen || total < header) return ParseResult::kMalformed;
  // Protocol number 6 is TCP.
  if (p[9] != 6) return ParseResult::kNotTcp;
  // Fragments are not put together again; on the links this reads TCP
  // does not fragment.
  if ((WireU16(p + 6) & 0x3FFF) != 0) return ParseResult::kFragment;
  // The endpoints are reset so that the v6 flag and the unused address octets are zero, which the
  // defaulted comparison in Endpoint sees.
  s.from = Endpoint{};
  s.to = Endpoint{};
  for (int i = 0; i < 4; ++i) {
    s.from.address[i] = p[12 + i];
    s.to.address[i] = p[16 + i];
  }
  // The captured TCP octets are the smaller of caplen and total, minus the IP header: caplen 60,
  // total 52 and a 20-octet header give 32 captured and 32 on the wire.
  const size_t captured = (caplen < total ? caplen : total) - header;
  return ParseTcp(p + header, captured, total - header, s);
}

ParseResult ParseIpv6(const uint8_t* p, size_t caplen, TcpSegment& s) {
  if (caplen < 40 || (p[0] >> 4) != 6) return ParseResult::kMalformed;
  // The IPv6 payload length excludes the fixed 40-octet header, and the loop below reduces it by
  // each extension header it walks.
  size_t payload_length = WireU16(p + 4);
  uint8_t next = p[6];
  size_t at = 40;
  // Extension headers before TCP: hop-by-hop, routing, destination options.
  while (next == 0 || next == 43 || next == 60) {
    if (at + 8 > caplen) return ParseResult::kMalformed;
    // An extension header's length octet counts 8-octet units beyond the first 8, so a length
    // octet of 1 gives 16 octets.
    const size_t length = (size_t(p[at + 1]) + 1) * 8;
    next = p[at];
    at += length;
    // This rejects an extension header that runs past the capture or past the payload length still
    // left, which also keeps the subtraction below from wrapping.
    if (at > caplen || length > payload_length) return ParseResult::kMalformed;
    payload_length -= length;
  }
  // Next header 44 is a fragment header, reported like an IPv4 fragment.
  if (next == 44) return ParseResult::kFragment;
  if (next != 6) return ParseResult::kNotTcp;
  s.from = Endpoint{};
  s.to = Endpoint{};
  s.from.v6 = s.to.v6 = true;
  for (int i = 0; i < 16; ++i) {
    s.from.address[i] = p[8 + i];
    s.to.address[i] = p[24 + i];
  }
  // at never exceeds caplen here, so available cannot wrap; the TCP octets captured are capped by
  // the payload length so padding is not counted.
  const size_t available = caplen - at;
  return ParseTcp(p + at, available < payload_length ? available : payload_length, payload_length, s);
}

ParseResult ParseByEtherType(uint16_t type, const uint8_t* p, size_t caplen, TcpSegment& s) {
  if (type == kEtherIpv4) return ParseIpv4(p, caplen, s);
  if (type == kEtherIpv6) return ParseIpv6(p, caplen, s);
  return ParseResult::kNotTcp;
}

// Used for link types without a type field: the IP version nibble chooses the parser.
ParseResult ParseByVersion(const uint8_t* p, size_t caplen, TcpSegment& s) {
  if (caplen < 1) return ParseResult::kMalformed;
  if ((p[0] >> 4) == 4) return ParseIpv4(p, caplen, s);
  if ((p[0] >> 4) == 6) return ParseIpv6(p, caplen, s);
  return ParseResult::kNotTcp;
}

}  // namespace

// For IPv6, each pair of octets becomes one hex group without leading zeros and with no ::
// compression, so 2001:db8::1 prints as [2001:db8:0:0:0:0:0:1]:PORT.
std::string Endpoint::ToString() const {
  char text[64];
  if (!v6) {
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", address[0], address[1], address[2], address[3], port);
    return text;
  }
  std::string out = "[";
  for (int i = 0; i < 16; i += 2) {
    std::snprintf(text, sizeof text, "%s%x", i ? ":" : "", unsigned(address[i] << 8 | address[i + 1]));
    out += text;
  }
  return out + "]:" + std::to_string(port);
}

ParseResult ParseTcpFrame(int link_type, const uint8_t* frame, size_t caplen, TcpSegment& segment) {
  switch (link_type) {
    case kLinkEthernet: {
      if (caplen < 14) return ParseResult::kMalformed;
      // The EtherType follows the two 6-octet MAC addresses. Each 802.1Q or 802.1ad tag inserts 4
      // octets before the real type, and the loop steps over them as long as another type field
      // fits in the capture.
      size_t at = 12;
      uint16_t type = WireU16(frame + at);
      while ((type == kEtherVlan || type == kEtherQinQ) && at + 6 <= caplen) {
        at += 4;
        type = WireU16(frame + at);
      }
      // at now points past the last type field read, at the network header.
      at += 2;
      if (at > caplen) return ParseResult::kMalformed;
      return ParseByEtherType(type, frame + at, caplen - at, segment);
    }
    // Null and Loop frames start with a 4-octet family word. It is skipped here, and the IP
    // version nibble decides instead, so the family word's byte order does not matter.
    case kLinkNull:
    case kLinkLoop:
      if (caplen < 4) return ParseResult::kMalformed;
      return ParseByVersion(frame + 4, caplen - 4, segment);
    case kLinkRaw:
    case kLinkIpv4:
    case kLinkIpv6:
      return ParseByVersion(frame, caplen, segment);
    // The Linux cooked header (version 1) has 16 octets, with the protocol type in its last two.
    case kLinkLinuxSll:
      if (caplen < 16) return ParseResult::kMalformed;
      return ParseByEtherType(WireU16(frame + 14), frame + 16, caplen - 16, segment);
    // The Linux cooked header (version 2) has 20 octets, with the protocol type in its first two.
    case kLinkLinuxSll2:
      if (caplen < 20) return ParseResult::kMalformed;
      return ParseByEtherType(WireU16(frame), frame + 20, caplen - 20, segment);
    default:
      return ParseResult::kUnsupportedLink;
  }
}

}  // namespace ctl
