// The mixer factory against the simulated board's mixer driver: discovery
// resets each new unit once, keeps at most 100 units, and a unit that
// vanishes lives on under its slots until the last one is released.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "hardware/mixer/mixer.h"
#include "hardware/mixer/mixer_factory.h"
#include "hardware/mixer/mixer_slots.h"
#include "platform/device_io.h"
#include "platform/sim/board/board.h"
#include "tests/core/loop_fixture.h"
#include "tests/platform/sandbox.h"

using ::testing::HasSubstr;
using platform::sim::SimBoard;

namespace mixer_factory_test {

// Each test runs in a sandbox against the simulated board, with clog and cerr captured so that
// what the factory logs can be checked. TearDown drops the captures in the reverse of their
// creation order.
class MixerFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.ready());
    platform::use_simulated_board();
    clog_ = std::make_unique<StreamCapture>(std::clog);
    cerr_ = std::make_unique<StreamCapture>(std::cerr);
  }
  void TearDown() override {
    cerr_.reset();
    clog_.reset();
  }
  // board sends one text command to the simulated board and returns the board's reply.
  std::string board(const std::string& line) { return SimBoard::instance().command(line); }
  // The count of one request kind in `mixer show`.
  int Requests(const std::string& kind) {
    const std::string show = board("mixer show");
    const size_t at = show.find(kind + ":");
    // atoi reads the digits after "kind:" and stops at the first character that is not a digit, so
    // the rest of the show text is ignored.
    return std::atoi(show.c_str() + at + kind.size() + 1);
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The next search starts one past each hit, so overlapping occurrences are all counted.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  Mixer::MixerFactory& factory() { return *Mixer::MixerFactory::instance(); }

  test::Sandbox sandbox_;
  std::unique_ptr<StreamCapture> clog_;
  std::unique_ptr<StreamCapture> cerr_;
};

TEST_F(MixerFactoryTest, DiscoveryResetsEachNewUnitOnceAndKeepsAtMostAHundred) {
  // The board keeps its request counts across refreshes, so the test checks the difference from
  // this baseline.
  const int clears = Requests("clear");
  factory().RefreshResources();
  ASSERT_EQ(factory().units().size(), 2u);
  EXPECT_EQ(factory().tdmChannels(), 16) << "the smaller unit's count";
  EXPECT_EQ(factory().mixerInputs(), 32);
  // Unit 0, found first, clears its 32 outputs; unit 1 the 16 of the smallest count then.
  EXPECT_EQ(Requests("clear") - clears, 48);
  // The clear-all log line appears exactly once, for the one time unit 0 was new.
  EXPECT_EQ(Count(clog_->text(), "mixer [0]: clear all inputs"), 1u);
  factory().RefreshResources();
  EXPECT_EQ(Requests("clear") - clears, 48) << "known units are not reset again";

  // With clears refused, the reset of unit 5 fails, and the factory still takes the unit, as the
  // error line and the drop in tdmChannels below show.
  ASSERT_EQ(board("mixer refuse clear 3"), "ok");
  ASSERT_THAT(board("mixer unit add 5 4 4"), HasSubstr("ok unit=5 "));
  factory().RefreshResources();
  EXPECT_THAT(cerr_->text(), HasSubstr("mixer [5]: reset fail: 3 errors.\n"));
  // tdmChannels is the smallest count among the units taken: unit 5 brings 4, which is below the
  // 16 of unit 1.
  EXPECT_EQ(factory().tdmChannels(), 4);

  for (int unit = 10; unit < 110; ++unit)
    ASSERT_THAT(board("mixer unit add " + std::to_string(unit) + " 1 1"), HasSubstr("ok ")) << unit;
  factory().RefreshResources();
  // Units 0, 1, 5 and 10 to 109 make 103 candidates. Taken in ascending order, the first 100 run
  // up to unit 106: 3 units plus 97 from the added range.
  EXPECT_EQ(factory().units().size(), Mixer::MixerFactory::kMaxUnits);
  EXPECT_NE(factory().findMixer(106), nullptr);
  EXPECT_EQ(factory().findMixer(107), nullptr) << "the 101st unit is not taken";
  LGCP::Resources report;
  // The resource report lists one mixer entry per unit taken, so it is capped at the same limit.
  factory().Query(report);
  EXPECT_EQ(report.get_mixer().size(), Mixer::MixerFactory::kMaxUnits);

  for (int unit = 10; unit < 110; ++unit) ASSERT_EQ(board("mixer unit remove " + std::to_string(unit)), "ok");
  ASSERT_EQ(board("mixer unit remove 5"), "ok");
  // A refresh recomputes the derived counts, so once unit 5 is gone tdmChannels returns to 16.
  factory().RefreshResources();
  EXPECT_EQ(factory().units().size(), 2u);
  EXPECT_EQ(factory().tdmChannels(), 16);
}

TEST_F(MixerFactoryTest, AVanishedUnitLivesUnfindableUntilItsLastSlotIsReleased) {
  factory().RefreshResources();
  LGCP::CreateParams in;
  in.get_mixerIn().get_unit() = 1;
  in.get_mixerIn().get_channel().get_tdm() = 3;
  LGCP::CreateParams out;
  out.get_mixerOut().get_unit() = 1;
  out.get_mixerOut().get_channel().get_tdm() = 4;
  // The input uses TDM channel 3 and the output uses channel 4 of unit 1; the unit keeps a record
  // of both slots.
  std::unique_ptr<Slot> input(factory().NewSlot(in));
  std::unique_ptr<Slot> output(factory().NewSlot(out));
  ASSERT_NE(input, nullptr);
  ASSERT_NE(output, nullptr);
  Mixer::Mixer* unit = factory().findMixer(1);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->slots().size(), 2u);

  ASSERT_EQ(board("mixer unit remove 1"), "ok");
  // After the refresh, unit 1 can no longer be found or given new slots, yet it stays alive for
  // its two slots.
  factory().RefreshResources();
  EXPECT_EQ(factory().findMixer(1), nullptr);
  EXPECT_EQ(factory().units().size(), 1u);
  EXPECT_EQ(factory().NewSlot(in), nullptr) << "no slot on a vanished unit";
  // The slots still name their unit; releasing them frees it (ASan sees a
  // unit freed too early or never).
  EXPECT_TRUE(input->BeforeDestroy());
  // Each slot has BeforeDestroy called before it is deleted. The unit is freed only after the
  // second slot goes.
  input.reset();
  EXPECT_TRUE(output->BeforeDestroy());
  output.reset();
  // Releasing the output slot still clears its TDM output on the vanished unit, as this log line
  // shows.
  EXPECT_THAT(clog_->text(), HasSubstr("mixer [1]: clear tdm output 4\n"));

  // Once the old unit is freed, a unit with the same number can be discovered again.
  ASSERT_THAT(board("mixer unit add 1 16 32"), HasSubstr("ok unit=1 "));
  factory().RefreshResources();
  EXPECT_NE(factory().findMixer(1), nullptr);
}

}  // namespace mixer_factory_test
