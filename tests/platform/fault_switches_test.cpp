// The fault switches every driver model of the board declares: parsed,
// answered and listed alike, counts used up request by request.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/sim/board/fault_switches.h"

using ::testing::ElementsAre;
using namespace platform::sim;

namespace fault_switches_test {

// Each test gets a fresh FaultSwitches with four switches: a counted one with request names, an
// on/off one, a counted one without names, and an action whose N is limited to 64.
class Switches : public ::testing::Test {
 protected:
  void SetUp() override {
    faults.counted("refuse", {"open", "close"}, "requests fail");
    faults.on_off("absent", "no device");
    faults.counted("drop", {}, "queries fail");
    // The action records each N it is called with, so the test can show it ran only for valid
    // input. Its reply "readers=1" follows "ok".
    faults.action("junk", 64, [this](unsigned n) {
      junked.push_back(n);
      return ok("readers=1");
    }, "one record of N bytes");
  }
  // nullopt means the words are not a command the switch table takes on, so they are left to the
  // model.
  std::optional<std::string> run(std::vector<std::string_view> words) { return faults.command(Args(words)); }

  FaultSwitches faults;
  std::vector<unsigned> junked;
};

TEST_F(Switches, CommandsAreAnsweredOrLeftToTheModel) {
  struct Case {
    std::vector<std::string_view> words;
    std::optional<std::string> reply;
  };
  // Unknown names, a missing or extra word, or an on/off value other than on|off give nullopt. A
  // known switch with a bad request name or COUNT gives an error reply. A missing COUNT is
  // accepted.
  for (const Case& c : std::vector<Case>{
           {{"absent", "on"}, "ok"},
           {{"absent", "maybe"}, std::nullopt},
           {{"absent"}, std::nullopt},
           {{"refuse", "open"}, "ok"},
           {{"refuse", "close", "3"}, "ok"},
           {{"refuse", "nothing"}, "error no such request \"nothing\""},
           {{"refuse", "open", "x"}, "error bad COUNT"},
           {{"refuse", "open", "-1"}, "error bad COUNT"},
           {{"refuse"}, std::nullopt},
           {{"refuse", "open", "1", "2"}, std::nullopt},
           {{"drop"}, "ok"},
           {{"drop", "2"}, "ok"},
           {{"drop", "x"}, "error bad COUNT"},
           {{"junk", "5"}, "ok readers=1"},
           {{"junk", "0"}, "error bad N (1..64)"},
           {{"junk", "65"}, "error bad N (1..64)"},
           {{"junk"}, std::nullopt},
           {{"show"}, std::nullopt},
           {{}, std::nullopt},
       }) {
    EXPECT_EQ(run(c.words), c.reply) << testing::PrintToString(c.words);
  }
  EXPECT_THAT(junked, ElementsAre(5u)) << "only the valid junk acted";
}

// take uses up one count and reports whether this request should fail. Counts are kept per request
// name, so arming "close" leaves "open" alone.
TEST_F(Switches, CountsAreUsedUpPerNameAndZeroStops) {
  ASSERT_EQ(run({"refuse", "close", "2"}), "ok");
  EXPECT_FALSE(faults.take("refuse", "open")) << "another name is not refused";
  EXPECT_TRUE(faults.take("refuse", "close"));
  EXPECT_EQ(faults.left("refuse", "close"), 1u);
  EXPECT_TRUE(faults.take("refuse", "close"));
  EXPECT_FALSE(faults.take("refuse", "close")) << "two, then no more";

  ASSERT_EQ(run({"refuse", "open", "5"}), "ok");
  // A count of 0 replaces the 5 set just before, so nothing is left to fail.
  ASSERT_EQ(run({"refuse", "open", "0"}), "ok");
  EXPECT_FALSE(faults.take("refuse", "open")) << "0 stops what was left";

  // drop without a COUNT arms exactly one failure: the first take is true, the second false.
  ASSERT_EQ(run({"drop"}), "ok");
  EXPECT_TRUE(faults.take("drop"));
  EXPECT_FALSE(faults.take("drop"));
  EXPECT_FALSE(faults.take("absent")) << "an on/off switch has no counts";
  EXPECT_FALSE(faults.take("nothing"));
}

// on() only reads the state. reset() clears both the on/off state and every count.
TEST_F(Switches, OnOffHoldsUntilSwitchedOffAndResetClearsAll) {
  EXPECT_FALSE(faults.on("absent"));
  ASSERT_EQ(run({"absent", "on"}), "ok");
  EXPECT_TRUE(faults.on("absent"));
  EXPECT_TRUE(faults.on("absent")) << "asking does not use it up";
  ASSERT_EQ(run({"absent", "off"}), "ok");
  EXPECT_FALSE(faults.on("absent"));

  ASSERT_EQ(run({"absent", "on"}), "ok");
  ASSERT_EQ(run({"refuse", "open", "4"}), "ok");
  faults.reset();
  EXPECT_FALSE(faults.on("absent"));
  EXPECT_FALSE(faults.take("refuse", "open"));
}

// help gives each switch's syntax and its description in parentheses, in the order the switches
// were declared. usage joins the bare syntaxes with '|'.
TEST_F(Switches, HelpAndUsageNameEverySwitchInItsSyntax) {
  EXPECT_THAT(faults.help(), ElementsAre("refuse open|close [COUNT] (requests fail)", "absent on|off (no device)",
                                         "drop [COUNT] (queries fail)", "junk N (one record of N bytes)"));
  EXPECT_EQ(faults.usage(), "refuse open|close [COUNT]|absent on|off|drop [COUNT]|junk N");
}

}  // namespace fault_switches_test
