// The units the link puts on the wire, read back by tshark's MTP2 dissector
// (pcap link type MTP2): alignment statuses, sequence numbers, indicator
// bits and length indicators as an independent decoder sees them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "tests/pcap_file.h"
#include "tests/signalling/slc_fixture.h"

namespace slc_test {
namespace slc_wire_test {

using ::testing::ElementsAre;

constexpr uint32_t kLinkTypeMtp2 = 140;

// One line per unit the link sent: "BSN BIB FSN FIB LI status".
std::vector<std::string> TsharkFields(const std::vector<Bytes>& units) {
  const std::string path = ::testing::TempDir() + "/slc-" + std::to_string(::getpid()) + ".pcap";
  test_pcap::Write(path, kLinkTypeMtp2, units, 1000);
  const std::string text = test_pcap::CommandOutput(
      "tshark -r " + path +
      " -T fields -E separator=/s -e mtp2.bsn -e mtp2.bib -e mtp2.fsn -e mtp2.fib -e mtp2.li -e mtp2.sf 2>/dev/null");
  std::filesystem::remove(path);
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

class SlcWire : public SlcTest {};

TEST_F(SlcWire, TsharkReadsAlignmentAndErrorCorrectionAsSent) {
  if (std::system("command -v tshark >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark not installed";
  link->local_activate();
  Lssu(SS7::Indication::sio);
  Lssu(SS7::Indication::sin);
  Advance(SS7::SLC::T4n);
  Fisu(127, true, 127, true);
  Send({0x83, 0x01, 0x02, 0x03, 0x04});   // FSN 0
  Msu(0, true, 0, true, {0x03, 0x10, 0x11});  // accepted, BSN 0 out
  Msu(0, true, 2, true, {0x03, 0x12, 0x13});  // a gap: BIB inverted
  Send(Bytes(70, 0x03));                       // LI 63
  link->local_deactivate();

  std::vector<Bytes> sent;
  for (const WireUnit& u : wire)
    if (u.sent) sent.push_back(u.bytes);
  EXPECT_THAT(TsharkFields(sent), ElementsAre("127 1 127 1 1 0",  // SIO
                                              "127 1 127 1 1 1",  // SIN
                                              "127 1 127 1 1 1",  // SIN
                                              "127 1 127 1 0",    // FISU, aligned ready
                                              "127 1 127 1 0",    // FISU, in service
                                              "127 1 0 1 5",      // MSU
                                              "0 1 0 1 0",        // acknowledgement
                                              "0 0 0 1 0",        // negative acknowledgement
                                              "0 0 1 1 63",       // long MSU
                                              "127 1 127 1 1 3"));  // SIOS
}

}  // namespace slc_wire_test
}  // namespace slc_test
