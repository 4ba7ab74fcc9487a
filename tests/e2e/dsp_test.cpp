// The DSP detectors through the running daemon, on a test-only slot kind
// that owns one DSP channel: events injected on the simulated drivers reach
// the controller as signals carrying the slot's number, and DTMF dialling
// keeps its timing on the daemon's clock, which only the board moves.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <utility>
#include <vector>

#include "tests/e2e/hardware_fixture.h"
#include "tests/e2e/slot_commands.h"

namespace e2e {
namespace dsp_test {

using ::testing::HasSubstr;

// kSlot is the controller's slot number. kChannel is the DSP channel passed as the trunk create's
// timeslot, which board commands address as 21.
constexpr unsigned kSlot = 40;
constexpr int kChannel = 21;

std::string Success(int seq, unsigned slot) {
  return "{ seq " + std::to_string(seq) + ", slot " + std::to_string(slot) + ", pdu response : success : NULL }";
}
std::string Signal(const std::string& content) {
  return "{ slot " + std::to_string(kSlot) + ", pdu signal : " + content + " }";
}

// Builds an ioctl command addressed to kSlot; fill picks the ioctl kind and its value.
LGCP::Message Ioctl(int seq, const std::function<void(LGCP::IoctlParams&)>& fill) {
  return Command([&](LGCP::Command& c) { fill(c.get_ioctl()); }, seq, kSlot);
}

class DspDetectors : public HardwareDaemon {
 protected:
  // The e1 driver starts absent, so no trunk status reports mix in with the signals. Trunk 250 is
  // at the probe factory's threshold, so creating it makes a probe slot on channel 21.
  void SetUp() override {
    daemon.use_binary(KELVAD_DSP_PROBE_BINARY);
    Start({}, "e1", "e1 absent on\n");
    ASSERT_TRUE(Connect());
    ASSERT_EQ(Ask(CreateTrunk(1, kSlot, 250, kChannel)), Success(1, kSlot)) << daemon.err();
  }
  std::string Board(const std::string& line) { return daemon.board(line); }
  // The board's DTMF view of the probe's channel, from which the tests read the detector, id and
  // output fields.
  std::string Channel() { return Board("dtmf show " + std::to_string(kChannel)); }

  // SetUp's trunk create used sequence 1, so numbering goes on from 2.
  int seq = 2;
};

TEST_F(DspDetectors, InjectedEventsReachTheControllerAsSignals) {
  EXPECT_EQ(Ask(Ioctl(2, [](LGCP::IoctlParams& p) { p.get_dtmf_enable() = true; })), Success(2, kSlot));
  EXPECT_THAT(Channel(), HasSubstr(" detector=on id="));

  // A malformed event line is rejected. "readers=1" in the reply shows that one receiver, the
  // slot, is attached to channel 21.
  ASSERT_THAT(Board("dtmf event 21 5 - 1234"), HasSubstr("error"));
  ASSERT_THAT(Board("dtmf event 21 5"), HasSubstr("ok readers=1"));
  EXPECT_EQ(Next(), Signal("tonec : { timestamp 0, event dtmf : 5 }"));
  // The enable id is cut from the reply after "ok readers=1 id="; code 17 arrives as ced.
  const std::string id = Board("dtmf event 21 17").substr(std::string("ok readers=1 id=").size());
  EXPECT_EQ(Next(), Signal("tonec : { timestamp 0, event ced : NULL }"));
  // An event carrying the current id and timestamp 4321 arrives with that timestamp as iva
  // ringoff.
  Board("dtmf event 21 5376 " + id + " 4321");
  EXPECT_EQ(Next(), Signal("tonec : { timestamp 4321, event iva : ringoff : NULL }"));
  // Code 6000 is logged as a bad code. Code 16 with a stale id is dropped, so 300 ms pass with no
  // signal.
  Board("dtmf event 21 6000");
  Board("dtmf event 21 16 999999");  // not the current enable's id
  EXPECT_TRUE(c.silent(300));
  EXPECT_TRUE(Logged("bad DTMF code, ignored.\n"));

  // Enabling VAD sets bit 0x1 in the channel's features.
  EXPECT_EQ(Ask(Ioctl(3, [](LGCP::IoctlParams& p) { p.get_vad_enable() = true; })), Success(3, kSlot));
  EXPECT_THAT(Board("dsp show 21"), HasSubstr("features=0x1 "));
  Board("dsp event 21 vad 3 1 0");
  EXPECT_EQ(Next(), Signal("vad : { vad-rx TRUE, vad-tx FALSE }"));
  // The top flag bit arrives as a selcal in-progress signal.
  Board("dsp event 21 flags 0x80000000 0x80000000");
  EXPECT_EQ(Next(), Signal("selcal : { in-progress TRUE }"));
  Board("dsp event 21 sd 1");  // SD is off
  EXPECT_TRUE(c.silent(300));

  // Destroying the slot switches its detectors off.
  EXPECT_EQ(Ask(DestroySlot(4, kSlot)), Success(4, kSlot));
  // Both the detector and the features are off after destroy, which shows the slot cleaned both
  // receivers.
  EXPECT_THAT(Channel(), HasSubstr(" detector=off "));
  EXPECT_THAT(Board("dsp show 21"), HasSubstr("features=0x0 "));
}

// The short forms map digits and codes: * is 10, # is 11 and D is 15.
TEST_F(DspDetectors, ShortInjectionFormsReachTheControllerAsTheirSignals) {
  EXPECT_EQ(Ask(Ioctl(2, [](LGCP::IoctlParams& p) { p.get_dtmf_enable() = true; })), Success(2, kSlot));
  EXPECT_EQ(Ask(Ioctl(3, [](LGCP::IoctlParams& p) { p.get_vad_enable() = true; })), Success(3, kSlot));
  struct Case {
    const char* command;
    const char* signal;
  } cases[] = {
      {"dtmf digit 21 0", "tonec : { timestamp 0, event dtmf : 0 }"},
      {"dtmf digit 21 7", "tonec : { timestamp 0, event dtmf : 7 }"},
      {"dtmf digit 21 *", "tonec : { timestamp 0, event dtmf : 10 }"},
      {"dtmf digit 21 #", "tonec : { timestamp 0, event dtmf : 11 }"},
      {"dtmf digit 21 D", "tonec : { timestamp 0, event dtmf : 15 }"},
      {"dtmf code 21 18", "tonec : { timestamp 0, event cng : NULL }"},
      {"dsp vad 21 rx on", "vad : { vad-rx TRUE }"},
      {"dsp vad 21 tx off", "vad : { vad-tx FALSE }"},
      {"dsp flags 21 0x40000000 0x40000000", "vad : { vad-tx TRUE }"},
  };
  // Each command must reach the one reader and produce exactly its signal, in the order listed.
  for (const Case& k : cases) {
    EXPECT_THAT(Board(k.command), HasSubstr("ok readers=1")) << k.command;
    EXPECT_EQ(Next(), Signal(k.signal)) << k.command;
  }
  Board("dtmf code 21 5 999999");  // a stale id: the daemon drops it
  Board("dsp sd 21 on");           // SD is off
  EXPECT_TRUE(c.silent(300));
}

// Two digits with a 100 ms tone and a 50 ms pause; the tone generator moves only when Advance
// moves the clock.
TEST_F(DspDetectors, DiallingFollowsTheBoardClock) {
  ASSERT_EQ(Board("dtmf journal clear"), "ok");
  EXPECT_EQ(Ask(Ioctl(2,
                      [](LGCP::IoctlParams& p) {
                        LGCP::TranslateDtmfParams& dial = p.get_translateDTMF();
                        for (auto [f1, f2] : {std::pair{697, 1209}, std::pair{941, 1336}}) {
                          LGCP::DualTone tone;
                          tone.get_freq1() = f1;
                          tone.get_freq2() = f2;
                          dial.get_digits().push_back(tone);
                        }
                        dial.set_toneDuration(100);
                        dial.set_pauseDuration(50);
                      })),
            Success(2, kSlot));
  // Takes the text between "output=" and the next space (7 is the length of "output="), e.g.
  // "697,1209,16384,16384".
  auto output = [&] {
    const std::string show = Channel();
    const size_t at = show.find("output=");
    return show.substr(at + 7, show.find(' ', at) - at - 7);
  };
  auto becomes = [&](const std::string& want) { return Daemon::wait_until([&] { return output() == want; }); };
  // The first digit's tones are on as soon as the ioctl succeeds, before the clock moves.
  EXPECT_EQ(output(), "697,1209,16384,16384");
  Advance(99);
  EXPECT_TRUE(c.silent(200));
  EXPECT_EQ(output(), "697,1209,16384,16384") << "the clock is held: real time does not end the tone";
  // 99 + 1 = 100 ms ends the first tone, and the output switches to the pause pattern.
  Advance(1);
  EXPECT_TRUE(becomes("1000,1000,0,0"));
  Advance(50);
  EXPECT_TRUE(becomes("941,1336,16384,16384"));
  Advance(100);
  EXPECT_TRUE(becomes("1000,1000,0,0"));
  Advance(50);
  // The last 50 ms pause ends at 300 ms; only then does dtmfDone arrive and the output go to all
  // zeros.
  EXPECT_EQ(Next(), Signal("tonec : { timestamp 0, event dtmfDone : NULL }"));
  EXPECT_EQ(output(), "0,0,0,0");

  // The journal's daemon-clock stamps: tone, pause, tone, pause, off.
  std::istringstream journal(Board("dtmf journal"));
  std::string word;
  // The first word is skipped and the second is the count, which must be tones=5.
  journal >> word >> word;
  EXPECT_EQ(word, "tones=5");
  std::vector<long long> stamps;
  while (journal >> word) stamps.push_back(std::stoll(word.substr(0, word.find(':'))));
  ASSERT_EQ(stamps.size(), 5u);
  const long long start = stamps[0];
  // Stamps are taken relative to the first: 0, then 100 (tone ends), 150 (pause ends), 250 and
  // 300, matching 100 ms tones and 50 ms pauses.
  for (long long& s : stamps) s -= start;
  EXPECT_EQ(stamps, (std::vector<long long>{0, 100, 150, 250, 300}));
}

}  // namespace dsp_test
}  // namespace e2e
