// The ED-137 gateway control against the simulated board's header-extension
// engine: controller states as R2S records (sent only when changed while the
// engine keeps the link alive), peer records as reports (duplicates held back
// for a timer interval, none for radios that cannot transmit, bad records
// skipped), the keep-alive record and the watch on the peers' keep-alives on
// the loop's clock.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "core/loop/multiplexer.h"
#include "core/loop/mux_clock.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/device_io.h"
#include "platform/sim/board/board.h"
#include "platform/sim/media/rtp.h"
#include "platform/sim/media/rtp_ext.h"
#include "radio/control/ed137_radio_control.h"
#include "radio/control/ed137_translate.h"
#include "radio/slots/rtp_radio_factories.h"
#include "tests/core/loop_fixture.h"
#include "tests/platform/sandbox.h"

using ::testing::HasSubstr;
using platform::sim::RtpExtModel;
using platform::sim::RtpModel;
using platform::sim::SimBoard;
using RTPSignalling::ED137RadioGWControl;
using RTPSignalling::ED137RadioParams;
namespace be = platform::be;

namespace ed137_control_test {

constexpr unsigned long kId = 4;

class Reports : public RTPSignalling::IRadioControlNotify {
 public:
  void RadioControlNotify(const TERM::RtpRadioRequest& request) override { requests.push_back(request); }
  void RadioControlNotify(int code) override { aborts.push_back(code); }
  std::vector<TERM::RtpRadioRequest> requests;
  std::vector<int> aborts;
};

TERM::ED137RadioHeader Header(int ptt, int squ, int ptt_id) {
  TERM::ED137RadioHeader h;
  h.get_ptt().setValue(ptt);
  h.get_squ().setValue(squ);
  h.get_ptt_id() = ptt_id;
  h.get_ptt_mute() = false;
  h.get_ptt_summation() = false;
  h.get_sct() = false;
  return h;
}

TERM::RadioStatus Status(int ptt, int squ, int ptt_id, int method = -1, int quality = 0) {
  TERM::RadioStatus s;
  s.get_ed_137().get_header() = Header(ptt, squ, ptt_id);
  if (method >= 0) {
    TERM::ED137RadioExtensionSQI sqi;
    sqi.get_bss_method().setValue(method);
    sqi.get_bss_quality() = quality;
    s.get_ed_137().set_sqi(sqi);
  }
  return s;
}

TERM::RadioModifier TxModifier(const std::string& addr, unsigned ssrc, int ptt, int ptt_id) {
  TERM::RadioModifier m;
  m.get_ed_137().get_addr().get_session_addr() = addr;
  m.get_ed_137().get_addr().get_session_ssrc() = ssrc;
  m.get_ed_137().get_params().get_tx().get_header() = Header(ptt, 0, ptt_id);
  return m;
}

class ED137Control : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.ready());
    platform::use_simulated_board();
    ext_ = SimBoard::instance().model_as<RtpExtModel>("rtpext");
    ASSERT_NE(ext_, nullptr);
    ext_->reset();
    SimBoard::instance().model_as<RtpModel>("rtp")->reset();
    rtp_ = io().open("/dev/rtp", O_RDWR | O_NONBLOCK);
    ASSERT_GE(rtp_, 0);
    uint8_t begin[68] = {};
    be::put32(begin, 0x7F000001);
    be::put16(begin + 4, 4000);
    be::put16(begin + 12, 4002);
    be::put32(begin + 40, uint32_t(-1));
    ASSERT_EQ(io().ioctl(rtp_, RtpModel::kBegin, begin), 0);
    uint8_t add[16];
    be::put32(add, uint32_t(-1));
    ASSERT_EQ(io().ioctl(rtp_, RtpModel::kAddChannel, add), 0);
    keep_alive_.Watch();
    keep_alive_.MakeReadable();
  }
  void TearDown() override {
    control.reset();
    io().close(rtp_);
  }
  platform::DeviceIo& io() { return platform::devices(); }
  std::string cmd(const std::string& line) { return SimBoard::instance().command(line); }

  // As the gateway slot makes it: keep-alive words for 20 ms packets.
  void start(const ED137RadioParams& params = {}, uint32_t ka_packets = 10) {
    rtp_ext_attach_session_params attach;
    attach.fd_rtp = rtp_;
    attach.pid_rtp = -1;
    rtp_ext_init_params init;
    init.etype = RtpExt::kProfileED137;
    init.ka_enable = 1;
    init.ka_payload_type = 123;
    init.ka_packets = ka_packets;
    init.ka_sigtime = 1;
    control = std::make_unique<ED137RadioGWControl>(kId, attach, init);
    control->SetParams(params);
    control->SetNotify(&reports);
    control->SetTimerInterval(params.keepalive_period * params.keepalive_multiplier / 2);
    cmd("rtpext clear");
  }
  // Records from a sender, then one loop pass to read them.
  void arrive(const std::vector<std::string>& hex_records, const std::string& addr = "10.0.0.9", unsigned ssrc = 9) {
    for (const auto& hex : hex_records)
      ASSERT_EQ(cmd("rtpext inject " + std::to_string(ssrc) + " " + addr + " " + hex), "ok readers=1");
    multiplexer.pass();
  }
  void run_timer(unsigned ms) {
    platform::advance_clock(ms);
    multiplexer.pass();
  }
  // The records written, without the session's file serial.
  std::string written() {
    std::string text = cmd("rtpext show");
    for (size_t at = text.find("| "); at != std::string::npos; at = text.find("| ", at + 2))
      text.erase(at + 2, text.find(": ", at) + 2 - (at + 2));
    return text;
  }

  test::Sandbox sandbox_{"var/log"};
  HeldClock held_;
  TestPipe keep_alive_{"keep-alive"};
  RtpExtModel* ext_ = nullptr;
  int rtp_ = -1;
  Reports reports;
  std::unique_ptr<ED137RadioGWControl> control;
};

TEST_F(ED137Control, OpensItsSessionWithTheKeepAliveWords) {
  start();
  ASSERT_TRUE(control->started());
  EXPECT_THAT(cmd("rtpext sessions"), HasSubstr(":profile=0167,rtp="));
  EXPECT_THAT(cmd("rtpext sessions"), HasSubstr("ka=1/123/10/1"));
  EXPECT_EQ(control->radioState().kind, 0u);
  EXPECT_FALSE(control->GetSQU());
}

TEST_F(ED137Control, ControllerStatesGoOutAsReceiveDirectionRecords) {
  start();
  // PTT type 1, SQU on, PTT-id 5; SQI quality 20 by method 1.
  ASSERT_TRUE(control->SendASNToChan(Status(1, 1, 5, 1, 20)));
  EXPECT_EQ(written(), "ok records=1 | r2s ptt_type=1 bit12=1 ptt_id=5 pm=0 ptts=0 sct=0 x=1 rest=11A1");
  EXPECT_TRUE(control->GetSQU());
  EXPECT_EQ(control->radioState().kind, RTPSignalling::kED137RxHeader | RTPSignalling::kED137RxSqi);
  // The radio is held by PTT: the filter names the state's session (none yet).
  EXPECT_TRUE(control->filterActive());

  // Unchanged while the engine sends keep-alives: not sent again.
  ASSERT_TRUE(control->SendASNToChan(Status(1, 1, 5, 1, 20)));
  EXPECT_THAT(written(), HasSubstr("records=1"));
  // Changed: sent; PTT off resets the filter.
  ASSERT_TRUE(control->SendASNToChan(Status(0, 0, 5)));
  EXPECT_THAT(written(), HasSubstr("records=2"));
  EXPECT_THAT(written(), HasSubstr("| r2s ptt_type=0 bit12=0 ptt_id=5 pm=0 ptts=0 sct=0 x=0 rest=0000"));
  EXPECT_FALSE(control->filterActive());

  // The other family's values are not this control's.
  TERM::RadioStatus orva;
  orva.get_orva();
  EXPECT_FALSE(control->SendASNToChan(orva));
  TERM::RadioModifier orva_modifier;
  orva_modifier.get_orva();
  EXPECT_FALSE(control->SendASNToChan(orva_modifier));
}

TEST_F(ED137Control, WithoutEngineKeepAlivesEveryStateIsSent) {
  // A keep-alive period of 20 ms at 40 ms packets: no keep-alive packets.
  start({}, 0);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(control->SendASNToChan(Status(0, 0, 1)));
  EXPECT_THAT(written(), HasSubstr("records=3"));
}

TEST_F(ED137Control, ModifierSetsTheSessionAndFilter) {
  start();
  ASSERT_TRUE(control->SendASNToChan(TxModifier("10.0.0.7", 70, 1, 3)));
  EXPECT_EQ(written(), "ok records=1 | r2s ptt_type=1 bit12=0 ptt_id=3 pm=0 ptts=0 sct=0 x=0 rest=0000");
  EXPECT_EQ(control->radioState().session_addr, inet_addr("10.0.0.7"));
  EXPECT_EQ(control->radioState().session_ssrc, 70u);
  EXPECT_THAT(cmd("rtpext sessions"), HasSubstr("filter=10.0.0.7,"));
}

TEST_F(ED137Control, PeerRecordsAreReportedOncePerInterval) {
  start();
  // Transmit direction: PTT type 1, PTT-id 5, no features.
  arrive({"2140", "2140", "2140"});
  ASSERT_EQ(reports.requests.size(), 1u);
  const TERM::RtpRadioRequest& r = reports.requests[0];
  ASSERT_TRUE(r.get_status().is_ed_137());
  EXPECT_TRUE(r.get_status().get_ed_137().has_sqi());
  EXPECT_FALSE(r.get_status().get_ed_137().has_radio_response());
  ASSERT_TRUE(r.has_request());
  const TERM::ED137RadioModifier& m = r.get_request().get_ed_137();
  EXPECT_EQ(std::string(m.get_addr().get_session_addr()), "10.0.0.9");
  EXPECT_EQ(m.get_addr().get_session_ssrc().getValue(), 9u);
  ASSERT_TRUE(m.get_params().is_tx());
  EXPECT_EQ(m.get_params().get_tx().get_header().get_ptt().asInt(), 1);
  EXPECT_EQ(m.get_params().get_tx().get_header().get_ptt_id().getValue(), 5);
  EXPECT_EQ(control->channelState().ptt_type, 1u);

  // The same record 300 ms later: held back; 1000 ms after the report: again.
  platform::advance_clock(300);
  arrive({"2140"});
  EXPECT_EQ(reports.requests.size(), 1u);
  platform::advance_clock(700);
  arrive({"2140"});
  EXPECT_EQ(reports.requests.size(), 2u);
  // A change is reported at once; a second sender in the burst too.
  arrive({"0140"});
  EXPECT_EQ(reports.requests.size(), 3u);
  ASSERT_EQ(cmd("rtpext inject 9 10.0.0.9 2140"), "ok readers=1");
  ASSERT_EQ(cmd("rtpext inject 8 10.0.0.8 2140"), "ok readers=1");
  multiplexer.pass();
  EXPECT_EQ(reports.requests.size(), 5u);
}

TEST_F(ED137Control, RadiosThatCannotTransmitReportNothing) {
  struct Case {
    uint32_t type, mode;
    bool reported;
  };
  for (Case c : {Case{2, 2, true}, Case{3, 0, true}, Case{4, 2, true}, Case{2, 1, false}, Case{1, 2, false},
                 Case{0, 2, false}}) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.mode));
    reports.requests.clear();
    ED137RadioParams params;
    params.radio_type = c.type;
    params.txrx_mode = c.mode;
    start(params);
    arrive({"2140"});
    EXPECT_EQ(reports.requests.size(), c.reported ? 1u : 0u);
    control.reset();
  }
}

TEST_F(ED137Control, BadRecordsAreSkipped) {
  start();
  // Unknown descriptors are stepped over by their length; a feature running
  // past the record makes it unusable; a lone octet is too short.
  arrive({"2141F2AABB", "21414305", "21", "2141"});
  ASSERT_EQ(reports.requests.size(), 1u);
  EXPECT_EQ(reports.requests[0].get_request().get_ed_137().get_params().get_tx().get_header().get_ptt_id().getValue(),
            5);
  EXPECT_EQ(control->channelState().ptt_type, 1u);
}

TEST_F(ED137Control, KeepAliveRecordAndPeerWatchRunOnTheLoopsClock) {
  ED137RadioParams params;
  params.keepalive_period = 100;
  params.keepalive_multiplier = 3;  // a time-out of 300 ms, runs every 150 ms
  start(params);
  ASSERT_EQ(control->timerInterval(), 150u);
  ASSERT_TRUE(control->SendASNToChan(Status(1, 1, 2)));
  cmd("rtpext clear");
  control->SetTimerEnable(true);

  run_timer(150);
  // The state went out at start; 150 ms later it goes again as the keep-alive.
  EXPECT_EQ(written(), "ok records=1 | r2s ptt_type=1 bit12=1 ptt_id=2 pm=0 ptts=0 sct=0 x=0 rest=0000");
  EXPECT_TRUE(reports.aborts.empty());
  run_timer(150);
  EXPECT_EQ(reports.aborts, std::vector<int>{151});
  run_timer(150);
  EXPECT_EQ(reports.aborts, (std::vector<int>{151, 151}));

  // The peer is back: no more aborts until it is silent for the time-out again.
  arrive({"0000"});
  run_timer(150);
  EXPECT_EQ(reports.aborts.size(), 2u);
  run_timer(150);
  EXPECT_EQ(reports.aborts.size(), 3u);
}

TEST_F(ED137Control, TransmitDirectionRadioStateSendsNoKeepAlive) {
  start();
  ASSERT_TRUE(control->SendASNToChan(TxModifier("10.0.0.7", 70, 1, 3)));
  cmd("rtpext clear");
  EXPECT_EQ(control->ProcessRadioStatus(Mux::milliseconds() + 1000, 1000), 1000u);
  EXPECT_THAT(written(), HasSubstr("records=0"));
}

TEST_F(ED137Control, NextRunFollowsTheLastSend) {
  start();
  ASSERT_TRUE(control->SendASNToChan(Status(0, 0, 1)));
  platform::advance_clock(300);
  // A state went out 300 ms ago: the keep-alive is due 700 ms on (plus slack).
  EXPECT_EQ(control->ProcessRadioStatus(Mux::milliseconds(), 1000), 1000u - 300u + 10u);
}

}  // namespace ed137_control_test

namespace ed137_control_test {

TEST(ED137Params, ResponseGivesWhatItCarriesAndAlwaysTypeAndMode) {
  ED137RadioParams p;
  TERM::ED137RadioResponse r;
  r.get_type().setValue(TERM::ED137RadioType::radio_rxonly);
  r.get_txrxmode().setValue(TERM::ED137RadioTxRxMode::rx);
  r.get_ptt_id() = 1;
  p.Init(r);
  EXPECT_EQ(p.radio_type, 1u);
  EXPECT_EQ(p.txrx_mode, 1u);
  EXPECT_EQ(p.keepalive_period, 200u);
  EXPECT_EQ(p.keepalive_multiplier, 10u);
  EXPECT_EQ(p.sigtime, 1u);
  EXPECT_FALSE(p.transmission_depends_on_squ);

  TERM::ED137RadioResponse::r2s_keepalive_period::value_type period;
  period = 100;
  r.set_r2s_keepalive_period(period);
  TERM::ED137RadioResponse::r2s_keepalive_multiplier::value_type multiplier;
  multiplier = 3;
  r.set_r2s_keepalive_multiplier(multiplier);
  TERM::ED137RadioResponse::sigtime::value_type sigtime;
  sigtime = 4;
  r.set_sigtime(sigtime);
  r.set_transmission_depend_on_squ(ASN1::BOOLEAN(true));
  p.Init(r);
  EXPECT_EQ(p.keepalive_period, 100u);
  EXPECT_EQ(p.keepalive_multiplier, 3u);
  EXPECT_EQ(p.sigtime, 4u);
  EXPECT_TRUE(p.transmission_depends_on_squ);
}

TEST(ED137InitRecord, KeepAliveWordsFollowPeriodPacketFactorAndSigtime) {
  struct Case {
    uint32_t period, sigtime;
    uint16_t factor;
    uint32_t packets, ka_sigtime;
  };
  for (Case c : {Case{200, 1, 2, 10, 1}, Case{200, 1, 0, 10, 1}, Case{100, 1, 2, 5, 1}, Case{20, 1, 4, 0, 1},
                 Case{20, 1, 2, 1, 1}, Case{1000, 1, 2, 50, 1}, Case{200, 3, 2, 30, 3}, Case{200, 0, 2, 10, 1},
                 Case{200, 1, 65535, 0, 1}}) {
    SCOPED_TRACE(std::to_string(c.period) + "/" + std::to_string(c.sigtime) + "/" + std::to_string(c.factor));
    ED137RadioParams p;
    p.keepalive_period = c.period;
    p.sigtime = c.sigtime;
    const rtp_ext_init_params init = RtpED137Factory::InitRecord(p, c.factor);
    EXPECT_EQ(init.etype, 0x0167);
    EXPECT_EQ(init.ka_enable, 1u);
    EXPECT_EQ(init.ka_payload_type, 123u);
    EXPECT_EQ(init.ka_packets, c.packets);
    EXPECT_EQ(init.ka_sigtime, c.ka_sigtime);
  }
}

}  // namespace ed137_control_test
