// The simulated conference mixer driver: units and their switch channels,
// the enumeration, the requests' checks, the input limit, refusals, and the
// G.711 sum the media model puts on an output.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>

#include "platform/byte_order.h"
#include "platform/sim/media/g711.h"
#include "platform/sim/media/mixer.h"
#include "platform/sim/media/resource_channels.h"

using ::testing::HasSubstr;
using platform::sim::Args;
using platform::sim::MixerModel;
using platform::sim::OpenFile;
using platform::sim::ResourceChannels;
using platform::sim::TickAudio;
namespace be = platform::be;
namespace g711 = platform::sim::g711;

namespace mixer_board_test {

// One endpoint as the requests' records carry it: unit number, endpoint type and endpoint number,
// each sent as a 32-bit big-endian word by put. Type 0 is accepted and type 1 is refused as other
// than TDM.
struct Endpoint {
  int32_t unit, type, number;
};

class MixerBoard : public ::testing::Test {
 protected:
  // Every test starts with two units: unit 3 with 8 channels and 4 inputs, and unit 7 with 2
  // channels and 2 inputs. Their switch channels come from the shared ResourceChannels pool as
  // 1024..1031 and 1032..1033, and the tests below depend on those exact numbers.
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(mixer.add_unit(3, 8, 4, why)) << why;
    ASSERT_TRUE(mixer.add_unit(7, 2, 2, why)) << why;
  }
  // The request's result and errno (0 on success).
  std::pair<int, int> Call(uint32_t request, uint8_t* arg) {
    // errno is cleared and read back only when the result is negative, so a successful request
    // reports 0 whatever errno held before.
    errno = 0;
    // The record's address goes in as an integer, the way an ioctl's third argument arrives.
    const int r = mixer.ioctl(file, request, reinterpret_cast<uintptr_t>(arg));
    return {r, r < 0 ? errno : 0};
  }
  // A 12-byte record naming one endpoint, for the requests that address a single endpoint (kTdm,
  // kClear).
  std::pair<int, int> Slot(uint32_t request, Endpoint e) {
    uint8_t w[12];
    put(w, e);
    return Call(request, w);
  }
  // A 28-byte record with the destination endpoint at offset 0, the source at 12 and the gain at
  // 24. A negative gain is cast to uint32_t, so -1 is sent with all bits set.
  std::pair<int, int> Route(uint32_t request, Endpoint dst, Endpoint src, int32_t gain) {
    uint8_t w[28];
    put(w, dst);
    put(w + 12, src);
    be::put32(w + 24, uint32_t(gain));
    return Call(request, w);
  }
  // The three fields go big-endian at offsets 0, 4 and 8, the layout that both Slot and Route rely
  // on.
  static void put(uint8_t* w, Endpoint e) {
    be::put32(w, uint32_t(e.unit));
    be::put32(w + 4, uint32_t(e.type));
    be::put32(w + 8, uint32_t(e.number));
  }
  // The words form one text command for the model, and its reply line is returned unchanged.
  std::string Command(std::vector<std::string_view> words) { return mixer.command(Args(words.begin(), words.end())); }

  // Declared before mixer because mixer binds to it in its initializer, and members are built in
  // declaration order.
  ResourceChannels channels;
  MixerModel mixer{channels};
  OpenFile file;
};

// The info record is read and written in place. Word 0 going in names the unit after which to
// look, with -1 meaning the start. Coming out, the words are unit, channel count, first switch
// channel and input count: 3, 8, 1024, 4 for the first unit.
TEST_F(MixerBoard, InfoWalksTheUnitsInOrderFromMinusOne) {
  uint8_t w[16] = {};
  be::put32(w, uint32_t(-1));
  ASSERT_EQ(Call(MixerModel::kInfo, w), std::make_pair(0, 0));
  EXPECT_EQ(be::get32s(w), 3);
  EXPECT_EQ(be::get32s(w + 4), 8);
  EXPECT_EQ(be::get32s(w + 8), 1024) << "the first endpoint's switch channel";
  EXPECT_EQ(be::get32s(w + 12), 4);
  ASSERT_EQ(Call(MixerModel::kInfo, w), std::make_pair(0, 0));
  EXPECT_EQ(be::get32s(w), 7);
  EXPECT_EQ(be::get32s(w + 4), 2);
  EXPECT_EQ(Call(MixerModel::kInfo, w), std::make_pair(-1, ENOENT)) << "after the last unit";
  // A unit removed between two questions: the walk goes on after its number.
  ASSERT_TRUE(mixer.remove_unit(3));
  // The walk is keyed on the number, not on a position, so asking after the removed unit 3 still
  // yields unit 7.
  be::put32(w, 3);
  ASSERT_EQ(Call(MixerModel::kInfo, w).first, 0);
  EXPECT_EQ(be::get32s(w), 7);
}

TEST_F(MixerBoard, EndpointsHaveSwitchChannelsOfTheirOwnUntilTheUnitGoes) {
  // kTdm returns an endpoint's switch channel as its result. Unit 3 endpoint n gets 1024+n (7
  // gives 1031), and unit 7 begins at 1032, so its endpoint 1 is 1033.
  EXPECT_EQ(Slot(MixerModel::kTdm, {3, 0, 0}).first, 1024);
  EXPECT_EQ(Slot(MixerModel::kTdm, {3, 0, 7}).first, 1031);
  EXPECT_EQ(Slot(MixerModel::kTdm, {7, 0, 1}).first, 1033);
  EXPECT_TRUE(channels.held(1033));
  // Removing the unit releases its channels in the pool and makes its endpoints invalid. Adding it
  // again takes 1032 once more.
  EXPECT_EQ(Command({"unit", "remove", "7"}), "ok");
  EXPECT_FALSE(channels.held(1033));
  EXPECT_EQ(Slot(MixerModel::kTdm, {7, 0, 1}), std::make_pair(-1, EINVAL));
  EXPECT_EQ(Command({"unit", "add", "7", "2", "2"}), "ok unit=7 tdm=1032");
  EXPECT_THAT(Command({"unit", "add", "7", "2", "2"}), HasSubstr("error unit 7 exists"));
  // Channel counts of 0 and 257 are both refused.
  EXPECT_THAT(Command({"unit", "add", "8", "0", "2"}), HasSubstr("error bad CHANNELS"));
  EXPECT_THAT(Command({"unit", "add", "8", "257", "2"}), HasSubstr("error bad CHANNELS"));
  EXPECT_THAT(Command({"unit", "remove", "9"}), HasSubstr("error no unit 9"));
}

TEST_F(MixerBoard, RequestsOutsideTheUnitFailWithEinval) {
  struct Case {
    const char* what;
    Endpoint dst, src;
    int32_t gain;
  };
  // Each case breaks exactly one check of kAdd and keeps the rest valid, so every EINVAL belongs
  // to that one check. Gains run up to 0x7FFF: 0x8000 and -1 are refused.
  const Case cases[] = {
      {"no such unit", {4, 0, 0}, {3, 0, 1}, 1},
      {"type other than TDM", {3, 1, 0}, {3, 0, 1}, 1},
      {"output past the channels", {3, 0, 8}, {3, 0, 1}, 1},
      {"negative output", {3, 0, -1}, {3, 0, 1}, 1},
      {"source past the channels", {3, 0, 0}, {3, 0, 8}, 1},
      {"source on another unit", {3, 0, 0}, {7, 0, 1}, 1},
      {"gain above full level", {3, 0, 0}, {3, 0, 1}, 0x8000},
      {"negative gain", {3, 0, 0}, {3, 0, 1}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Route(MixerModel::kAdd, c.dst, c.src, c.gain), std::make_pair(-1, EINVAL));
  }
  EXPECT_EQ(Route(MixerModel::kAdd, {3, 0, 0}, {3, 0, 1}, 0x7FFF), std::make_pair(0, 0)) << "full level is a gain";
  // Removing a source that the output does not sum gives ENOENT, not EINVAL.
  EXPECT_EQ(Route(MixerModel::kRemove, {3, 0, 0}, {3, 0, 2}, 0), std::make_pair(-1, ENOENT)) << "not a source";
  // A null record gives EFAULT, and a request number the model doesn't know gives ENOTTY.
  EXPECT_EQ(Call(MixerModel::kAdd, nullptr), std::make_pair(-1, EFAULT));
  EXPECT_EQ(Call(0x800C4D09, nullptr), std::make_pair(-1, ENOTTY));
}

TEST_F(MixerBoard, AUnitSumsNoMoreSourcesThanItsInputs) {
  // The 4 inputs are counted across all of the unit's outputs. Output 0 takes sources 1 and 2, and
  // output 5 takes 1 and itself, which makes four, so a fifth on output 6 gets ENOSPC.
  EXPECT_EQ(Route(MixerModel::kAdd, {3, 0, 0}, {3, 0, 1}, 100).first, 0);
  EXPECT_EQ(Route(MixerModel::kAdd, {3, 0, 0}, {3, 0, 2}, 100).first, 0);
  EXPECT_EQ(Route(MixerModel::kAdd, {3, 0, 5}, {3, 0, 1}, 100).first, 0);
  EXPECT_EQ(Route(MixerModel::kAdd, {3, 0, 5}, {3, 0, 5}, 100).first, 0);
  EXPECT_EQ(Route(MixerModel::kAdd, {3, 0, 0}, {3, 0, 1}, 200).first, 0) << "a new gain for a source is no new source";
  EXPECT_EQ(Route(MixerModel::kAdd, {3, 0, 6}, {3, 0, 1}, 100), std::make_pair(-1, ENOSPC));
  // show writes each output as out<-source*gain, joins an output's sources with '+' and separates
  // outputs with ','.
  EXPECT_THAT(Command({"show"}), HasSubstr("; 3: channels=8 inputs=4/4 tdm=1024..1031 sums=0<-1*200+2*100,5<-1*100+5*100;"));
  // Clearing output 0 drops both of its sources, leaving 2 of 4 inputs in use. Output 6 then fits
  // (3 in use), and removing 5<-5 brings it back to 2.
  EXPECT_EQ(Slot(MixerModel::kClear, {3, 0, 0}).first, 0);
  EXPECT_EQ(Route(MixerModel::kAdd, {3, 0, 6}, {3, 0, 1}, 100).first, 0);
  EXPECT_EQ(Route(MixerModel::kRemove, {3, 0, 5}, {3, 0, 5}, 0).first, 0);
  EXPECT_THAT(Command({"show"}), HasSubstr(" inputs=2/4 tdm=1024..1031 sums=5<-1*100,6<-1*100;"));
}

TEST_F(MixerBoard, RefusalsAndAnAbsentDeviceAreClearErrors) {
  // "refuse add 2" makes the next two kAdd requests fail with EIO, and the third goes through.
  EXPECT_EQ(Command({"refuse", "add", "2"}), "ok");
  EXPECT_EQ(Route(MixerModel::kAdd, {3, 0, 0}, {3, 0, 1}, 1), std::make_pair(-1, EIO));
  EXPECT_EQ(Route(MixerModel::kAdd, {3, 0, 0}, {3, 0, 1}, 1), std::make_pair(-1, EIO));
  EXPECT_EQ(Route(MixerModel::kAdd, {3, 0, 0}, {3, 0, 1}, 1).first, 0);
  EXPECT_THAT(Command({"refuse", "bogus"}), HasSubstr("error no such request"));
  EXPECT_EQ(Command({"absent", "on"}), "ok");
  EXPECT_EQ(mixer.open(file), ENODEV);
  EXPECT_EQ(Command({"absent", "off"}), "ok");
  EXPECT_EQ(mixer.open(file), 0);
  // The counts include the refused calls: three add requests, and two opens of which one got
  // ENODEV.
  EXPECT_THAT(Command({"show"}), HasSubstr("units=2 opens=2 requests=info:0,tdm:0,clear:0,add:3,remove:0;"));
}

TEST_F(MixerBoard, SourcesOfAnOutputAreItsEndpointsSwitchChannels) {
  // sources_of takes a switch channel, not an endpoint. Output 4 of unit 3 is 1028, and its
  // sources come back as channels 1025 and 1030 with their gains, here in the order they were
  // added.
  ASSERT_EQ(Route(MixerModel::kAdd, {3, 0, 4}, {3, 0, 1}, 0x7FFF).first, 0);
  ASSERT_EQ(Route(MixerModel::kAdd, {3, 0, 4}, {3, 0, 6}, 0x4000).first, 0);
  std::vector<MixerModel::Source> sources;
  ASSERT_TRUE(mixer.sources_of(1028, sources));
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0].channel, 1025);
  EXPECT_EQ(sources[0].gain, 0x7FFF);
  EXPECT_EQ(sources[1].channel, 1030);
  EXPECT_EQ(sources[1].gain, 0x4000);
  // true with an empty list for an endpoint that sums nothing, false for a channel that belongs to
  // no endpoint.
  EXPECT_TRUE(mixer.sources_of(1024, sources));
  EXPECT_TRUE(sources.empty()) << "an endpoint that sums nothing";
  EXPECT_FALSE(mixer.sources_of(5, sources)) << "no endpoint";
}

// Decoded, weighted, summed, clipped, coded again.
TEST_F(MixerBoard, TheMixIsTheWeightedSumOfTheDecodedInputs) {
  // A tick in which every byte is the A-law code of one linear value, so out[0] stands for the
  // whole tick and each output byte must equal it.
  const auto filled = [](int16_t linear) {
    TickAudio a;
    a.fill(g711::alaw_from_linear(linear));
    return a;
  };
  const TickAudio a = filled(1000), b = filled(-3000), loud = filled(30000);
  const auto value = [](const TickAudio& t) { return g711::linear_from_alaw(t[0]); };
  // Expectations use the decoded values, not 1000 and -3000, because A-law coding has already
  // rounded them.
  const double da = value(a), db = value(b);
  struct Case {
    const char* what;
    std::vector<std::pair<const TickAudio*, int32_t>> inputs;
    double expect;
  };
  // 0x7FFF counts as full level and 0x4000 as half, giving da/2. Two loud inputs of about 30000
  // each exceed 32767, so the sum clips to 32767.
  const Case cases[] = {
      {"nothing", {}, 0},
      {"one at full level", {{&a, 0x7FFF}}, da},
      {"one at half level", {{&a, 0x4000}}, da / 2},
      {"two at full level", {{&a, 0x7FFF}, {&b, 0x7FFF}}, da + db},
      {"zero gain", {{&a, 0}, {&b, 0x7FFF}}, db},
      {"clipped", {{&loud, 0x7FFF}, {&loud, 0x7FFF}}, 32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TickAudio out = MixerModel::mix(c.inputs);
    for (uint8_t byte : out) EXPECT_EQ(byte, out[0]);
    // A-law keeps about 1/16 of a value's size.
    EXPECT_NEAR(g711::linear_from_alaw(out[0]), c.expect, std::max(16.0, std::abs(c.expect) / 16));
  }
}

}  // namespace mixer_board_test
