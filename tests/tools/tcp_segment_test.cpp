// Captured link-layer frames down to their TCP segment, for every link type
// kelvad-ctl decode reads.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/ctl/tcp_segment.h"

namespace tcp_segment_test {

using Bytes = std::vector<uint8_t>;

// A 20-octet header with the ports, seq and ack stated above Ipv4, followed by options octets; the
// data offset counts 32-bit words, so 12 octets of options give 5 + 3 = 8.
Bytes TcpHeader(uint8_t flags, size_t options = 0) {
  Bytes t = {0x9C, 0x40, 0x4E, 0x21, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00,
             uint8_t((5 + options / 4) << 4), flags, 0xFF, 0xFF, 0, 0, 0, 0};
  t.resize(t.size() + options, 1);  // NOP options
  return t;
}

// IPv4 127.0.0.1 -> 127.0.0.2, TCP 40000 -> 20001, seq 256, ack 512.
Bytes Ipv4(const std::string& payload, uint8_t protocol = 6, uint16_t fragment = 0, size_t tcp_options = 0) {
  // Flags 0x18 are what ParsesDownToTheSegment expects to read back.
  Bytes tcp = TcpHeader(0x18, tcp_options);
  tcp.insert(tcp.end(), payload.begin(), payload.end());
  // The IPv4 total length covers the 20-octet IP header and the TCP segment; the padded and
  // snap-length cases rely on it to bound the payload.
  const size_t total = 20 + tcp.size();
  // The fragment argument fills the flags and fragment offset field; 0x2000 sets More Fragments,
  // which the Fragment case expects as kFragment.
  Bytes p = {0x45, 0, uint8_t(total >> 8), uint8_t(total), 0, 0, uint8_t(fragment >> 8), uint8_t(fragment),
             64, protocol, 0, 0, 127, 0, 0, 1, 127, 0, 0, 2};
  p.insert(p.end(), tcp.begin(), tcp.end());
  return p;
}

// IPv6 ::1 -> ::2 with one hop-by-hop header before TCP.
Bytes Ipv6(const std::string& payload) {
  Bytes tcp = TcpHeader(0x18);
  tcp.insert(tcp.end(), payload.begin(), payload.end());
  // The IPv6 payload length counts the 8-octet hop-by-hop header as well as TCP.
  const size_t length = 8 + tcp.size();
  Bytes p = {0x60, 0, 0, 0, uint8_t(length >> 8), uint8_t(length), 0, 64};
  // Sixteen source octets ending in 1, then sixteen destination octets ending in 2.
  for (int i = 0; i < 32; ++i) p.push_back(i == 15 ? 1 : i == 31 ? 2 : 0);
  // Next header 6, TCP, and length 0, meaning 8 octets; the fixed header's next header 0 leads
  // here.
  Bytes hop = {6, 0, 1, 4, 0, 0, 0, 0};
  p.insert(p.end(), hop.begin(), hop.end());
  p.insert(p.end(), tcp.begin(), tcp.end());
  return p;
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Twelve address octets, then the EtherType with its high octet first.
Bytes Ethernet(uint16_t type) {
  Bytes e(12, 0xAA);
  e.push_back(uint8_t(type >> 8));
  e.push_back(uint8_t(type));
  return e;
}

// One frame: link type, bytes, expected result and, for kTcp, the captured payload plus the
// on-wire length when it exceeds the capture.
struct Case {
  const char* name;
  int link_type;
  Bytes frame;
  ctl::ParseResult result;
  std::string payload;  // as captured
  size_t on_wire = SIZE_MAX;  // when more than captured
};

class FrameCases : public ::testing::TestWithParam<Case> {};

TEST_P(FrameCases, ParsesDownToTheSegment) {
  const Case& c = GetParam();
  ctl::TcpSegment s;
  ASSERT_EQ(ctl::ParseTcpFrame(c.link_type, c.frame.data(), c.frame.size(), s), c.result);
  // Only kTcp fills the segment, so any other result ends the check here.
  if (c.result != ctl::ParseResult::kTcp) return;
  EXPECT_EQ(s.from.port, 40000);
  EXPECT_EQ(s.to.port, 20001);
  EXPECT_EQ(s.seq, 256u);
  EXPECT_EQ(s.ack, 512u);
  EXPECT_EQ(s.flags, 0x18);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.payload), s.captured), c.payload);
  // The length comes from the IP header, not from the octets captured.
  EXPECT_EQ(s.length, c.on_wire == SIZE_MAX ? c.payload.size() : c.on_wire);
  // IPv6 addresses print uncompressed inside brackets.
  EXPECT_EQ(s.from.ToString(), s.from.v6 ? "[0:0:0:0:0:0:0:1]:40000" : "127.0.0.1:40000");
}

// Seven octets with embedded zeros, so the constructor needs the length.
const std::string kData("\3\0\0\7ABC", 7);

INSTANTIATE_TEST_SUITE_P(
    TcpSegment, FrameCases,
    ::testing::Values(
        Case{"Ethernet", ctl::kLinkEthernet, Cat(Ethernet(0x0800), Ipv4(kData)), ctl::ParseResult::kTcp, kData},
        Case{"EthernetPadded", ctl::kLinkEthernet, Cat(Cat(Ethernet(0x0800), Ipv4("")), Bytes(6, 0)),
             ctl::ParseResult::kTcp, ""},
        Case{"Vlan", ctl::kLinkEthernet, Cat(Cat(Ethernet(0x8100), {0, 5, 0x08, 0x00}), Ipv4(kData)),
             ctl::ParseResult::kTcp, kData},
        Case{"TcpOptions", ctl::kLinkEthernet, Cat(Ethernet(0x0800), Ipv4(kData, 6, 0, 12)), ctl::ParseResult::kTcp,
             kData},
        Case{"Ipv6", ctl::kLinkEthernet, Cat(Ethernet(0x86DD), Ipv6(kData)), ctl::ParseResult::kTcp, kData},
        Case{"BsdLoopback", ctl::kLinkNull, Cat({2, 0, 0, 0}, Ipv4(kData)), ctl::ParseResult::kTcp, kData},
        Case{"Loop", ctl::kLinkLoop, Cat({0, 0, 0, 2}, Ipv4(kData)), ctl::ParseResult::kTcp, kData},
        Case{"Raw", ctl::kLinkRaw, Ipv6(kData), ctl::ParseResult::kTcp, kData},
        Case{"LinuxCooked", ctl::kLinkLinuxSll, Cat(Bytes{0, 0, 3, 4, 0, 6, 1, 2, 3, 4, 5, 6, 0, 0, 0x08, 0x00},
                                                   Ipv4(kData)),
             ctl::ParseResult::kTcp, kData},
        Case{"LinuxCooked2", ctl::kLinkLinuxSll2,
             Cat(Bytes{0x08, 0x00, 0, 0, 0, 0, 0, 1, 3, 4, 6, 1, 2, 3, 4, 5, 6, 0, 0, 0}, Ipv4(kData)),
             ctl::ParseResult::kTcp, kData},
        Case{"CutByTheSnapLength", ctl::kLinkIpv4, [] {
               // Drops the last 3 of the 7 payload octets: 4 captured, 7 on the wire.
               Bytes p = Ipv4(kData);
               p.resize(p.size() - 3);
               return p;
             }(),
             ctl::ParseResult::kTcp, std::string("\3\0\0\7", 4), 7},
        Case{"Udp", ctl::kLinkIpv4, Ipv4(kData, 17), ctl::ParseResult::kNotTcp, ""},
        Case{"Fragment", ctl::kLinkIpv4, Ipv4(kData, 6, 0x2000), ctl::ParseResult::kFragment, ""},
        Case{"Arp", ctl::kLinkEthernet, Cat(Ethernet(0x0806), Bytes(28, 0)), ctl::ParseResult::kNotTcp, ""},
        Case{"UnknownLink", 147, Ipv4(kData), ctl::ParseResult::kUnsupportedLink, ""},
        Case{"IpHeaderLengthTooLarge", ctl::kLinkIpv4, [] {
               Bytes p = Ipv4(kData);
               // A header length of 15 words is 60 octets, more than the 47-octet packet, so the
               // frame is malformed.
               p[0] = 0x4F;
               return p;
             }(),
             ctl::ParseResult::kMalformed, ""}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A frame cut anywhere gives a defined answer and never reads past its end
// (the sanitizer builds check the latter).
TEST(TcpSegment, EveryPrefixOfAFrame) {
  // Every cut shorter than the full frame, from zero octets up, for both IP versions.
  for (const Bytes& frame : {Cat(Ethernet(0x0800), Ipv4(kData)), Cat(Ethernet(0x86DD), Ipv6(kData))}) {
    for (size_t n = 0; n < frame.size(); ++n) {
      const Bytes cut(frame.begin(), frame.begin() + std::ptrdiff_t(n));
      ctl::TcpSegment s;
      const ctl::ParseResult r = ctl::ParseTcpFrame(ctl::kLinkEthernet, cut.data(), cut.size(), s);
      if (r == ctl::ParseResult::kTcp) {
        EXPECT_LE(s.payload + s.captured, cut.data() + cut.size()) << n;
        // A cut inside the payload still gives kTcp with the on-wire length 7 from the headers;
        // any shorter cut must be kMalformed and never another result.
        EXPECT_EQ(s.length, kData.size()) << n;
      } else {
        EXPECT_EQ(r, ctl::ParseResult::kMalformed) << n;
      }
    }
  }
}

}  // namespace tcp_segment_test
