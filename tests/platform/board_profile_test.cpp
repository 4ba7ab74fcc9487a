// Board profiles: the ready ones, profile text and its faults.

#include <gtest/gtest.h>

#include "platform/sim/board/board_profile.h"

using platform::sim::BoardProfile;

namespace board_profile_test {

// The fallbacks passed here (-1, true, false) differ from the expected values, so each check shows
// the key really is in the ready profile rather than defaulted.
TEST(BoardProfile, ReadyProfilesSayWhatTheBoardHas) {
  auto e1 = BoardProfile::ready("e1");
  ASSERT_TRUE(e1);
  EXPECT_EQ(e1->number("e1-trunks", -1), 4);
  EXPECT_EQ(e1->number("bri-lines", -1), 0);
  EXPECT_FALSE(e1->flag("spi", true));

  auto bri = BoardProfile::ready("bri");
  ASSERT_TRUE(bri);
  EXPECT_EQ(bri->number("e1-trunks", -1), 0);
  EXPECT_EQ(bri->number("bri-lines", -1), 8);
  EXPECT_TRUE(bri->flag("spi", false));

  EXPECT_FALSE(BoardProfile::ready("nonesuch"));
}

// The text covers parse's rules: '#' starts a comment anywhere on a line, and blank lines are
// skipped. A repeated key keeps every line for all(). "0x10" reads as 16. A value that is not
// wholly a number, or not yes/no, makes number() and flag() return the caller's fallback.
TEST(BoardProfile, TextWithCommentsRepeatsAndFallbacks) {
  std::string error;
  auto p = BoardProfile::parse("mine",
                               "# a comment\n"
                               "\n"
                               "e1-trunks 2   # trailing comment\n"
                               "mixer-unit 1 32 64\n"
                               "mixer-unit 2 16 8\n"
                               "spi maybe\n"
                               "odd 0x10\n"
                               "bad 12abc",
                               &error);
  ASSERT_TRUE(p) << error;
  EXPECT_EQ(p->name(), "mine");
  EXPECT_EQ(p->number("e1-trunks", 4), 2);
  EXPECT_EQ(p->number("absent", 7), 7);
  EXPECT_EQ(p->number("odd", 0), 16);
  EXPECT_EQ(p->number("bad", -1), -1);  // not a number: the fallback
  EXPECT_TRUE(p->flag("spi", true));    // not yes/no: the fallback
  EXPECT_FALSE(p->flag("spi", false));
  auto units = p->all("mixer-unit");
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[1], (std::vector<std::string>{"2", "16", "8"}));
  // entries() keeps each line with its comment and the spaces before it stripped: "e1-trunks 2   #
  // trailing comment" becomes "e1-trunks 2".
  EXPECT_EQ(p->entries().front(), "e1-trunks 2");
}

TEST(BoardProfile, KeyWithoutValueIsRefusedWithItsLine) {
  std::string error;
  EXPECT_FALSE(BoardProfile::parse("x", "e1-trunks 2\n\nspi\n", &error));
  EXPECT_EQ(error, "line 3: \"spi\" has no value");
}

}  // namespace board_profile_test
