// The ORVA gateway control against the simulated board's header-extension
// engine: its session and failure messages, records from the channel as
// reports (bursts, access by push-to-talk priority, bad records), controller
// states as records, the receive filter and the periodic records on the
// loop's clock.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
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
#include "radio/control/orva_radio_control.h"
#include "radio/formats/sig_proto.h"
#include "tests/core/loop_fixture.h"
#include "tests/platform/sandbox.h"

using ::testing::HasSubstr;
using ::testing::Not;
using platform::sim::RtpExtModel;
using platform::sim::RtpModel;
using platform::sim::SimBoard;
using RTPSignalling::OrvaRadioGWControl;
namespace be = platform::be;

namespace orva_control_test {

// Identifier handed to every control. It appears as the "rtp_ext[3] " prefix of the logged failure
// messages that the tests match.
constexpr unsigned long kId = 3;

// Collects every notification the control makes. Requests are peer records translated into
// controller requests, and aborts are numeric codes. Tests count and inspect both after each loop
// pass.
class Reports : public RTPSignalling::IRadioControlNotify {
 public:
  void RadioControlNotify(const TERM::RtpRadioRequest& request) override { requests.push_back(request); }
  void RadioControlNotify(int code) override { aborts.push_back(code); }
  std::vector<TERM::RtpRadioRequest> requests;
  std::vector<int> aborts;
};

// Renders bytes as two uppercase hex digits each, the form the board's "rtpext inject" command
// takes; for example {0x02, 0x34} becomes "0234".
std::string hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02X", b);
    out += two;
  }
  return out;
}

// Packs into a 1024-byte scratch buffer, then shrinks the vector to the length sig_proto_pack
// returns, so only the packed record is injected.
std::vector<uint8_t> pack(const sig_proto& p) {
  std::vector<uint8_t> out(1024);
  out.resize(size_t(sig_proto_pack(&p, out.data(), out.size())));
  return out;
}

// Builds a record with only priority and push-to-talk set through sig_proto_set_base; the other
// base arguments are -1. The PTT test shows that a later -1 leaves an already set field alone:
// priority 4 survives a second call that passes -1 there.
sig_proto record(uint32_t type, long priority, long ptt) {
  sig_proto p;
  sig_proto_init(&p);
  p.type = type;
  sig_proto_set_base(&p, priority, -1, ptt, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  return p;
}

// Flags with just priority and push-to-talk set, as the controller's modifiers carry them.
TERM::RadioFlags flags(int prio, bool ptt) {
  TERM::RadioFlags f;
  f.set_prio(prio);
  f.set_ptt(ptt);
  return f;
}

// A modifier of the ORVA family from the controller.
TERM::RadioModifier modifier(const std::string& addr, unsigned ssrc) {
  // Every modifier names a session by address and ssrc. The tests vary only the parameters filled
  // in afterwards.
  TERM::RadioModifier m;
  m.get_orva().get_addr().get_session_addr() = addr;
  m.get_orva().get_addr().get_session_ssrc() = ssrc;
  return m;
}

// A WM_TRANS modifier whose ip is also the session address, with ssrc 77 in both places. With ptt
// true the control holds the radio for that address and sets the receive filter to it; with ptt
// false it releases both.
TERM::RadioModifier take(const std::string& ip, int prio, bool ptt) {
  TERM::RadioModifier m = modifier(ip, 77);
  auto& t = m.get_orva().get_params().get_wm_trans();
  t.get_flags() = flags(prio, ptt);
  t.get_ip() = ip;
  t.get_ssrc() = 77;
  return m;
}

// Each test gets a fresh simulated board with an RTP session and one channel already open on rtp_,
// which the control's header-extension session attaches to.
class OrvaControl : public ::testing::Test {
 protected:
  // Both board models are reset first, so sessions, refusals and written records from an earlier
  // test cannot leak into this one.
  void SetUp() override {
    ASSERT_TRUE(sandbox_.ready());
    platform::use_simulated_board();
    ext_ = SimBoard::instance().model_as<RtpExtModel>("rtpext");
    ASSERT_NE(ext_, nullptr);
    ext_->reset();
    SimBoard::instance().model_as<RtpModel>("rtp")->reset();
    rtp_ = io().open("/dev/rtp", O_RDWR | O_NONBLOCK);
    ASSERT_GE(rtp_, 0);
    // The begin block is filled with big-endian fields at offsets 0, 4, 12 and 40. The ioctl must
    // succeed before any control can attach to rtp_.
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
  // The control is destroyed before rtp_ is closed, so its session is stopped while the RTP
  // descriptor it attached to still exists.
  void TearDown() override {
    control.reset();
    io().close(rtp_);
  }
  platform::DeviceIo& io() { return platform::devices(); }
  // Sends one text command to the simulated board and returns its reply, for example "ok count=0"
  // or "ok readers=1".
  std::string cmd(const std::string& line) { return SimBoard::instance().command(line); }

  // Builds the control with the ORVA profile, attached to this process's RTP session on rtp_. The
  // notifier is set right after construction. The board's written records are then cleared, so
  // "rtpext show" lists only what the test itself causes.
  void start() {
    rtp_ext_attach_session_params attach;
    attach.fd_rtp = rtp_;
    attach.pid_rtp = ::getpid();
    rtp_ext_init_params init;
    init.etype = RtpExt::kProfileOrva;
    control = std::make_unique<OrvaRadioGWControl>(kId, attach, init);
    control->SetNotify(&reports);
    cmd("rtpext clear");
  }
  // Records arriving from a sender, then one loop pass to read them.
  void arrive(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& records, unsigned ssrc = 1) {
    // All records of one call share the injected ssrc. Records are told apart only by sender
    // address and payload.
    for (const auto& [addr, bytes] : records)
      ASSERT_EQ(cmd("rtpext inject " + std::to_string(ssrc) + " " + addr + " " + hex(bytes)), "ok readers=1");
    multiplexer.pass();
  }
  // One record, packed, from one sender.
  void arrive(const std::string& addr, const sig_proto& p, unsigned ssrc = 1) { arrive({{addr, pack(p)}}, ssrc); }
  // Reply form: "ok records=N", then one "| …: TYPE fields…" part for each record the control
  // wrote since the last clear.
  std::string written() { return cmd("rtpext show"); }

  test::Sandbox sandbox_{"var/log"};
  // Time in these tests moves only through platform::advance_clock, which the timer and stamp
  // tests depend on.
  HeldClock held_;
  TestPipe keep_alive_{"keep-alive"};
  RtpExtModel* ext_ = nullptr;
  int rtp_ = -1;
  Reports reports;
  std::unique_ptr<OrvaRadioGWControl> control;
};

// A fresh control opens its session with the ORVA profile and no receive filter. It starts with a
// radio-state priority of 15, an unknown squelch of -1, and its status timer disabled at a 1000 ms
// interval.
TEST_F(OrvaControl, OpensItsSessionWithTheOrvaProfileOnTheSlotsRtpSession) {
  start();
  ASSERT_TRUE(control->started());
  EXPECT_THAT(cmd("rtpext sessions"), HasSubstr(":profile=1337,rtp="));
  EXPECT_THAT(cmd("rtpext sessions"), HasSubstr("filter=off,ka=0/0/0/0"));
  EXPECT_EQ(control->radioState().priority, 15);
  EXPECT_EQ(control->radioState().squelch, -1);
  EXPECT_FALSE(control->timerEnabled());
  EXPECT_EQ(control->timerInterval(), 1000u);

  // Stopping detaches and closes the session.
  EXPECT_TRUE(control->RtpExtStop());
  EXPECT_EQ(cmd("rtpext sessions"), "ok count=0");
}

// Each case makes one step of session set-up fail on the board: create, init or attach. The
// control must log the matching message and end up not started, with no session left behind.
TEST_F(OrvaControl, FailedStartsAreLoggedAndLeaveNoSession) {
  struct Case {
    const char* setup;
    const char* message;
  };
  for (Case c : {Case{"rtpext absent on", "create rtp_ext session fail !!!"},
                 Case{"rtpext refuse init", "init rtp_ext session fail !!!"},
                 Case{"rtpext refuse attach", "attach rtp_ext session fail !!!"}}) {
    SCOPED_TRACE(c.setup);
    // Resets the board model so the previous case's refusal does not also apply here.
    ext_->reset();
    ASSERT_EQ(cmd(c.setup), "ok");
    StreamCapture err(std::cerr);
    start();
    EXPECT_FALSE(control->started());
    // The whole captured text must be one line: the "rtp_ext[3] " prefix, anything up to a colon,
    // the message and a newline.
    EXPECT_THAT(err.text(), testing::MatchesRegex("rtp_ext\\[3\\] [^\n]*:" + std::string(c.message) + "\n"));
    EXPECT_EQ(cmd("rtpext sessions"), "ok count=0");
    // Without a session nothing is sent and nothing breaks.
    EXPECT_EQ(control->SendProtoToChan(record(WM_FLAG, 1, 0)), -1);
    control->UpdateAccess(true, inet_addr("10.0.0.1"));
    // The access state still changes even though no session exists to carry the filter.
    EXPECT_TRUE(control->filterActive());
    // Destroyed here so the next case's start() builds a new control against the freshly reset
    // board.
    control.reset();
  }
}

// The keep-alive pipe's descriptor is passed where the RTP device is expected, so attaching fails
// inside the constructor and is logged.
TEST_F(OrvaControl, AttachNamingNoRtpSessionFails) {
  rtp_ext_attach_session_params attach;
  attach.fd_rtp = keep_alive_.event.fd().get();  // a pipe, not the RTP engine
  attach.pid_rtp = ::getpid();
  rtp_ext_init_params init;
  init.etype = RtpExt::kProfileOrva;
  StreamCapture err(std::cerr);
  OrvaRadioGWControl c(kId, attach, init);
  EXPECT_FALSE(c.started());
  EXPECT_THAT(err.text(), HasSubstr(":attach rtp_ext session fail !!!"));
}

// A refused detach is logged, yet RtpExtStop still reports true and the session count still drops
// to zero.
TEST_F(OrvaControl, DetachFailureIsLogged) {
  start();
  ASSERT_EQ(cmd("rtpext refuse detach"), "ok");
  StreamCapture err(std::cerr);
  EXPECT_TRUE(control->RtpExtStop());
  EXPECT_THAT(err.text(), HasSubstr("rtp_ext[3] "));
  EXPECT_THAT(err.text(), HasSubstr(":detach rtp_ext session fail !!!\n"));
  EXPECT_EQ(cmd("rtpext sessions"), "ok count=0");
}

// The second constructor joins an RTP session given by fd and pid through the RTP engine itself.
// The control then reports the foreign-session kind.
TEST_F(OrvaControl, ForeignSessionJoinsThroughTheRtpEngine) {
  rtp_attach_session_params attach;
  attach.fd_rtp = 12;
  attach.pid_rtp = 4321;
  {
    // Each control gets a duplicate of rtp_, so the fixture's own descriptor is not the one handed
    // over.
    OrvaRadioGWControl c(kId, Fd(::dup(rtp_)), attach);
    EXPECT_EQ(c.kind(), RTPSignalling::RadioControlForeignSession);
    EXPECT_TRUE(c.started());
  }
  // The first control has been destroyed by the end of the block above. Only then is the RTP model
  // told to refuse attaching, so the next construction logs the failure.
  ASSERT_EQ(cmd("rtp refuse attach"), "ok");
  StreamCapture err(std::cerr);
  OrvaRadioGWControl c(kId, Fd(::dup(rtp_)), attach);
  EXPECT_THAT(err.text(), HasSubstr(":attach rtp session fail !!!\n"));
}

// A peer's push-to-talk record becomes one request. It carries the sender's address and ssrc, and
// its flags come from the record's base fields.
TEST_F(OrvaControl, PeerPttBecomesTheTranslatedRequest) {
  start();
  sig_proto p = record(GW_FLAG_PTT, 4, 1);
  // Only four base fields change here, the rest stay -1. The request below is expected to show
  // them as sql and bss set, selcall 2 and li 300, with priority 4 kept from the first call.
  sig_proto_set_base(&p, -1, -1, -1, -1, 1, 1, -1, -1, -1, -1, 2, 300);
  // A full 32-bit ssrc checks that the session ssrc comes through unchanged.
  arrive("10.0.0.9", p, 0xABCDEF01);
  ASSERT_EQ(reports.requests.size(), 1u);
  const TERM::RtpRadioRequest& r = reports.requests[0];
  ASSERT_TRUE(r.get_status().is_orva());
  EXPECT_EQ(r.get_status().get_orva().get_flags().get_prio().getValue(), 15);  // the radio state's
  ASSERT_TRUE(r.has_request());
  const TERM::OrvaRadioModifier& m = r.get_request().get_orva();
  EXPECT_EQ(std::string(m.get_addr().get_session_addr()), "10.0.0.9");
  EXPECT_EQ(m.get_addr().get_session_ssrc().getValue(), 0xABCDEF01u);
  ASSERT_TRUE(m.get_params().is_gw_set_ptt());
  const TERM::RadioFlags& f = m.get_params().get_gw_set_ptt().get_flags();
  EXPECT_EQ(f.get_prio().getValue(), 4);
  EXPECT_TRUE(f.get_ptt());
  EXPECT_TRUE(f.get_sql());
  EXPECT_TRUE(f.get_bss());
  EXPECT_FALSE(f.get_sh());
  EXPECT_EQ(f.get_selcall().getValue(), 2u);
  EXPECT_EQ(f.get_li().getValue(), 300u);
  EXPECT_FALSE(r.has_rx_delay());
  // The channel state keeps what the peer sent.
  EXPECT_EQ(control->channelState().ptt, 1u);
  EXPECT_EQ(control->channelState().session_addr, inet_addr("10.0.0.9"));
}

// Each payload kind becomes its own request alternative: a channel adjustment becomes set-freq, a
// selective call becomes set-selcall, and a squelch adjustment becomes set-squelshe.
TEST_F(OrvaControl, PayloadsReachTheRequest) {
  start();
  sig_proto chan = record(GW_ADJUST_CHAN, 2, 0);
  sig_proto_set_gw_adjust_chan(&chan, 7, 118.5f);
  arrive("10.0.0.9", chan);
  sig_proto call = record(GW_SEL_CALL, 2, 1);
  sig_proto_set_gw_selcall(&call, "AB12", 4);
  arrive("10.0.0.9", call);
  sig_proto squelch = record(GW_ADJUST_SQUELSHE, 2, 0);
  sig_proto_set_gw_adjust_squelsh(&squelch, 200);  // beyond the enumeration
  arrive("10.0.0.9", squelch);
  ASSERT_EQ(reports.requests.size(), 3u);
  const auto& freq = reports.requests[0].get_request().get_orva().get_params().get_gw_set_freq().get_freq();
  EXPECT_EQ(freq.get_channel().getValue(), 7);
  // The peer's float is reported as text with six decimals, so 118.5 reads "118.500000".
  EXPECT_EQ(std::string(freq.get_frequency()), "118.500000");
  const auto& sel = reports.requests[1].get_request().get_orva().get_params().get_gw_set_selcall();
  EXPECT_EQ(std::string(sel.get_cid()), "AB12");
  EXPECT_EQ(reports.requests[2].get_request().get_orva().get_params().get_gw_set_squelshe().get_squelshe().asInt(),
            0);  // not configured, so that the report still encodes
  // The report clamps the squelch, but the channel state keeps the raw value the peer sent.
  EXPECT_EQ(control->channelState().squelch, 200);
}

// Consecutive records from one sender address within a pass collapse into one report carrying the
// last record. A different sender in between ends the run.
TEST_F(OrvaControl, BurstOfOneSourceIsReportedOnceWithItsLastRecord) {
  start();
  auto trans = [](unsigned ssrc) {
    sig_proto p = record(WM_TRANS, 3, 1);
    sig_proto_set_wm_transmite(&p, in_addr{inet_addr("10.0.0.5")}, ssrc);
    return pack(p);
  };
  arrive({{"10.0.0.5", trans(1)}, {"10.0.0.5", trans(2)}, {"10.0.0.5", trans(3)}});
  ASSERT_EQ(reports.requests.size(), 1u);
  EXPECT_EQ(reports.requests[0].get_request().get_orva().get_params().get_wm_trans().get_ssrc().getValue(), 3u);

  reports.requests.clear();
  arrive({{"10.0.0.5", trans(1)}, {"10.0.0.6", trans(2)}, {"10.0.0.5", trans(3)}});
  ASSERT_EQ(reports.requests.size(), 3u);
  std::vector<std::string> senders;
  for (const auto& r : reports.requests) senders.push_back(r.get_request().get_orva().get_addr().get_session_addr());
  EXPECT_EQ(senders, (std::vector<std::string>{"10.0.0.5", "10.0.0.6", "10.0.0.5"}));
}

TEST_F(OrvaControl, HeldRadioAdmitsOnlyItsSessionAndHigherPriorityPtt) {
  start();
  ASSERT_TRUE(control->SendASNToChan(take("10.0.0.1", 5, true)));
  EXPECT_THAT(cmd("rtpext sessions"), HasSubstr("filter=10.0.0.1,"));
  EXPECT_THAT(written(), HasSubstr("WM_TRANS prio=5 t=0 p=1"));

  struct Case {
    const char* from;
    uint32_t type;
    int priority;
    int ptt;
    bool admitted;
  };
  const Case cases[] = {
      {"10.0.0.2", GW_FLAG_PTT, 3, 1, true},   // higher priority takes over
      {"10.0.0.2", GW_FLAG_PTT, 5, 1, false},  // equal priority does not
      {"10.0.0.2", GW_FLAG_PTT, 7, 1, false},
      {"10.0.0.2", GW_FLAG_PTT, 3, 0, false},  // not pressing
      {"10.0.0.2", GW_FLAG_BSS, 1, 1, false},  // not a push-to-talk command
      {"10.0.0.1", GW_FLAG_BSS, 9, 0, true},   // the holder always
      {"10.0.0.1", GW_FLAG_PTT, 9, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " type " + std::to_string(c.type) + " prio " + std::to_string(c.priority));
    // Cleared before every case so each one counts only its own report.
    reports.requests.clear();
    arrive(c.from, record(c.type, c.priority, c.ptt));
    EXPECT_EQ(reports.requests.size(), c.admitted ? 1u : 0u);
  }

  // Releasing push-to-talk frees the radio and the filter.
  ASSERT_TRUE(control->SendASNToChan(take("10.0.0.1", 5, false)));
  EXPECT_THAT(cmd("rtpext sessions"), HasSubstr("filter=off,"));
  reports.requests.clear();
  // With the radio free, a priority that was refused while it was held (7) is admitted.
  arrive("10.0.0.2", record(GW_FLAG_PTT, 7, 1));
  EXPECT_EQ(reports.requests.size(), 1u);
}

// When the holder is the control's own local address, no peer is held back, even a non-PTT record
// at priority 15.
TEST_F(OrvaControl, OwnAddressHoldingTheRadioAdmitsEveryone) {
  start();
  ASSERT_TRUE(control->SendASNToChan(take(RTPSignalling::DottedAddress(control->localAddress()), 1, true)));
  arrive("10.0.0.2", record(GW_FLAG_BSS, 15, 0));
  EXPECT_EQ(reports.requests.size(), 1u);
}

// The board refuses filter requests. The control logs set and reset failures but still updates its
// access state, so filterActive follows the calls regardless.
TEST_F(OrvaControl, FilterFailuresAreLoggedAndTheStateFollowsAllTheSame) {
  start();
  ASSERT_EQ(cmd("rtpext refuse filter 2"), "ok");
  StreamCapture err(std::cerr);
  control->UpdateAccess(true, inet_addr("10.0.0.1"));
  EXPECT_TRUE(control->filterActive());
  control->UpdateAccess(true, inet_addr("10.0.0.1"));  // unchanged: no request
  control->UpdateAccess(false, 0);
  EXPECT_FALSE(control->filterActive());
  EXPECT_THAT(err.text(), HasSubstr(":set filer rtp_ext session fail !!!\n"));
  EXPECT_THAT(err.text(), HasSubstr(":reset filer rtp_ext session fail !!!\n"));
}

// Each case fills one modifier alternative and compares the record the board decodes, byte-exact
// payload included. A change in any record's layout fails here under its case name.
TEST_F(OrvaControl, ControllerModifiersGoOutAsGatewayRecords) {
  start();
  struct Case {
    const char* name;
    std::function<void(TERM::OrvaRadioModifierParams&)> fill;
    const char* record;  // as the board decodes it; empty: nothing sent
  };
  const Case cases[] = {
      {"wm-flags", [](auto& p) { p.get_wm_flags().get_flags() = flags(2, false); },
       "WM_FLAG prio=2 t=0 p=0 r=0 s=0 b=0 rv=0 sh=0 pw=0 status=0 c=0 rs=0 payload=-"},
      {"wm-quality", [](auto& p) { p.get_wm_quality().get_bss_val() = "0.25"; },
       "WM_RADIO_QUALITY prio=2 t=0 p=0 r=0 s=0 b=0 rv=0 sh=0 pw=0 status=0 c=0 rs=0 payload=3E800000"},
      {"wm-chan",
       [](auto& p) {
         auto& c = p.get_wm_chan();
         c.get_freq().set_channel(7);
         c.get_freq().get_frequency() = "118.5";
         c.get_squelshe().setValue(2);
         c.get_rte().setValue(5);
       },
       "WM_CHAN prio=2 t=0 p=0 r=0 s=0 b=0 rv=0 sh=0 pw=0 status=0 c=0 rs=0 payload=0000000742ED000002050000"},
      {"wm-selcall",
       [](auto& p) {
         auto& s = p.get_wm_selcall();
         s.get_flags() = flags(2, false);
         s.get_ip() = "10.1.2.3";
         s.get_ssrc() = 9;
         s.get_cid() = "XY";
       },
       "WM_SEL_CALL_TRANS prio=2 t=0 p=0 r=0 s=0 b=0 rv=0 sh=0 pw=0 status=0 c=0 rs=0 "
       "payload=0302010A0000000902585900"},
      {"wm-remote",
       [](auto& p) {
         p.get_wm_remote().get_remote().get_no() = 1u;
         p.get_wm_remote().get_remote().get_ch() = 200u;
       },
       "WM_SELECT_RC_CHAN prio=2 t=0 p=0 r=0 s=0 b=0 rv=0 sh=0 pw=0 status=0 c=0 rs=0 payload=01C80000"},
      {"wm-standby",
       [](auto& p) {
         auto& s = p.get_wm_standby();
         s.get_state_channel().setValue(1);
         s.get_group() = 4u;
         s.get_state_receiver().setValue(0);
       },
       "WM_STANDBY prio=2 t=0 p=0 r=0 s=0 b=0 rv=0 sh=0 pw=0 status=0 c=0 rs=0 payload=01040000"},
      {"gw-set-ptt (not a gateway record)", [](auto& p) { p.get_gw_set_ptt().get_flags() = flags(2, false); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case so the "records=1" check counts only this case's record.
    cmd("rtpext clear");
    TERM::RadioModifier m = modifier("10.9.9.9", 1);
    c.fill(m.get_orva().get_params());
    ASSERT_TRUE(control->SendASNToChan(m));
    if (*c.record) {
      EXPECT_THAT(written(), testing::StartsWith("ok records=1 | "));
      EXPECT_THAT(written(), testing::EndsWith(std::string(": ") + c.record));
    } else {
      EXPECT_EQ(written(), "ok records=0");
    }
  }
  // The radio state collects what the cases set: group 4 from wm-standby and frequency 118.5 from
  // wm-chan.
  EXPECT_EQ(control->radioState().standby_group, 4);
  EXPECT_EQ(control->radioState().interface, 1u);
  EXPECT_FLOAT_EQ(control->radioState().frequency, 118.5f);

  // The other family's values are not this control's.
  TERM::RadioModifier ed;
  ed.get_ed_137();
  EXPECT_FALSE(control->SendASNToChan(ed));
  TERM::RadioStatus eds;
  eds.get_ed_137();
  EXPECT_FALSE(control->SendASNToChan(eds));
}

// A whole ORVA status only replaces the radio state; no record goes out. The status's sql flag is
// what GetSQU reports afterwards.
TEST_F(OrvaControl, WholeStatusUpdatesTheRadioStateWithoutSending) {
  start();
  TERM::RadioStatus status;
  auto& o = status.get_orva();
  o.get_flags() = flags(6, false);
  o.get_flags().set_sql(true);
  o.get_freq().set_channel(12);
  o.get_freq().get_frequency() = "121.5";
  o.get_remote().get_no() = 2u;
  o.get_remote().get_ch() = 3u;
  o.get_squelshe().setValue(4);
  o.get_rte().setValue(1);
  o.get_standby_state_channel().setValue(0);
  o.get_standby_group() = 5u;
  o.get_standby_state_receiver().setValue(1);
  ASSERT_TRUE(control->SendASNToChan(status));
  EXPECT_EQ(written(), "ok records=0");
  const auto& r = control->radioState();
  EXPECT_EQ(r.priority, 6);
  EXPECT_TRUE(control->GetSQU());
  EXPECT_EQ(r.channel_id, 12);
  EXPECT_FLOAT_EQ(r.frequency, 121.5f);
  EXPECT_EQ(r.squelch, 4);
  EXPECT_EQ(r.standby_group, 5);
  EXPECT_EQ(r.standby_receiver_state, 1);
}

// The first text sets 121.5. Each later one is not a finite float and leaves it unchanged:
// letters, "inf", "nan", "1e300" (beyond float range) and the empty text.
TEST_F(OrvaControl, FrequencyTextsThatAreNoFiniteNumberKeepTheFrequency) {
  start();
  for (const char* text : {"121.5", "abc", "inf", "nan", "1e300", ""}) {
    SCOPED_TRACE(text);
    TERM::RadioModifier m = modifier("10.9.9.9", 1);
    auto& c = m.get_orva().get_params().get_wm_chan();
    c.get_freq().set_channel(1);
    c.get_freq().get_frequency() = text;
    ASSERT_TRUE(control->SendASNToChan(m));
    EXPECT_FLOAT_EQ(control->radioState().frequency, 121.5f);
  }
}

// Frequencies from peers are not validated. NaN and infinity are printed as they are, padded to a
// width of four.
TEST_F(OrvaControl, NonFiniteFrequenciesFromThePeersAreReportedAsText) {
  start();
  for (float f : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    sig_proto p = record(GW_ADJUST_CHAN, 1, 0);
    sig_proto_set_gw_adjust_chan(&p, 1, f);
    arrive("10.0.0.3", p);
  }
  ASSERT_EQ(reports.requests.size(), 2u);
  EXPECT_EQ(std::string(reports.requests[0].get_request().get_orva().get_params().get_gw_set_freq().get_freq().get_frequency()), " nan");  // "%4.6f"
  EXPECT_EQ(std::string(reports.requests[1].get_request().get_orva().get_params().get_gw_set_freq().get_freq().get_frequency()), " inf");
}

TEST_F(OrvaControl, BadRecordsAreSkippedAndTheGoodOnesStillReported) {
  start();
  const std::vector<uint8_t> good = pack(record(GW_FLAG_BSS, 1, 0));
  arrive({{"10.0.0.3", {0x14, 0, 0, 0}},                      // unknown type
          {"10.0.0.3", {0x02, 0x34, 0x09}},                    // shorter than a header
          {"10.0.0.3", {0x09, 0, 0, 0, 40, 'a', 'b', 'c'}},    // caller-id past the record
          {"10.0.0.3", {0x84, 0, 0, 0, 0, 0, 0, 1}},           // channel record cut short
          {"10.0.0.4", good}});
  ASSERT_EQ(reports.requests.size(), 1u);
  EXPECT_TRUE(reports.requests[0].get_request().get_orva().get_params().is_gw_set_bss());
  EXPECT_EQ(std::string(reports.requests[0].get_request().get_orva().get_addr().get_session_addr()), "10.0.0.4");
}

// The status timer writes the periodic records when it fires on the loop's clock. Which records go
// out depends on each record's own spacing and on the radio state.
TEST_F(OrvaControl, StatusTimerSendsThePeriodicRecordsOnTheLoopsClock) {
  start();
  control->SetTimerEnable(true);
  // Lists the record type names written since the last clear, taken as the word after each ": ".
  // It then clears, so every call sees only the records of the last pass.
  auto types = [&] {
    std::vector<std::string> out;
    const std::string text = written();
    for (size_t at = text.find(": "); at != std::string::npos; at = text.find(": ", at + 1))
      out.push_back(text.substr(at + 2, text.find(' ', at + 2) - at - 2));
    cmd("rtpext clear");
    return out;
  };
  platform::advance_clock(1000);
  multiplexer.pass();
  // The first run after 1000 ms writes the flags, channel and remote-channel records. Standby is
  // missing because its fields are not all set yet.
  EXPECT_EQ(types(), (std::vector<std::string>{"WM_FLAG", "WM_CHAN", "WM_SELECT_RC_CHAN"}));
  // Zero records, because types() cleared the board after reading.
  EXPECT_THAT(written(), HasSubstr("records=0"));

  // Half a second on: only the remote channel, which has no spacing.
  control->SetTimer(500);
  platform::advance_clock(500);
  multiplexer.pass();
  EXPECT_EQ(types(), (std::vector<std::string>{"WM_SELECT_RC_CHAN"}));

  // Standby once all three are set; push-to-talk turns the flags into WM_TRANS.
  TERM::RadioModifier standby = modifier("10.9.9.9", 1);
  auto& s = standby.get_orva().get_params().get_wm_standby();
  s.get_state_channel().setValue(0);
  s.get_group() = 1u;
  s.get_state_receiver().setValue(0);
  ASSERT_TRUE(control->SendASNToChan(standby));
  ASSERT_TRUE(control->SendASNToChan(take("10.0.0.1", 5, true)));
  cmd("rtpext clear");
  // 1500 ms covers every record's spacing. With push-to-talk held, WM_TRANS replaces WM_FLAG, and
  // with all three standby fields set, WM_STANDBY joins.
  platform::advance_clock(1500);
  multiplexer.pass();
  EXPECT_EQ(types(), (std::vector<std::string>{"WM_TRANS", "WM_CHAN", "WM_SELECT_RC_CHAN", "WM_STANDBY"}));

  // A disabled timer writes nothing, even 5000 ms later.
  control->SetTimerEnable(false);
  platform::advance_clock(5000);
  multiplexer.pass();
  EXPECT_EQ(types(), std::vector<std::string>{});
}

// ProcessRadioStatus returns the delay until the oldest send stamp is due again.
TEST_F(OrvaControl, NextRunComesWhenTheOldestStampIsDue) {
  start();
  // Taken right after start, when every stamp equals this time.
  const unsigned long now = Mux::milliseconds();
  // Every stamp is the start: nothing elapsed, a whole interval.
  EXPECT_EQ(control->ProcessRadioStatus(now, 1000), 1000u);
  // After 300 ms the oldest stamps are 300 ms old, so the next run is due in 1000 - 300 + 10 = 710
  // ms, with the 10 ms added as slack.
  platform::advance_clock(300);
  // The remote channel went out just now, the others 300 ms ago and not yet again.
  EXPECT_EQ(control->ProcessRadioStatus(Mux::milliseconds(), 1000), 1000u - 300u + 10u);
}

}  // namespace orva_control_test
