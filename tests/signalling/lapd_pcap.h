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

#include "tests/pcap_file.h"

namespace lapd_test {

struct WireFrame {
  std::vector<uint8_t> bytes;
  bool sent_by_network;
};

inline bool TsharkAvailable() { return std::system("command -v tshark >/dev/null 2>&1") == 0; }

// tshark -V over the frames; "" when tshark could not run.
inline std::string TsharkVerbose(const std::vector<WireFrame>& frames, const std::string& extra = "") {
  const std::string path = ::testing::TempDir() + "/lapd-" + std::to_string(::getpid()) + ".pcap";
  std::vector<std::vector<uint8_t>> records;
  for (const WireFrame& f : frames) {
    // sll-style pseudo-header: packet type 4 (sent by us), 1 (to us);
    // the first address octet says whether we are the network side.
    // Always written as seen from the user side.
    std::vector<uint8_t> r = {0, uint8_t(f.sent_by_network ? 0 : 4), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x30};
    r.insert(r.end(), f.bytes.begin(), f.bytes.end());
    records.push_back(std::move(r));
  }
  test_pcap::Write(path, 177 /* LINUX_LAPD */, records, 1000000);
  const std::string text = test_pcap::CommandOutput("tshark -r " + path + " -V " + extra + " 2>/dev/null");
  std::filesystem::remove(path);
  return text;
}

}  // namespace lapd_test
