#pragma once
// LAPD frames into a pcap file (link type LINUX_LAPD, with its direction
// pseudo-header) and tshark's verbose reading of them: the independent
// decoder of what the link puts on the wire.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace lapd_test {

struct WireFrame {
  std::vector<uint8_t> bytes;
  bool sent_by_network;
};

inline bool TsharkAvailable() { return std::system("command -v tshark >/dev/null 2>&1") == 0; }

// tshark -V over the frames; "" when tshark could not run.
inline std::string TsharkVerbose(const std::vector<WireFrame>& frames, const std::string& extra = "") {
  const std::string path = ::testing::TempDir() + "/lapd-" + std::to_string(::getpid()) + ".pcap";
  {
    std::ofstream out(path, std::ios::binary);
    auto le32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };  // host order (x86/qemu both fine)
    auto le16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    le32(0xA1B2C3D4);
    le16(2);
    le16(4);
    le32(0);
    le32(0);
    le32(65535);
    le32(177);  // LINUX_LAPD
    uint32_t second = 0;
    for (const WireFrame& f : frames) {
      // sll-style pseudo-header: packet type 4 (sent by us), 1 (to us);
      // the first address octet says whether we are the network side.
      // Always written as seen from the user side.
      uint8_t header[16] = {0, uint8_t(f.sent_by_network ? 0 : 4), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x30};
      le32(second++);
      le32(0);
      le32(uint32_t(16 + f.bytes.size()));
      le32(uint32_t(16 + f.bytes.size()));
      out.write(reinterpret_cast<const char*>(header), 16);
      out.write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
    }
  }
  const std::string command = "tshark -r " + path + " -V " + extra + " 2>/dev/null";
  std::string text;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) text.append(buf, n);
    ::pclose(p);
  }
  std::filesystem::remove(path);
  return text;
}

}  // namespace lapd_test
