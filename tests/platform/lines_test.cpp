/*
 * Line addresses are read from board command words, named as files and ordered, and LinesModel
 * dispatches verbs that other models add. parse_line_address reads from position pos. On success
 * it advances pos only past the address, leaving words such as "tone" or "echo" for the caller. On
 * failure it leaves pos where it was and puts the complaint in why. A verb added with add_verb is
 * reached as "line VERB ..." and its help line appears in the board's help.
 */
#include "platform/sim/lines/lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/sim/board/board.h"

namespace platform::sim {
namespace lines_test {

using ::testing::HasSubstr;

// One input row: whether it parses, the expected text() or a piece of the complaint, and pos
// afterwards.
struct AddressCase {
  std::vector<std::string_view> words;
  bool ok;
  std::string text;  // the address read back, or a piece of the complaint
  size_t pos_after;
};

TEST(LineAddressTest, ReadsE1AndBriAddressesAndNamesWhatIsWrong) {
  const std::vector<AddressCase> cases = {
      {{"e1", "0", "5"}, true, "e1 0 5", 3},
      {{"e1", "3", "31", "tone"}, true, "e1 3 31", 3},
      {{"bri", "7", "echo"}, true, "bri 7", 2},
      {{"e1", "4", "0"}, false, "bad trunk", 0},
      {{"e1", "0", "32"}, false, "bad timeslot", 0},
      {{"e1", "0"}, false, "needs a trunk and a timeslot", 0},
      {{"e1", "-1", "2"}, false, "bad trunk", 0},
      {{"bri", "8"}, false, "bad BRI line", 0},
      {{"bri"}, false, "needs a line", 0},
      {{"t1", "0", "1"}, false, "unknown line kind", 0},
      {{}, false, "missing line", 0},
  };
  for (const auto& c : cases) {
    size_t pos = 0;
    LineAddress address;
    std::string why;
    const Args args(c.words.begin(), c.words.end());
    ASSERT_EQ(parse_line_address(args, pos, address, why), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(address.text(), c.text);
      EXPECT_EQ(pos, c.pos_after) << c.text;
    } else {
      EXPECT_THAT(why, HasSubstr(c.text));
      EXPECT_EQ(pos, 0u) << c.text;
    }
  }
}

TEST(LineAddressTest, FileNamesTellLinesApart) {
  // The name is "e1-T-S" or "bri-L", so every line gets a different file.
  EXPECT_EQ((LineAddress{LineAddress::Kind::e1, 1, 16}).file_name(), "e1-1-16");
  EXPECT_EQ((LineAddress{LineAddress::Kind::bri, 2, 0}).file_name(), "bri-2");
  // Every e1 address sorts before every bri address. Within e1, trunk orders before timeslot.
  EXPECT_TRUE((LineAddress{LineAddress::Kind::e1, 0, 31}) < (LineAddress{LineAddress::Kind::e1, 1, 0}));
  EXPECT_TRUE((LineAddress{LineAddress::Kind::e1, 3, 31}) < (LineAddress{LineAddress::Kind::bri, 0, 0}));
}

TEST(LinesModelTest, DispatchesVerbsAddedByOtherModelsAndListsTheirHelp) {
  auto* lines = SimBoard::instance().model_as<LinesModel>("line");
  ASSERT_NE(lines, nullptr);
  std::vector<std::string> seen;
  // The handler gets only the words after the verb, and the third argument is its help line.
  lines->add_verb(
      "probe",
      [&](const Args& args) {
        for (auto a : args) seen.emplace_back(a);
        return ok("probed");
      },
      {"probe e1 T S"});
  EXPECT_EQ(SimBoard::instance().command("line probe e1 0 5"), "ok probed");
  EXPECT_EQ(seen, (std::vector<std::string>{"e1", "0", "5"}));
  EXPECT_THAT(SimBoard::instance().command("help"), HasSubstr("; line probe e1 T S"));
  EXPECT_THAT(SimBoard::instance().command("line nothing"), HasSubstr("error unknown line verb \"nothing\""));
  // "line" with no verb is refused as well.
  EXPECT_THAT(SimBoard::instance().command("line"), HasSubstr("error"));
}

}  // namespace lines_test
}  // namespace platform::sim
