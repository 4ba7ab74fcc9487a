#include <pcap/pcap.h>

#include <algorithm>
#include <cstdint>

#include "tools/ctl/capture_reader.h"

namespace ctl {
namespace {

CaptureEnd ReadAllPackets(pcap_t* handle, const PacketSink& sink) {
  CaptureEnd end;
  end.opened = true;
  const int link_type = pcap_datalink(handle);
  struct pcap_pkthdr* header = nullptr;
  const u_char* data = nullptr;
  for (;;) {
    const int status = pcap_next_ex(handle, &header, &data);
    if (status == 1) {
      // A capture's time stamp can hold anything; one beyond what microseconds
      // can count is clamped rather than overflowed (the margin covers a
      // classic file's 32-bit microseconds field).
      constexpr int64_t max_seconds = INT64_MAX / 1000000 - 5000;
      const int64_t seconds = std::clamp<int64_t>(header->ts.tv_sec, -max_seconds, max_seconds);
      const int64_t time_us = seconds * 1000000 + header->ts.tv_usec;
      sink(CapturedPacket{time_us, link_type, data, header->caplen, header->len});
      continue;
    }
    if (status == PCAP_ERROR) {
      end.cut_short = true;
      end.error = pcap_geterr(handle);
    }
    break;  // PCAP_ERROR_BREAK: the end of the file
  }
  pcap_close(handle);
  return end;
}

}  // namespace

bool CaptureReadingAvailable() { return true; }

CaptureEnd ReadCaptureFile(const std::string& path, const PacketSink& sink) {
  char error[PCAP_ERRBUF_SIZE] = "";
  pcap_t* handle = pcap_open_offline(path.c_str(), error);
  if (!handle) return CaptureEnd{false, false, error};
  return ReadAllPackets(handle, sink);
}

CaptureEnd ReadCaptureStream(FILE* file, const PacketSink& sink) {
  char error[PCAP_ERRBUF_SIZE] = "";
  pcap_t* handle = pcap_fopen_offline(file, error);
  if (!handle) {
    std::fclose(file);
    return CaptureEnd{false, false, error};
  }
  return ReadAllPackets(handle, sink);
}

}  // namespace ctl
