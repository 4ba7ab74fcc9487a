// What the link puts on the wire, read by tshark's LAPD and Q.931
// dissectors: frame kinds, N(S)/N(R), P/F and C/R as the peer sees them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "tests/signalling/lapd_fixture.h"

namespace lapd_test {
namespace lapd_wire_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// "Control field: I, N(R)=1, N(S)=0 (0x0002)" -> "I, N(R)=1, N(S)=0".
std::vector<std::string> ControlFields(const std::string& verbose) {
  std::vector<std::string> out;
  std::istringstream in(verbose);
  const std::string key = "Control field: ";
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find(key);
    if (at == std::string::npos) continue;
    std::string field = line.substr(at + key.size());
    field = field.substr(0, field.rfind(" (0x"));
    out.push_back(field);
  }
  return out;
}

class LapdWire : public LapdTest {
 protected:
  void SetUp() override {
    if (!TsharkAvailable()) GTEST_SKIP() << "tshark is not installed";
  }
};

TEST_F(LapdWire, MultipleFrameExchangeAsTsharkReadsIt) {
  Build(ISDN::Side::user);
  link->local_activate();
  U(0x63, false, true);
  Send({0x08, 0x01, 0x01, 0x05, 0x04, 0x03, 0x80, 0x90, 0xA3});  // SETUP
  I(0, 1, false, {0x08, 0x01, 0x81, 0x02});                     // CALL PROCEEDING
  I(2, 1, false, {0x08, 0x01, 0x81, 0x01});                     // out of sequence: REJ
  Advance(ISDN::LAPD::T203);                                    // idle: enquiry
  S(0x01, false, 1, true);
  link->local_deactivate();
  U(0x63, false, true);
  const std::string text = TsharkVerbose(wire);
  ASSERT_FALSE(text.empty());
  EXPECT_THAT(ControlFields(text),
              ElementsAre("U P, func=SABME", "U F, func=UA", "I, N(R)=0, N(S)=0", "I, N(R)=1, N(S)=0",
                          "S, func=RR, N(R)=1", "I, N(R)=1, N(S)=2", "S, func=REJ, N(R)=1", "S P, func=RR, N(R)=1",
                          "S F, func=RR, N(R)=1", "U P, func=DISC", "U F, func=UA"));
  EXPECT_THAT(text, HasSubstr("Message type: SETUP (0x05)"));
  EXPECT_THAT(text, HasSubstr("Message type: CALL PROCEEDING (0x02)"));
  EXPECT_THAT(text, Not(HasSubstr("Malformed")));
}

TEST_F(LapdWire, IdentityRequestAsTsharkReadsIt) {
  Build(ISDN::Side::user, true);
  TeiMessage(6, 0, 0);  // identity remove: the link asks for a new TEI
  const std::string text = TsharkVerbose(wire);
  ASSERT_FALSE(text.empty());
  EXPECT_THAT(text, HasSubstr("Msg: Identity Request (1)"));
  EXPECT_THAT(text, HasSubstr("1111 111. = Action: 127"));
  EXPECT_THAT(text, HasSubstr("SAPI: Layer 2 management procedures (63)"));
  const uint16_t ri = uint16_t(channel.sent.back()[4] | channel.sent.back()[5] << 8);
  // The link writes Ri least significant octet first; tshark reads it the
  // other way round (the network only echoes it, so either is sound).
  EXPECT_THAT(text, HasSubstr("Reference: " + std::to_string(uint16_t(ri << 8 | ri >> 8))));
  EXPECT_THAT(text, Not(HasSubstr("Malformed")));
}

}  // namespace lapd_wire_test
}  // namespace lapd_test
