#pragma once
// Test helpers that hand bytes to an independent decoder: a pcap file of
// records, and the output of the command that reads it.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace test_pcap {

// A pcap file of one link type; each record gets its own time stamp.
// Written in host order: the magic number tells readers which.
inline void Write(const std::string& path, uint32_t link_type, const std::vector<std::vector<uint8_t>>& records,
                  uint32_t microseconds_apart = 0) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  u32(0xA1B2C3D4);
  u16(2);
  u16(4);
  u32(0);
  u32(0);
  u32(65535);
  u32(link_type);
  uint64_t stamp = 0;
  for (const auto& record : records) {
    u32(uint32_t(stamp / 1000000));
    u32(uint32_t(stamp % 1000000));
    u32(uint32_t(record.size()));
    u32(uint32_t(record.size()));
    out.write(reinterpret_cast<const char*>(record.data()), std::streamsize(record.size()));
    stamp += microseconds_apart;
  }
}

// What a shell command prints on its standard output ("" when it cannot run).
inline std::string CommandOutput(const std::string& command) {
  std::string text;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) text.append(buf, n);
    ::pclose(p);
  }
  return text;
}

}  // namespace test_pcap
