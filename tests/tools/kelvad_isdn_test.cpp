// kelvad-isdn as operators use it: octets from arguments, from the input,
// from the daemon's HDLC dump lines; clear refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "tools/kelvad-isdn-app.h"

namespace kelvad_isdn_test {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Holds the exit status and both outputs of one run.
struct Result {
  int status;
  std::string out, err;
};

// Runs isdntool in-process; the input string stands in for standard input, and both outputs are
// collected.
Result run(std::vector<std::string> args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int status = isdntool::run(args, in, out, err);
  return {status, out.str(), err.str()};
}

TEST(KelvadIsdn, PrintsAFrameFromArguments) {
  // --network makes the frame read as sent network->user. Octets may be grouped freely across
  // arguments, with or without 0x, as 0602 and 0x01 show. The LAPD header line comes first,
  // followed by the decoded Q.931 message.
  const auto r = run({"--network", "02", "01", "0602", "08", "0x01", "81", "45", "08", "02", "80", "90"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, StartsWith("network->user SAPI=0 TEI=0 C/R=1 I command N(S)=3 N(R)=1 P=0\n"));
  EXPECT_THAT(r.out, HasSubstr("Message type: DISCONNECT (0x45)\n"));
  EXPECT_THAT(r.out, HasSubstr("Cause value: Normal call clearing (16)\n"));
  EXPECT_EQ(r.err, "");
}

TEST(KelvadIsdn, ReadsTheDaemonsDumpFromTheInput) {
  // With no octet arguments the tool reads the input, recognizing a dump line by the tx marker and
  // ignoring the syslog prefix before it; tx reads as user->network.
  const auto r = run({}, "Dec 13 08:00:00 kelvad: HDLC[0]: tx 00 01 7F\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "user->network SAPI=0 TEI=0 C/R=0 SABME command P=1\n");
}

TEST(KelvadIsdn, RefusesWhatIsNotAFrame) {
  // A bad digit and an odd digit count each fail with status 1, as does empty input; an unknown
  // option is a usage error with status 2.
  EXPECT_EQ(run({"00", "0G"}).status, 1);
  EXPECT_THAT(run({"00", "0G"}).err, HasSubstr("not hexadecimal: \"0G\""));
  EXPECT_EQ(run({"001"}).status, 1);
  EXPECT_EQ(run({}, "").status, 1);
  EXPECT_EQ(run({"--nonsense", "00"}).status, 2);
}

}  // namespace kelvad_isdn_test
