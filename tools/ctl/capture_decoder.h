#pragma once
// Turns the packets of a capture into the messages of the gateway's TCP
// links: the control link (the gateway listens on the control port) and
// the links to SNMP agents (the agent listens on a monitoring port, the
// gateway connects). Each message is printed in value notation with its
// time, connection and direction; missing octets, lost frames and frames
// that do not decode are said where they happen.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tools/ctl/tcp_reassembly.h"
#include "tools/ctl/tpkt_cutter.h"

namespace ctl {

struct DecodeOptions {
  uint16_t control_port = 0;
  std::vector<uint16_t> mon_ports;
};

struct DecodeCounts {
  uint64_t messages = 0;
  uint64_t undecodable = 0;
  uint64_t missing_octets = 0;
  uint64_t connections = 0;
};

class CaptureDecoder {
 public:
  CaptureDecoder(const DecodeOptions& options, std::ostream& out);
  ~CaptureDecoder();

  // One captured link-layer frame.
  void Packet(int64_t time_us, int link_type, const uint8_t* frame, size_t captured);
  // One TCP segment (the frame already parsed).
  void Segment(const TcpSegment& segment, int64_t time_us);
  // A remark about the capture itself, in its place among the messages.
  void Note(int64_t time_us, const std::string& text);
  // The end of the capture.
  void Finish(int64_t time_us);

  const DecodeCounts& counts() const { return counts_; }

 private:
  struct Link;
  bool Followed(const TcpSegment& segment) const;
  void OnStream(const StreamEvent& event);
  void OnFrame(Link& link, int direction, const std::vector<uint8_t>& payload, int64_t time_us);
  std::ostream& Head(int64_t time_us, const Link& link, int direction);

  DecodeOptions options_;
  std::ostream& out_;
  TcpReassembler reassembler_;
  std::map<int, std::unique_ptr<Link>> links_;
  int64_t now_ = 0;
  int unsupported_link_ = -1;
  uint64_t fragments_ = 0;
  uint64_t malformed_ = 0;
  DecodeCounts counts_;
};

// "HH:MM:SS.uuuuuu" in UTC.
std::string ClockText(int64_t time_us);

}  // namespace ctl
