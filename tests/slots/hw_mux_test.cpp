// The TDM switch access against the simulated board's switch: opening and
// its retry, the guards, the shadow table, the log lines and the refresh the
// loop drives.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "core/loop/multiplexer.h"
#include "platform/byte_order.h"
#include "platform/device_io.h"
#include "platform/paths.h"
#include "platform/sim/board/board.h"
#include "platform/sim/system/hal.h"
#include "slots/hw_mux.h"
#include "slots/tdm_channel.h"
#include "tests/platform/sandbox.h"
#include "tests/core/loop_fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;
using platform::sim::HalModel;
using platform::sim::SimBoard;
using Kind = HalModel::Kind;
using Route = HalModel::Route;

namespace hw_mux_test {

// The log lines below print kShared + 10 as 8202 and kShared + Tdm::kSharedCount as 10240, so the
// shared range starts at 8192 and holds 2048 channels, which is also the count of the initial
// disables.
constexpr int kShared = Tdm::kSharedFirst;

// The switch under test runs against the simulated board's HAL model with std::clog captured, so
// each log line can be compared exactly. The switch is built only by open(), so a test can arm
// model failures before construction.
class Switch : public ::testing::Test {
 protected:
  // The sandbox must be ready before the platform is pointed at the simulated board. The model is
  // found by its name and reset, so each test starts from the model's starting state.
  void SetUp() override {
    ASSERT_TRUE(sandbox_.ready());
    platform::use_simulated_board();
    hal = SimBoard::instance().model_as<HalModel>("hal");
    ASSERT_NE(hal, nullptr);
    hal->reset();
    // The capture is made before any switch exists, so the "init" line written at construction is
    // part of log->text().
    log = std::make_unique<StreamCapture>(std::clog);
  }
  void TearDown() override {
    // The switch goes first, while the capture is still in place, so whatever it does on
    // destruction happens before the capture is released.
    mux.reset();
    log.reset();
  }
  HwMux& open() {
    // Constructing the switch is what opens the device, as the open count of 1 right after shows.
    // A previous switch held in mux is replaced.
    mux = std::make_unique<HwMux>();
    return *mux;
  }
  // Requests of the switch's own kinds, the open excluded.
  uint64_t requests() const {
    // Opens are left out so a test can count open retries separately and still check that no
    // switching request went out.
    return hal->count(Kind::connect) + hal->count(Kind::disable) + hal->count(Kind::write) +
           hal->count(Kind::read);
  }

  // Declared first so it is constructed before the model and the switch are used.
  test::Sandbox sandbox_;
  // A non-owning pointer into the SimBoard singleton, valid for the whole test.
  HalModel* hal = nullptr;
  std::unique_ptr<StreamCapture> log;
  std::unique_ptr<HwMux> mux;
};

TEST_F(Switch, OpeningDisablesEverySharedChannelOnceAndStartsTheRefresh) {
  // The multiplexer is global, so the DPC count is taken as a baseline rather than assumed to be
  // zero.
  size_t dpcs = multiplexer.dpc_count();
  HwMux& m = open();
  EXPECT_EQ(log->text(), "hwMux: init\nhwMux: device opened\n");
  EXPECT_EQ(hal->count(Kind::open), 1u);
  // 2048 is one disable per shared channel. The loop checks that each channel got exactly one, and
  // the check on kShared - 1 shows that nothing below the range is touched.
  EXPECT_EQ(hal->count(Kind::disable), 2048u);
  for (int i = 0; i < Tdm::kSharedCount; ++i) {
    ASSERT_EQ(hal->disables_of(kShared + i), 1u) << i;
    ASSERT_EQ(m.shadow(i), HwMux::kShadowDisabled) << i;
  }
  EXPECT_EQ(hal->disables_of(kShared - 1), 0u);
  EXPECT_TRUE(m.refreshing());
  // The refresh registers exactly one DPC, and its cursor starts at the first shared channel.
  EXPECT_EQ(multiplexer.dpc_count(), dpcs + 1);
  EXPECT_EQ(m.refresh_cursor(), 0u);

  EXPECT_TRUE(m.IsOpened());
  // Once the device is open, an operation neither reopens it nor repeats the initial disables.
  EXPECT_TRUE(m.Connect(1, 2));
  EXPECT_EQ(hal->count(Kind::open), 1u) << "an open device is not opened again";
  EXPECT_EQ(hal->count(Kind::disable), 2048u);

  // Destroying the switch both removes its DPC and closes its descriptor on the board.
  mux.reset();
  EXPECT_EQ(multiplexer.dpc_count(), dpcs) << "the refresh goes with the switch";
  EXPECT_TRUE(SimBoard::instance().open_files(*hal).empty()) << "the device is closed";
}

TEST_F(Switch, AFailingOpenIsRetriedAtTheNextOperationAndDisablesOnlyOnSuccess) {
  // Two armed failures cover the constructor's open and the retry made by the first Connect, so
  // the third open, made by Disable, succeeds. The open count goes 1, 2, 3.
  hal->fail(Kind::open, 2);
  size_t dpcs = multiplexer.dpc_count();
  HwMux& m = open();
  EXPECT_EQ(log->text(), "hwMux: init\nhwMux: can't open device: No such device\n");
  EXPECT_FALSE(m.refreshing());
  EXPECT_EQ(multiplexer.dpc_count(), dpcs);

  // A failed retry logs its own error and then "ERROR not opened", and the operation returns false
  // without sending any switching request.
  EXPECT_FALSE(m.Connect(1, 2));
  EXPECT_THAT(log->text(), HasSubstr("can't open device: No such device\nhwMux: ERROR not opened\n"));
  EXPECT_EQ(hal->count(Kind::open), 2u);
  EXPECT_EQ(requests(), 0u) << "no request before the device is open";

  // The successful retry sends all 2048 initial disables before the requested one. That gives
  // kShared + 8 two disables and its neighbour one, for a total of 2049, and the refresh is
  // started only at this point.
  EXPECT_TRUE(m.Disable(kShared + 8));
  EXPECT_EQ(hal->count(Kind::open), 3u);
  EXPECT_EQ(hal->count(Kind::disable), 2048u + 1u);
  EXPECT_EQ(hal->disables_of(kShared + 8), 2u);
  EXPECT_EQ(hal->disables_of(kShared + 9), 1u);
  EXPECT_TRUE(m.refreshing());
  EXPECT_THAT(log->text(), HasSubstr("ERROR not opened\nhwMux: device opened\n"));

  // Later operations find the device open: the open count stays at 3 and the disables stay at
  // 2049.
  EXPECT_TRUE(m.Connect(1, 2));
  EXPECT_EQ(hal->count(Kind::open), 3u);
  EXPECT_EQ(hal->count(Kind::disable), 2049u) << "the initial disables come once";
}

TEST_F(Switch, NegativeChannelsAreRefusedWithoutARequestEvenWhenOpen) {
  HwMux& m = open();
  // Counts are cleared after opening, so the zero open count below also shows that a refused call
  // does not attempt to reopen.
  hal->reset_counts();
  std::string before = log->text();

  // Connect refuses a negative channel on either side with the same "ERROR not opened" line, even
  // though the device is open.
  EXPECT_FALSE(m.Connect(-1, kShared));
  EXPECT_EQ(log->text(), before + "hwMux: ERROR not opened\n");
  EXPECT_FALSE(m.Connect(5, -3));
  EXPECT_EQ(log->text(), before + "hwMux: ERROR not opened\nhwMux: ERROR not opened\n");

  before = log->text();
  // The other operations refuse negative channels without writing a line. Read reports a refusal
  // as 255.
  EXPECT_FALSE(m.Disconnect(-1));
  EXPECT_FALSE(m.Disable(-1));
  EXPECT_FALSE(m.Write(-1, 0x12));
  EXPECT_EQ(m.Read(-1), 255);
  EXPECT_EQ(log->text(), before) << "the others refuse quietly";
  EXPECT_EQ(requests(), 0u);
  EXPECT_EQ(hal->count(Kind::open), 0u);
}

// The shadow is indexed by channel minus kShared and records the last request for that channel:
// the source for a Connect, kShadowConstant for a Disconnect or a Write, and kShadowDisabled for a
// Disable.
TEST_F(Switch, EachOperationSetsTheSwitchAndTheSharedShadow) {
  HwMux& m = open();
  const int ch = kShared + 8;

  EXPECT_TRUE(m.Connect(5, ch));
  EXPECT_EQ(m.shadow(8), 5);
  EXPECT_EQ(hal->route(ch), (Route{Route::What::source, 5}));

  EXPECT_TRUE(m.Disconnect(ch));
  EXPECT_EQ(m.shadow(8), HwMux::kShadowConstant);
  // A Disconnect leaves the channel carrying the constant idle byte 0xD5 rather than nothing, so a
  // Read returns 0xD5.
  EXPECT_EQ(hal->route(ch), (Route{Route::What::constant, 0xD5})) << "idle, not nothing";
  EXPECT_EQ(m.Read(ch), 0xD5);

  EXPECT_TRUE(m.Write(ch, 0x3C));
  EXPECT_EQ(m.shadow(8), HwMux::kShadowConstant);
  EXPECT_EQ(m.Read(ch), 0x3C);

  // With ch now a source, reading destination 7 returns the byte that ch carries.
  EXPECT_TRUE(m.Connect(ch, 7));
  EXPECT_EQ(m.Read(7), 0x3C) << "a read follows the connection";

  // Disable removes the route entirely, and a read then returns the model's "nothing" byte instead
  // of a constant.
  EXPECT_TRUE(m.Disable(ch));
  EXPECT_EQ(m.shadow(8), HwMux::kShadowDisabled);
  EXPECT_EQ(hal->route(ch), Route{});
  EXPECT_EQ(m.Read(ch), HalModel::kNothingByte);

  // Channels below the shared range are switched but not shadowed.
  EXPECT_TRUE(m.Connect(kShared + 1, 3));
  // Channel 4 is below the shared range. Since ch was disabled above, every shared shadow entry is
  // disabled again, which shows that the low channels left it untouched.
  EXPECT_TRUE(m.Disconnect(4));
  for (int i = 0; i < Tdm::kSharedCount; ++i) ASSERT_EQ(m.shadow(i), HwMux::kShadowDisabled) << i;
}

// Each case first connects source 1, so the shadow starts at a known value. It then arms one
// failure of the kind the call sends. A Disconnect is sent as a write, which matches the idle byte
// it leaves. The call returns false and logs exactly one line, yet the shadow still takes the
// requested value. The written byte is logged as two hex digits, so 0x05 keeps its leading zero.
TEST_F(Switch, FailedRequestsAreLoggedAndStillLeaveTheShadowAsAsked) {
  HwMux& m = open();
  struct Case {
    Kind fails;
    std::function<bool()> call;
    int index;
    int16_t shadow;
    std::string line;
  } cases[] = {
      {Kind::connect, [&] { return m.Connect(3, kShared + 10); }, 10, 3,
       "hwMux: connect 3 -> 8202 failed: Input/output error\n"},
      {Kind::write, [&] { return m.Disconnect(kShared + 11); }, 11, HwMux::kShadowConstant,
       "hwMux: disconnect failed 8203 : Input/output error\n"},
      {Kind::write, [&] { return m.Write(kShared + 12, 0xAB); }, 12, HwMux::kShadowConstant,
       "hwMux: write failed 8204 <- 0xAB : Input/output error\n"},
      {Kind::write, [&] { return m.Write(kShared + 13, 0x05); }, 13, HwMux::kShadowConstant,
       "hwMux: write failed 8205 <- 0x05 : Input/output error\n"},
  };
  for (auto& c : cases) {
    ASSERT_TRUE(m.Connect(1, kShared + c.index));
    hal->fail(c.fails, 1);
    std::string before = log->text();
    EXPECT_FALSE(c.call()) << c.line;
    EXPECT_EQ(log->text(), before + c.line);
    EXPECT_EQ(m.shadow(c.index), c.shadow) << c.line;
  }

  // Disable and Read follow the same rule. A failed Disable still marks the shadow disabled, and a
  // failed Read returns 255 and logs it as 0xFF.
  ASSERT_TRUE(m.Write(kShared + 14, 0x77));
  hal->fail(Kind::disable, 1);
  std::string before = log->text();
  EXPECT_FALSE(m.Disable(kShared + 14));
  EXPECT_EQ(log->text(), before + "hwMux: disable failed 8206 : Input/output error\n");
  EXPECT_EQ(m.shadow(14), HwMux::kShadowDisabled);

  hal->fail(Kind::read, 1);
  before = log->text();
  EXPECT_EQ(m.Read(kShared + 14), 255);
  EXPECT_EQ(log->text(), before + "hwMux: read failed 8206 -> 0xFF : Input/output error\n");
}

TEST_F(Switch, ChannelsBeyondTheSharedRangeAreNotShadowed) {
  HwMux& m = open();
  std::string before = log->text();
  // The board refuses channel 10240 with EINVAL, and no operation on an out-of-range channel
  // changes any shadow entry, as the loop below checks.
  EXPECT_FALSE(m.Connect(5, kShared + Tdm::kSharedCount));
  EXPECT_EQ(log->text(), before + "hwMux: connect 5 -> 10240 failed: Invalid argument\n");
  EXPECT_FALSE(m.Disconnect(20000));
  EXPECT_FALSE(m.Write(kShared + 4096, 1));
  EXPECT_FALSE(m.Disable(kShared + Tdm::kSharedCount));
  for (int i = 0; i < Tdm::kSharedCount; ++i) ASSERT_EQ(m.shadow(i), HwMux::kShadowDisabled) << i;
}

// A route taken away leaves the destination as the board came up: nothing on
// it, no idle byte, a shared channel refreshed as disabled; a destination
// that has been given something else since keeps it.
TEST_F(Switch, RemovingARouteLeavesNothingAndSparesWhatCameSince) {
  HwMux& m = open();
  // Both constants lie below the shared range. kTrunk is reused by several cases, so each case
  // ends by disabling its destination.
  constexpr int kTrunk = 48, kResource = 1100;
  struct Case {
    const char* what;
    int destination;
    std::function<void()> since;  // after the connect from kResource
    bool removed;
    Route left;
  } cases[] = {
      {"shared, still carrying", kShared + 1412, [] {}, true, Route{}},
      {"trunk, still carrying", kTrunk, [] {}, true, Route{}},
      {"resource, still carrying", kResource + 1, [] {}, true, Route{}},
      {"shared, another source since", kShared + 1413, [&] { m.Connect(7, kShared + 1413); }, false,
       Route{Route::What::source, 7}},
      {"trunk, another source since", kTrunk, [&] { m.Connect(7, kTrunk); }, false, Route{Route::What::source, 7}},
      {"shared, idle since", kShared + 1414, [&] { m.Disconnect(kShared + 1414); }, false,
       Route{Route::What::constant, 0xD5}},
      {"trunk, written since", kTrunk, [&] { m.Write(kTrunk, 0x2A); }, false, Route{Route::What::constant, 0x2A}},
      {"trunk, disabled since", kTrunk, [&] { m.Disable(kTrunk); }, false, Route{}},
  };
  for (const Case& c : cases) {
    // RemoveRoute(kResource, d) succeeds only while d still carries kResource. It then disables d,
    // one more disable and no write, so d is left with nothing, and a shared d is marked disabled
    // again for the refresh. Any other state on d is kept and the call returns false.
    ASSERT_TRUE(m.Connect(kResource, c.destination)) << c.what;
    c.since();
    // The baselines are taken after `since`, so only the requests made by RemoveRoute are
    // measured.
    const uint64_t writes = hal->count(Kind::write), disables = hal->disables_of(c.destination);
    EXPECT_EQ(m.RemoveRoute(kResource, c.destination), c.removed) << c.what;
    EXPECT_EQ(hal->route(c.destination), c.left) << c.what;
    EXPECT_EQ(hal->count(Kind::write), writes) << c.what << ": no idle byte";
    EXPECT_EQ(hal->disables_of(c.destination), disables + (c.removed ? 1 : 0)) << c.what;
    // route_source reports the current source of the destination, or -1 when it carries a constant
    // or nothing.
    EXPECT_EQ(m.route_source(c.destination), c.left.what == Route::What::source ? c.left.value : -1) << c.what;
    if (Tdm::IsShared(c.destination) && c.removed)
      EXPECT_EQ(m.shadow(c.destination - kShared), HwMux::kShadowDisabled) << c.what << ": refreshed again";
    m.Disable(c.destination);
  }
  // Nothing to take away for a negative channel; no request is made.
  const uint64_t before = requests();
  // Neither a negative source nor a negative destination leads to a request.
  EXPECT_FALSE(m.RemoveRoute(-1, kTrunk));
  EXPECT_FALSE(m.RemoveRoute(kResource, -1));
  EXPECT_EQ(requests(), before);
}

// A constant left on a destination (the idle byte of a disconnect, or a
// written byte) can be cleared back to nothing; a route cannot.
TEST_F(Switch, ClearingAConstantLeavesNothingAndSparesARoute) {
  // ClearConstant succeeds only when the destination carries a constant, either the idle byte of a
  // disconnect or a written byte. It clears it with one disable. A route, a disabled channel and a
  // channel never touched are all left alone, with a false return and no disable.
  HwMux& m = open();
  struct Case {
    const char* what;
    int destination;
    std::function<void()> before;
    bool cleared;
    Route left;
  } cases[] = {
      {"shared, idle", kShared + 300, [&] { m.Disconnect(kShared + 300); }, true, Route{}},
      {"trunk, idle", 39, [&] { m.Disconnect(39); }, true, Route{}},
      {"resource, written", 1100, [&] { m.Write(1100, 0x2A); }, true, Route{}},
      {"trunk, a route", 39, [&] { m.Connect(5, 39); }, false, Route{Route::What::source, 5}},
      {"shared, a route", kShared + 301, [&] { m.Connect(5, kShared + 301); }, false, Route{Route::What::source, 5}},
      {"trunk, disabled", 40, [&] { m.Disable(40); }, false, Route{}},
      {"trunk, never touched", 41, [] {}, false, Route{}},
  };
  for (const Case& c : cases) {
    c.before();
    const uint64_t disables = hal->disables_of(c.destination);
    EXPECT_EQ(m.ClearConstant(c.destination), c.cleared) << c.what;
    EXPECT_EQ(hal->route(c.destination), c.left) << c.what;
    EXPECT_EQ(hal->disables_of(c.destination), disables + (c.cleared ? 1 : 0)) << c.what;
    if (Tdm::IsShared(c.destination) && c.cleared)
      EXPECT_EQ(m.shadow(c.destination - kShared), HwMux::kShadowDisabled) << c.what << ": refreshed again";
    // Channel 39 is used again by a later case, so each destination is returned to nothing here.
    m.Disable(c.destination);
  }
  const uint64_t before = requests();
  EXPECT_FALSE(m.ClearConstant(-1));
  EXPECT_EQ(requests(), before);
}

TEST_F(Switch, TheRefreshReDisablesEveryDisabledSharedChannelEverySixteenQuietPasses) {
  // A readable pipe keeps each pass from blocking in poll(). HeldClock freezes the clock, so time
  // moves only through advance_clock.
  TestPipe wake("Switch::wake");  // keeps poll() from waiting
  wake.Watch();
  wake.MakeReadable();
  HeldClock held;
  // A quiet loop: each pass comes a slice gap after the one before.
  auto quiet_pass = [] {
    platform::advance_clock(HwMux::kSliceGapMs);
    multiplexer.pass();
  };

  HwMux& m = open();
  // Channels 10, 20 and 30 now hold a source or a constant in the shadow, so the refresh skips
  // them. That leaves 2048 - 3 = 2045 disabled channels.
  ASSERT_TRUE(m.Connect(1, kShared + 10));
  ASSERT_TRUE(m.Disconnect(kShared + 20));
  ASSERT_TRUE(m.Write(kShared + 30, 7));

  // Another agent writes to a channel the shadow holds disabled.
  int other = platform::devices().open("/dev/hal", O_RDWR);
  ASSERT_GE(other, 0);
  // The ioctl argument is two big-endian 32-bit words: the channel followed by the value.
  std::array<uint8_t, 8> arg{};
  platform::be::put32(arg.data(), kShared + 40);
  platform::be::put32(arg.data() + 4, 0x99);
  ASSERT_EQ(platform::devices().ioctl(other, HalModel::kMuxWrite, arg.data()), 0);
  platform::devices().close(other);
  // Counts are cleared after the setup, so only the refresh's disables are counted below.
  hal->reset_counts();

  for (int round = 1; round <= 2; ++round) {
    for (int pass = 0; pass < 16; ++pass) {
      uint64_t before = hal->count(Kind::disable);
      quiet_pass();
      // Each quiet pass sends at most kRefreshPerPass disables. For 16 passes to reach all 2045
      // disabled channels, the refresh must cover at least 128 channels per pass.
      ASSERT_LE(hal->count(Kind::disable) - before, uint64_t(HwMux::kRefreshPerPass)) << "pass " << pass;
    }
    for (int i = 0; i < Tdm::kSharedCount; ++i) {
      uint64_t expected = (i == 10 || i == 20 || i == 30) ? 0u : uint64_t(round);
      ASSERT_EQ(hal->disables_of(kShared + i), expected) << "channel " << kShared + i << " round " << round;
    }
    // The count is cumulative, so after round 2 it reaches 2 * 2045 = 4090.
    EXPECT_EQ(hal->count(Kind::disable), uint64_t(round) * (2048u - 3u));
    EXPECT_EQ(hal->route(kShared + 40), Route{}) << "the hardware follows the shadow again";
  }
  EXPECT_EQ(hal->route(kShared + 10), (Route{Route::What::source, 1}));
  EXPECT_EQ(hal->route(kShared + 20), (Route{Route::What::constant, 0xD5}));

  // Disabling the disconnected channel puts it back under the refresh.
  ASSERT_TRUE(m.Disable(kShared + 20));
  hal->reset_counts();
  for (int pass = 0; pass < 16; ++pass) quiet_pass();
  EXPECT_EQ(hal->disables_of(kShared + 20), 1u);
  EXPECT_EQ(hal->disables_of(kShared + 10), 0u);
  EXPECT_EQ(requests(), 2048u - 2u) << "the refresh issues nothing but disables";
}

// However many passes the loop runs, the clock decides how many refresh slices there are: at most
// one per elapsed kSliceGapMs. The opening's disables stand in for the first slice.
TEST_F(Switch, ABusyLoopGetsAtMostOneSliceInEachGapOfTheLoopsClock) {
  TestPipe wake("Switch::wake");
  wake.Watch();
  wake.MakeReadable();
  HeldClock held;
  open();
  hal->reset_counts();
  for (int pass = 0; pass < 100; ++pass) multiplexer.pass();
  EXPECT_EQ(hal->count(Kind::disable), 0u) << "the opening's disables stand for the first gap";
  // Trace for gap 2: the clock is kSliceGapMs - 1 past the first slice, so the count stays at
  // kRefreshPerPass. One more millisecond lets exactly one further slice run, giving 2 *
  // kRefreshPerPass. Since every shared channel is disabled, each slice uses its full quota.
  for (uint32_t gap = 1; gap <= 3; ++gap) {
    platform::advance_clock(HwMux::kSliceGapMs - 1);
    for (int pass = 0; pass < 100; ++pass) multiplexer.pass();
    EXPECT_EQ(hal->count(Kind::disable), uint64_t(HwMux::kRefreshPerPass) * (gap - 1)) << "gap " << gap;
    platform::advance_clock(1);
    for (int pass = 0; pass < 100; ++pass) multiplexer.pass();
    EXPECT_EQ(hal->count(Kind::disable), uint64_t(HwMux::kRefreshPerPass) * gap) << "gap " << gap;
  }
  EXPECT_EQ(requests(), hal->count(Kind::disable)) << "the refresh issues nothing but disables";
}

// A source of 65535 must not be stored so that it matches the disabled marker. If it were, the
// refresh would disable this channel. Over 16 slices the channel gets no disable while its
// neighbour gets one.
TEST_F(Switch, ASourceBeyondSixteenBitsIsNeverTakenForDisabled) {
  TestPipe wake("Switch::wake");
  wake.Watch();
  wake.MakeReadable();
  HeldClock held;
  HwMux& m = open();
  m.Connect(65535, kShared + 50);  // the board's switch refuses it; the shadow keeps the request
  EXPECT_NE(m.shadow(50), HwMux::kShadowDisabled);
  hal->reset_counts();
  for (int pass = 0; pass < 16; ++pass) {
    platform::advance_clock(HwMux::kSliceGapMs);
    multiplexer.pass();
  }
  EXPECT_EQ(hal->disables_of(kShared + 50), 0u);
  EXPECT_EQ(hal->disables_of(kShared + 51), 1u);
}

TEST_F(Switch, DescriptorZeroCountsAsOpen) {
  // With standard input closed the device gets descriptor 0.
  int saved = ::dup(0);
  ASSERT_GE(saved, 0);
  ::close(0);
  HwMux& m = open();
  EXPECT_TRUE(m.Connect(1, kShared + 3));
  EXPECT_TRUE(m.Connect(2, kShared + 4));
  // A single open and a single round of 2048 disables show that descriptor 0 was not mistaken for
  // "not opened".
  EXPECT_EQ(hal->count(Kind::open), 1u);
  EXPECT_EQ(hal->count(Kind::disable), 2048u) << "no second round of initial disables";
  EXPECT_EQ(hal->route(kShared + 3), (Route{Route::What::source, 1})) << "the connect survived";
  // The switch is destroyed first so that it closes descriptor 0 itself. Standard input is then
  // restored with dup2.
  mux.reset();
  ASSERT_EQ(::dup2(saved, 0), 0);
  ::close(saved);
}

}  // namespace hw_mux_test
