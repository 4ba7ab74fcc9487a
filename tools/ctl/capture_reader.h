#pragma once
// Reads the packets of a capture file (pcap or pcapng) in file order. The
// only place that meets the capture library.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace ctl {

struct CapturedPacket {
  int64_t time_us;
  int link_type;
  const uint8_t* data;
  size_t captured;  // octets in the file
  size_t length;    // octets on the wire
};

struct CaptureEnd {
  bool opened = false;      // false: error says why the file could not be read at all
  bool cut_short = false;   // the file ends inside a packet or is damaged there
  std::string error;
};

using PacketSink = std::function<void(const CapturedPacket&)>;

// Whether this build can read capture files.
bool CaptureReadingAvailable();
CaptureEnd ReadCaptureFile(const std::string& path, const PacketSink& sink);
// The same from an open stream (taken over and closed).
CaptureEnd ReadCaptureStream(FILE* file, const PacketSink& sink);

}  // namespace ctl
