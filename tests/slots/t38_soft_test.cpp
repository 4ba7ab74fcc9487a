// The T.38 relay's argument vector and its resource-count answer.

#include <gtest/gtest.h>

#include "slots/t38/t38_soft.h"

namespace t38_soft_test {

// The remote text is built from the destination's address and port plus the source port, so the
// source address is set to a value the result must not contain.
LGCP::T38Soft Params(const std::string& iaddr, int dport, int sport, size_t extra) {
  LGCP::T38Soft p;
  p.get_dhost().get_iaddr() = ASN1::IA5String(iaddr);
  p.get_dhost().get_port() = dport;
  p.get_shost().get_iaddr() = ASN1::IA5String("ignored");
  p.get_shost().get_port() = sport;
  for (size_t i = 0; i < extra; ++i) p.get_args().push_back(ASN1::IA5String("a" + std::to_string(i)));
  return p;
}

TEST(T38SoftArguments, FixedOnesThenAtMost27OfTheControllersInOrder) {
  // There are three fixed arguments. The third is "address/dport/sport", and a negative source
  // port is printed with its sign.
  const auto none = T38SoftFactory::Arguments(Params("10.1.2.3", 4000, 5000, 0));
  EXPECT_EQ(none, (std::vector<std::string>{"--child", "--remote", "10.1.2.3/4000/5000"}));

  // The counts straddle the cap: up to 27 extra arguments pass in their original order, and any
  // beyond that are dropped.
  for (size_t given : {1u, 26u, 27u, 28u, 30u}) {
    const auto args = T38SoftFactory::Arguments(Params("h", 1, -2, given));
    const size_t passed = std::min<size_t>(given, 27);
    ASSERT_EQ(args.size(), 3 + passed) << given;
    EXPECT_EQ(args[2], "h/1/-2");
    for (size_t i = 0; i < passed; ++i) EXPECT_EQ(args[3 + i], "a" + std::to_string(i));
  }
}

TEST(T38SoftArguments, ARemoteTextBeyondTheRelaysBufferIsRefused) {
  // 63 characters fit the 64-byte buffer with its terminator; 64 do not.
  const std::string fits(63 - std::string("/1/2").size(), 'x');
  EXPECT_EQ(T38SoftFactory::Arguments(Params(fits, 1, 2, 0)).size(), 3u);
  EXPECT_TRUE(T38SoftFactory::Arguments(Params(fits + "x", 1, 2, 0)).empty());
}

TEST(T38SoftInstances, LeadingBlanksThenDigitsUpToTheFirstOtherCharacter) {
  const struct {
    const char* line;
    int count;
  } cases[] = {
      {"4", 4},      {"  12", 12},  {"\t7 relays", 7}, {"30x", 30},     {"", 0},
      {"none", 0},   {"-3", 0},     {"+3", 0},         {"007", 7},      {"99999999999", 0x7fffffff},
  };
  // Leading blanks and tabs are skipped and only a run of digits is read. A sign or no digits
  // gives 0, and a count too large for int stops at 0x7fffffff.
  for (const auto& k : cases) EXPECT_EQ(T38SoftFactory::ParseInstances(k.line), k.count) << '"' << k.line << '"';
}

}  // namespace t38_soft_test
