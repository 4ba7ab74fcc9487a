// The tone and processing receivers against the simulated board's drivers:
// requests and their guards, event delivery by timeslot and id, dialling on
// the loop's clock, clean-up, refusals and their log lines.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/loop/multiplexer.h"
#include "core/diagnostics/trace_ctl.h"
#include "hardware/dsp/dsproc_receiver.h"
#include "hardware/dsp/tonec_receiver.h"
#include "platform/device_io.h"
#include "platform/sim/board/board.h"
#include "platform/sim/media/dsp.h"
#include "platform/sim/media/dtmf.h"
#include "tests/core/loop_fixture.h"
#include "tests/platform/sandbox.h"

using ::testing::HasSubstr;
using ::testing::Not;
using platform::sim::DspModel;
using platform::sim::DtmfModel;
using platform::sim::SimBoard;

namespace dsp_receivers_test {

// Every log line the tests match says timeslot 37, and every board command addresses 37, so those
// strings must change with this value.
constexpr int kTs = 37;

// A slot-like owner of both bases that records what reaches it.
class Probe : public Hardware::TonecReceiver, public Hardware::DSProcReceiver {
 public:
  // The one timeslot is answered to both bases, so tone and processing events for timeslot 37 both
  // reach this probe.
  explicit Probe(int ts) : ts_(ts) {}
  // Each callback appends a short line, so a test checks which events arrived, their order and
  // their fields with one vector comparison; a tone event reads "tonec code@timestamp".
  void tonec_event(const Params& p) override { events.push_back("tonec " + std::to_string(p.code) + "@" + std::to_string(p.timestamp)); }
  int tonec_timeslot() const override { return ts_; }
  void tone_gen_complete() override { events.push_back("complete"); }
  void dsproc_vad_event(const Hardware::DSProcVADEvent& e) override {
    events.push_back("vad " + std::to_string(e.receive) + "," + std::to_string(e.transmit));
  }
  // The expected "bss 0.250000" relies on std::to_string writing six decimals for a floating
  // score.
  void dsproc_bss_event(const ::dsproc_bss_event* e) override { events.push_back("bss " + std::to_string(e->score)); }
  void dsproc_sd_event(const Hardware::DSProcSDEvent& e) override { events.push_back("sd " + std::to_string(e.receive)); }
  void dsproc_tone_flt_event(const dsproc_tone_event* e) override {
    events.push_back("tone " + std::to_string(e->frequency) + "," + std::to_string(e->presence));
  }
  // Flags are written in decimal here, so 0x80000000 appears as 2147483648, while the driver's own
  // log shows them in hex.
  void dsproc_flags_event(const ::dsproc_flags_event* e) override {
    events.push_back("flags " + std::to_string(e->values) + "," + std::to_string(e->mask));
  }
  int dsproc_timeslot() const override { return ts_; }

  // This vector is public so tests can compare it and clear it between phases.
  std::vector<std::string> events;

 private:
  int ts_;
};

// The fixture resets the simulated board's tone and processing models, reopens both services and
// captures std::clog as debug() and std::cerr as errors().
class DspReceivers : public ::testing::Test {
 protected:
  // Without a ready sandbox the simulated board is not selected and the models below cannot be
  // found.
  void SetUp() override {
    ASSERT_TRUE(sandbox_.ready());
    platform::use_simulated_board();
    dtmf = SimBoard::instance().model_as<DtmfModel>("dtmf");
    dsp = SimBoard::instance().model_as<DspModel>("dsp");
    ASSERT_NE(dtmf, nullptr);
    ASSERT_NE(dsp, nullptr);
    dtmf->reset();
    dsp->reset();
    // The services outlive a test; each test starts with freshly opened devices.
    Hardware::TonecReceiverService::instance().Close();
    // Close then CheckOpen reopens each device, so a Close left by an earlier test, as in the
    // refusal tests, cannot leak into this one.
    Hardware::DSProcReceiverService::instance().Close();
    Hardware::TonecReceiverService::instance().CheckOpen();
    Hardware::DSProcReceiverService::instance().CheckOpen();
    // The captures start after the reopen, so the open messages are not counted and Count sees
    // only what the test body logs.
    clog_ = std::make_unique<StreamCapture>(std::clog);
    cerr_ = std::make_unique<StreamCapture>(std::cerr);
    probe = std::make_unique<Probe>(kTs);
    keep_alive.Watch();
    keep_alive.MakeReadable();
  }
  void TearDown() override {
    // The probe is destroyed while both captures still exist, and the captures are then released
    // in reverse order of creation.
    probe.reset();
    cerr_.reset();
    clog_.reset();
  }
  std::string board(const std::string& line) { return SimBoard::instance().command(line); }
  // Lets the loop read what the board delivered.
  void Pump() {
    for (int i = 0; i < 3; ++i) multiplexer.pass();
  }
  std::string debug() const { return clog_->text(); }
  std::string errors() const { return cerr_->text(); }
  // The search resumes one character after each hit, so overlapping matches count: "aa" in "aaa"
  // gives 2. Tests use this to prove a repeated enable logs its "done" line once.
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // at() throws if the driver never wrote timeslot 37, so a test that reads it after a refused
  // request fails loudly and never sees a default channel.
  const DtmfModel::Channel& tone_channel() const { return dtmf->channels().at(kTs); }
  const DspModel::Channel& dsp_channel() const { return dsp->channels().at(kTs); }

  test::Sandbox sandbox_;
  HeldClock held;
  TestPipe keep_alive{"keep-alive"};
  DtmfModel* dtmf = nullptr;
  DspModel* dsp = nullptr;
  // Held by pointer so SetUp can create the captures after the reopen and TearDown can release
  // them in a chosen order.
  std::unique_ptr<StreamCapture> clog_;
  std::unique_ptr<StreamCapture> cerr_;
  std::unique_ptr<Probe> probe;
};

// Zero durations leave the optional fields unset, so the driver's defaults apply (70 ms tone and
// 70 ms pause in the replacement test). Any non-zero value, -1 included, is set as given.
LGCP::TranslateDtmfParams DialString(std::vector<std::pair<int, int>> tones, int tone_ms, int pause_ms) {
  LGCP::TranslateDtmfParams params;
  for (auto [f1, f2] : tones) {
    LGCP::DualTone tone;
    tone.get_freq1() = f1;
    tone.get_freq2() = f2;
    params.get_digits().push_back(tone);
  }
  if (tone_ms) params.set_toneDuration(tone_ms);
  if (pause_ms) params.set_pauseDuration(pause_ms);
  return params;
}

// ---- tone detector ----

TEST_F(DspReceivers, DetectorEnablesOnceAndSharesItsFlagWithIva) {
  // The second enable sends no driver request: the count of "done" lines stays 1.
  EXPECT_TRUE(probe->enableDTMF(true));
  EXPECT_TRUE(probe->enableDTMF(true));
  EXPECT_EQ(Count(errors(), "DTMF_ENABLE_DETECTOR done:"), 1u);
  EXPECT_TRUE(tone_channel().detector);
  EXPECT_EQ(tone_channel().id, probe->event_id());
  EXPECT_THAT(errors(), HasSubstr("DTMF_ENABLE_DETECTOR done: timeslot=37 id=" + std::to_string(probe->event_id())));

  // A second receiver on timeslot 38 logs its IVA request under 38, while the detector on 37 stays
  // on and the request count stays one.
  Probe other(kTs + 1);
  EXPECT_TRUE(other.enableIVA(true));
  EXPECT_TRUE(tone_channel().detector);
  EXPECT_TRUE(other.enableDTMF(true));  // the shared flag is already set
  EXPECT_EQ(Count(errors(), "DTMF_ENABLE_DETECTOR done:"), 1u);
  EXPECT_THAT(debug(), HasSubstr("IVA_DETECTOR_ENABLE[38] ok"));

  // Disabling from the first probe clears the detector on the channel and logs its own done line.
  EXPECT_TRUE(probe->disableDTMF());
  EXPECT_FALSE(tone_channel().detector);
  EXPECT_THAT(errors(), HasSubstr("DTMF_DISABLE_DETECTOR done: timeslot=37"));
}

TEST_F(DspReceivers, EventsReachTheirReceiverOnlyForTheCurrentEnable) {
  board("dtmf event 37 5");  // detector not enabled
  Pump();
  EXPECT_THAT(debug(), HasSubstr("ignore spurious dtmf event (DTMF disabled):  timestamp=0 timeslot=37 code=5 id=0"));

  // A disable followed by a new enable must issue a new event id, so records still carrying the
  // old id can be told from current ones.
  ASSERT_TRUE(probe->enableDTMF(true));
  const uint32_t first = probe->event_id();
  ASSERT_TRUE(probe->disableDTMF());
  ASSERT_TRUE(probe->enableDTMF(true));
  const uint32_t second = probe->event_id();
  EXPECT_NE(first, second);

  // The board fields are timeslot, code, id and timestamp, and missing ones are 0. Only the record
  // with the current id reaches the probe. The one with the first id is logged with both ids, and
  // timeslot 99 is reported as an error.
  board("dtmf event 37 16 " + std::to_string(first) + " 900");
  board("dtmf event 37 17 " + std::to_string(second) + " 901");
  board("dtmf event 99 18 " + std::to_string(second) + " 902");
  Pump();
  EXPECT_EQ(probe->events, (std::vector<std::string>{"tonec 17@901"}));
  EXPECT_THAT(debug(), HasSubstr("ignore spurious dtmf event:  timestamp=900 timeslot=37 code=16 id=" +
                                 std::to_string(first) + " rid=" + std::to_string(second)));
  EXPECT_THAT(errors(), HasSubstr("receive tonec event from unknown timeslot 99"));
  EXPECT_THAT(debug(), HasSubstr("dtmf event:  timestamp=901 timeslot=37 code=17 id=" + std::to_string(second)));
}

// Records of the wrong length (5 and 17 bytes for the 16-byte tone record, 23 for the 24-byte
// processing record) are logged and skipped, and the valid record after each is still delivered.
TEST_F(DspReceivers, RecordsOfTheWrongSizeAreSkipped) {
  ASSERT_TRUE(probe->enableDTMF(true));
  ASSERT_TRUE(probe->enableSD(true));
  board("dtmf junk 5");
  board("dtmf junk 17");
  board("dtmf event 37 9");
  board("dsp junk 23");
  board("dsp event 37 sd 1");
  Pump();
  EXPECT_EQ(probe->events, (std::vector<std::string>{"tonec 9@0", "sd 1"}));
  EXPECT_THAT(errors(), HasSubstr("fail to read from tonec: record of 5 bytes ignored"));
  EXPECT_THAT(errors(), HasSubstr("fail to read from tonec: record of 17 bytes ignored"));
  EXPECT_THAT(errors(), HasSubstr("fail to read from dsproc: record of 23 bytes ignored"));
}

TEST_F(DspReceivers, RefusedRequestsLeaveTheStateAndLogTheirForm) {
  board("dtmf refuse enable");
  // A refused enable leaves events disabled, and the log quotes the errno text.
  EXPECT_FALSE(probe->enableDTMF(true));
  EXPECT_FALSE(probe->events_enabled());
  EXPECT_THAT(errors(), HasSubstr("DTMF_ENABLE_DETECTOR fail: timeslot=37 id="));
  EXPECT_THAT(errors(), HasSubstr("errno=\"Input/output error\""));

  board("dtmf refuse reject");
  EXPECT_FALSE(probe->enableDTMFReject(true));
  EXPECT_THAT(errors(), HasSubstr("DTMF_REJECTION_ENABLE fail: timeslot=37 errno="));

  // A closed device fails the configure requests with their own message.
  board("dtmf absent on");
  // With the device absent and the service closed, configure tries to reopen, fails, and logs both
  // the open failure and its own "interface not opened" line.
  Hardware::TonecReceiverService::instance().Close();
  LGCP::DTMFParams params;
  EXPECT_FALSE(probe->configureDTMF(params));
  EXPECT_THAT(errors(), HasSubstr("open tonec fail, DTMF proceeding disabled: "));
  EXPECT_THAT(errors(), HasSubstr("configure DTMF fail: (interface not opened) timeslot=37"));

  // The next configure opens it again.
  board("dtmf absent off");
  // Configure reopens the device on its own, and every threshold reaches the channel unchanged,
  // including 65535 for silence.
  params.get_threshold().get_twist() = 8;
  params.get_threshold().get_ratio() = 9;
  params.get_threshold().get_noise() = 10;
  params.get_level().get_silence() = 65535;
  EXPECT_TRUE(probe->configureDTMF(params));
  EXPECT_EQ(tone_channel().twist, 8u);
  EXPECT_EQ(tone_channel().silence, 65535u);
  EXPECT_THAT(debug(), HasSubstr("DTMF_CONFIGURE_DETECTOR ts=37 twist=8 ratio=9 noise=10 silence=65535"));
}

// ---- tone generator ----

TEST_F(DspReceivers, DiallingFollowsTheLoopClock) {
  // The journal is cleared so its first entry is the start of this dial and the offsets below
  // count from it.
  board("dtmf journal clear");
  ASSERT_TRUE(probe->translateDTMF(DialString({{697, 1209}, {941, 1336}}, 100, 50)));
  // With no amplitudes given, both default to 16384. The output array holds two frequencies, then
  // two amplitudes.
  EXPECT_EQ(tone_channel().output, (std::array<uint16_t, 4>{697, 1209, 16384, 16384}));
  // At 99 ms the first tone still plays and at 100 it becomes silence, which keeps the frequencies
  // at 1000 with zero amplitude. The trace runs 0 tone, 100 silence, 150 second tone, 250 silence,
  // 300 off, matching the journal offsets.
  platform::advance_clock(99);
  multiplexer.pass();
  EXPECT_EQ(tone_channel().output[0], 697);
  platform::advance_clock(1);
  multiplexer.pass();
  EXPECT_EQ(tone_channel().output, (std::array<uint16_t, 4>{1000, 1000, 0, 0}));
  platform::advance_clock(50);
  multiplexer.pass();
  EXPECT_EQ(tone_channel().output, (std::array<uint16_t, 4>{941, 1336, 16384, 16384}));
  platform::advance_clock(100);
  multiplexer.pass();
  platform::advance_clock(50);
  multiplexer.pass();
  EXPECT_EQ(tone_channel().output, (std::array<uint16_t, 4>{0, 0, 0, 0}));
  // One completion is reported, after the final pause and not after each digit.
  EXPECT_EQ(probe->events, (std::vector<std::string>{"complete"}));
  EXPECT_FALSE(probe->dialling());

  const auto& journal = dtmf->journal();
  ASSERT_EQ(journal.size(), 5u);
  const uint64_t start = journal[0].at_ms;
  std::vector<uint64_t> offsets;
  for (const auto& d : journal) offsets.push_back(d.at_ms - start);
  EXPECT_EQ(offsets, (std::vector<uint64_t>{0, 100, 150, 250, 300}));
}

TEST_F(DspReceivers, ANewStringReplacesTheRestWithoutRestartingTheTiming) {
  // The first string asks for 697/1209 then 770/1336, with default durations and its own first
  // amplitude.
  auto params = DialString({{697, 1209}, {770, 1336}}, 0, 0);
  params.set_amp1(1000);
  ASSERT_TRUE(probe->translateDTMF(params));
  EXPECT_EQ(tone_channel().output, (std::array<uint16_t, 4>{697, 1209, 1000, 16384}));
  platform::advance_clock(30);
  multiplexer.pass();
  // After 30 ms, the new string drops the pending 770/1336, but the running tone keeps its slot:
  // 30 + 40 = 70 ms, then a 70 ms pause, then 852/1477 at the default amplitudes.
  ASSERT_TRUE(probe->translateDTMF(DialString({{852, 1477}}, 0, 0)));
  EXPECT_EQ(tone_channel().output[0], 697);  // the running tone goes on
  platform::advance_clock(40);               // 70 ms default tone
  multiplexer.pass();
  EXPECT_EQ(tone_channel().output[0], 1000);
  platform::advance_clock(70);  // 70 ms default pause
  multiplexer.pass();
  EXPECT_EQ(tone_channel().output, (std::array<uint16_t, 4>{852, 1477, 16384, 16384}));
}

TEST_F(DspReceivers, OutOfRangeDialValuesAreBoundedNotWrapped) {
  // -5 and 70000 fall outside 16 bits; the expected output clamps them to 0 and 65535, as it does
  // amplitude -3 and 1<<20.
  auto params = DialString({{-5, 70000}}, -1, -1);
  params.set_amp1(-3);
  params.set_amp2(1 << 20);
  ASSERT_TRUE(probe->translateDTMF(params));
  EXPECT_EQ(tone_channel().output, (std::array<uint16_t, 4>{0, 65535, 0, 65535}));
  // Negative durations end at once rather than after weeks: tone, silence, off.
  multiplexer.pass();
  multiplexer.pass();
  EXPECT_EQ(tone_channel().output, (std::array<uint16_t, 4>{0, 0, 0, 0}));
  // The silence step can end within the same pass, so it is checked in the journal: the entry
  // before the final all-off one.
  ASSERT_GE(dtmf->journal().size(), 2u);
  EXPECT_EQ(dtmf->journal()[dtmf->journal().size() - 2].tone, (std::array<uint16_t, 4>{1000, 1000, 0, 0}));
  EXPECT_EQ(probe->events, (std::vector<std::string>{"complete"}));
}

TEST_F(DspReceivers, AnEmptyStringStopsTheGeneratorAndCompletesAtOnce) {
  // The wait tone is started first, so the empty string must stop running output rather than an
  // idle generator.
  ASSERT_TRUE(probe->activateAudibleCall());
  ASSERT_TRUE(probe->translateDTMF(DialString({}, 0, 0)));
  EXPECT_EQ(tone_channel().output, (std::array<uint16_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(probe->events, (std::vector<std::string>{"complete"}));
}

TEST_F(DspReceivers, WaitToneIsOneSecondOnThreeOff) {
  ASSERT_TRUE(probe->activateAudibleCall());
  // The wait tone is 425 Hz with both amplitudes at 2048. At 1000 ms it becomes silence, it stays
  // silent at 3999, and it comes back at 4000.
  EXPECT_EQ(tone_channel().output, (std::array<uint16_t, 4>{425, 0, 2048, 2048}));
  platform::advance_clock(1000);
  multiplexer.pass();
  EXPECT_EQ(tone_channel().output, (std::array<uint16_t, 4>{1000, 1000, 0, 0}));
  platform::advance_clock(2999);
  multiplexer.pass();
  EXPECT_EQ(tone_channel().output[0], 1000);
  platform::advance_clock(1);
  multiplexer.pass();
  EXPECT_EQ(tone_channel().output[0], 425);
  ASSERT_TRUE(probe->cancelAudibleCall());
  EXPECT_EQ(tone_channel().output, (std::array<uint16_t, 4>{0, 0, 0, 0}));
  // After cancel no timer is left: 5 s later the output is still all zero.
  platform::advance_clock(5000);
  multiplexer.pass();
  EXPECT_EQ(tone_channel().output, (std::array<uint16_t, 4>{0, 0, 0, 0}));
}

TEST_F(DspReceivers, SelectiveCallingNeedsFourSignsAndSendsFour) {
  TERM::SelcalCommand command;
  command.get_signs() = "ABC";
  // Three signs are refused before any driver request, so no channel entry exists for timeslot 37.
  EXPECT_FALSE(probe->translateSelcal(command));
  EXPECT_THAT(errors(), HasSubstr("SELCAL_DIAL fail: timeslot=37 incorect signs:ABC"));
  EXPECT_EQ(dtmf->channels().count(kTs), 0u);
  command.get_signs() = "ABCDEF";
  // Six signs are accepted and only the first four reach the channel.
  EXPECT_TRUE(probe->translateSelcal(command));
  EXPECT_EQ(tone_channel().selcal, "ABCD");
}

// ---- processing block ----

TEST_F(DspReceivers, VadConfigurationFollowsTheInterfaceVersion) {
  LGCP::VADParams v1;
  v1.get_v1();
  // The default interface version takes only v2 parameters: the v1 request is refused and nothing
  // is written.
  EXPECT_FALSE(probe->configureVAD(v1));
  EXPECT_THAT(errors(), HasSubstr("DSPROC_CONFIGURE VAD: params not specified for v2:  timeslot=37"));
  EXPECT_EQ(dsp->channels().count(kTs), 0u);

  LGCP::VADParams v2;
  v2.get_v2().get_voice_th_msec() = 300;
  v2.get_v2().get_silence_th_msec() = 200;
  v2.get_v2().get_e_th_dB() = -40;
  EXPECT_TRUE(probe->configureVAD(v2));
  // 300 ms becomes 0x01 0x2C, 200 ms becomes 0x00 0xC8, and -40 dB becomes the byte 0xD8 (two's
  // complement); the rest of the 12 bytes stay zero.
  EXPECT_EQ(dsp_channel().vad, (std::array<uint8_t, 12>{0x01, 0x2C, 0x00, 0xC8, 0xD8}));

  // After the board reports version 1, the same v1 request is accepted and written as a fixed
  // block.
  board("dsp version 1");
  EXPECT_TRUE(probe->configureVAD(v1));
  EXPECT_EQ(dsp_channel().vad, (std::array<uint8_t, 12>{0, 0, 0, 3, 0, 0, 0, 127}));
  EXPECT_THAT(debug(), HasSubstr("DSPROC_CONFIGURE VAD ts=37"));
}

TEST_F(DspReceivers, ProcessingEventsNeedTheFeatureOnAndItsCurrentId) {
  // This is a global switch that outlives the test, so it is reset at the end.
  traces.events = true;
  board("dsp event 37 vad 1 1 0");  // VAD state unknown
  board("dsp event 37 bss 0.5");    // BSS off
  board("dsp event 37 tone 2100 1");
  board("dsp event 37 flags 0x80000000 0x80000000");
  board("dsp event 55 sd 1");
  Pump();
  // Before any enable, VAD and BSS events are dropped as "dsproc disabled". Tone-filter and flags
  // events reach the probe without any enable, and timeslot 55 is reported as unknown.
  EXPECT_EQ(probe->events, (std::vector<std::string>{"tone 2100,1", "flags 2147483648,2147483648"}));
  EXPECT_THAT(debug(), HasSubstr("ignore spurious dsproc vad event (dsproc disabled):  timeslot=37 id=0 type=1"));
  EXPECT_THAT(debug(), HasSubstr("ignore spurious dsproc bss event (dsproc disabled):  timeslot=37 id=0 type=16"));
  EXPECT_THAT(errors(), HasSubstr("receive dsproc event from unknown timeslot 55"));
  EXPECT_THAT(debug(), HasSubstr("dsproc flags event:  flags=80000000, mask=80000000"));
  probe->events.clear();

  ASSERT_TRUE(probe->enableVAD(true));
  ASSERT_TRUE(probe->enableVAD(true));
  EXPECT_EQ(Count(errors(), "DSPROC_ENABLE VAD done:"), 1u);
  // The id is taken before the disable so a record with it can be replayed as stale.
  const uint32_t old_id = probe->vad().id;
  ASSERT_TRUE(probe->disableVAD());
  ASSERT_TRUE(probe->enableVAD(true));
  ASSERT_TRUE(probe->enableSD(true));
  ASSERT_TRUE(probe->enableBSS(true));
  // Each enabled feature sets its own bit in one mask on the channel.
  EXPECT_EQ(dsp_channel().features, Dsp::Feature::vad | Dsp::Feature::sd | Dsp::Feature::bss);
  board("dsp event 37 vad 2 1 0 id=" + std::to_string(old_id));
  board("dsp event 37 vad 3 1 0");
  board("dsp event 37 sd 0");
  board("dsp event 37 bss 0.25 id=12345");
  Pump();
  // The record with the old id is logged with both ids and dropped. The other VAD, SD and BSS
  // records reach the probe in the order sent.
  EXPECT_EQ(probe->events, (std::vector<std::string>{"vad 1,0", "sd 0", "bss 0.250000"}));
  EXPECT_THAT(debug(), HasSubstr("ignore spurious dsproc vad event:  timeslot=37 id=" + std::to_string(old_id) +
                                 " type=1 rid=" + std::to_string(probe->vad().id)));
  traces.events = false;
}

TEST_F(DspReceivers, UntracedDropsAreSilent) {
  // With event traces off, neither the dropped VAD event nor the unknown timeslot leaves any line
  // mentioning dsproc in either stream.
  traces.events = false;
  board("dsp event 37 vad 1 1 0");
  board("dsp event 55 sd 1");
  Pump();
  EXPECT_TRUE(probe->events.empty());
  EXPECT_THAT(debug() + errors(), Not(HasSubstr("dsproc")));
}

TEST_F(DspReceivers, MuteAndCleanUp) {
  // The mute arguments set only the receive mute bit. A repeated enable sends no second request,
  // and disable clears the mask to 0.
  ASSERT_TRUE(probe->enableMute(true, false));
  ASSERT_TRUE(probe->enableMute(true, false));
  EXPECT_EQ(Count(errors(), "DSPROC_ENABLE MUTE done:"), 1u);
  EXPECT_EQ(dsp_channel().features, Dsp::Feature::mute_rx);
  ASSERT_TRUE(probe->disableMute());
  EXPECT_EQ(dsp_channel().features, 0u);

  ASSERT_TRUE(probe->enableNG(true));
  ASSERT_TRUE(probe->enableSelcalSh(true));
  ASSERT_TRUE(probe->enableSD(true));
  ASSERT_TRUE(probe->configureDelays(10, 20, 30));
  ASSERT_TRUE(probe->configureRxGain(-6));
  ASSERT_TRUE(probe->configureToneFilter(2100, true, 500, -30));
  EXPECT_EQ(dsp_channel().delays, (std::array<uint32_t, 3>{10, 20, 30}));
  EXPECT_EQ(dsp_channel().gain, -6);
  EXPECT_THAT(debug(), HasSubstr("DSPROC_CONFIGURE TONE FILTER ts=37 freq=2100, en=1, dur_th_msec=500, det_lvl_dB=-30"));

  // The call must be qualified because both bases declare CleanBeforeDestroy.
  probe->DSProcReceiver::CleanBeforeDestroy();
  // SD is not reset; the others are.
  EXPECT_EQ(dsp_channel().features, Dsp::Feature::sd);
  EXPECT_EQ(dsp_channel().delays, (std::array<uint32_t, 3>{0, 0, 0}));
  EXPECT_EQ(dsp_channel().gain, 0);
  EXPECT_THAT(debug(), HasSubstr("DISABLE ALL TONE done:  ts=37"));
}

TEST_F(DspReceivers, ToneCleanUpSwitchesOffWhatIsOn) {
  // Detector, IVA and rejection are all turned on so the clean-up has each of them to switch off.
  ASSERT_TRUE(probe->enableDTMF(true));
  ASSERT_TRUE(probe->enableIVA(false));  // clears the shared flag; the detector stays on
  ASSERT_TRUE(probe->enableIVA(true));
  ASSERT_TRUE(probe->enableDTMFReject(true));
  // Tone clean-up clears all three flags on the channel, with no disable call beforehand.
  probe->TonecReceiver::CleanBeforeDestroy();
  EXPECT_FALSE(tone_channel().detector);
  EXPECT_FALSE(tone_channel().iva);
  EXPECT_FALSE(tone_channel().rejection);
}

TEST_F(DspReceivers, ProcessingRefusalsAndAClosedDevice) {
  board("dsp refuse enable");
  // A refused BSS enable leaves its state at 0 and logs the id it tried.
  EXPECT_FALSE(probe->enableBSS(true));
  EXPECT_EQ(probe->bss().state, 0);
  EXPECT_THAT(errors(), HasSubstr("DSPROC_ENABLE BSS fail: timeslot=37 id="));
  board("dsp absent on");
  // With the device absent, each call tries to reopen, fails, and logs its own "interface not
  // opened" line, and all three return false.
  Hardware::DSProcReceiverService::instance().Close();
  EXPECT_FALSE(probe->configureSD());
  EXPECT_FALSE(probe->configureRxGain(3));
  EXPECT_FALSE(probe->disableToneAll());
  EXPECT_THAT(errors(), HasSubstr("open dsproc fail, VAD proceeding disabled: "));
  EXPECT_THAT(errors(), HasSubstr("configure SD fail: (interface not opened) timeslot=37"));
  EXPECT_THAT(errors(), HasSubstr("Configure Rx gain fail: (interface not opened) timeslot=37"));
  EXPECT_THAT(errors(), HasSubstr("Disable All Tone fail: (interface not opened) timeslot=37"));
}

}  // namespace dsp_receivers_test
