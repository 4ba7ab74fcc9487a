// Radio RTP slots through the running daemon, seen from the controller, with
// the test's UDP sockets as the radio's peers (ground radio and operator
// positions): the R2S or ORVA records in the header extensions of the
// session's packets (R2S read by tshark as well), keep-alives, peer records
// as rtpExt signals, the keep-alive watch as abort 151, rtpExt ioctls, and
// the end of the slot.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sim/media/rtp_packet.h"
#include "tests/e2e/hardware_fixture.h"
#include "tests/e2e/rtp_slot_commands.h"
#include "tests/e2e/slot_commands.h"
#include "tests/loopback_udp.h"
#include "tests/pcap_file.h"

namespace e2e {
namespace radio_test {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr unsigned kSlot = 41;

std::string Success(int seq, unsigned slot) {
  return "{ seq " + std::to_string(seq) + ", slot " + std::to_string(slot) + ", pdu response : success : NULL }";
}

class Udp {
 public:
  explicit Udp(int port = 0) { fd_ = BindLoopbackUdp(port, &port_); }
  ~Udp() { ::close(fd_); }
  int port() const { return port_; }
  int fd() const { return fd_; }
  std::vector<uint8_t> receive(int ms = 5000) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1) return {};
    std::vector<uint8_t> buf(2048);
    const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
    buf.resize(n < 0 ? 0 : size_t(n));
    return buf;
  }
  void drain() {
    while (!receive(0).empty()) {
    }
  }
  bool send_to(int port, const std::vector<uint8_t>& data) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(uint16_t(port));
    return ::sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           ssize_t(data.size());
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02X", b);
    out += two;
  }
  return out;
}

// tshark's fields of RTP datagrams sent to `port`, one line per packet.
std::string Tshark(const std::vector<std::vector<uint8_t>>& datagrams, int from, int port, const std::string& args) {
  const std::string path = ::testing::TempDir() + "/radio-" + std::to_string(::getpid()) + ".pcap";
  std::vector<std::vector<uint8_t>> records;
  for (const auto& payload : datagrams) {
    const size_t total = 20 + 8 + payload.size();
    const size_t udp_len = 8 + payload.size();
    std::vector<uint8_t> r = {0x45, 0, uint8_t(total >> 8), uint8_t(total), 0, 0, 0, 0, 64, 17, 0, 0,
                              127, 0, 0, 1, 127, 0, 0, 1,
                              uint8_t(from >> 8), uint8_t(from), uint8_t(port >> 8), uint8_t(port),
                              uint8_t(udp_len >> 8), uint8_t(udp_len), 0, 0};
    r.insert(r.end(), payload.begin(), payload.end());
    records.push_back(std::move(r));
  }
  test_pcap::Write(path, 101 /* raw IPv4 */, records, 20000);
  std::string text = test_pcap::CommandOutput("tshark -r " + path + " -o udp.try_heuristic_first:FALSE -d udp.port==" +
                                              std::to_string(port) + ",rtp " + args + " 2>/dev/null");
  std::filesystem::remove(path);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

struct Radio {
  // ED-137 radio response; period or multiplier 0: absent.
  int period = 0, multiplier = 0;
  int type = TERM::ED137RadioType::radio_txrx;
  int mode = TERM::ED137RadioTxRxMode::txrx;
  bool depends_on_squ = false;
  bool response = true;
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

void FillED137(TERM::RtpRadioRequest& radio, const Radio& r) {
  TERM::ED137RadioStatus& s = radio.get_status().get_ed_137();
  s.get_header() = Header(TERM::ED137RadioPTT::normal_ptt_on, TERM::ED137RadioSQU::squ_on, 5);
  TERM::ED137RadioExtensionSQI sqi;
  sqi.get_bss_method().setValue(TERM::ED137RadioBSSMethod::agc);
  sqi.get_bss_quality() = 20;
  s.set_sqi(sqi);
  if (!r.response) return;
  TERM::ED137RadioResponse resp;
  resp.get_type().setValue(r.type);
  resp.get_txrxmode().setValue(r.mode);
  resp.get_ptt_id() = 5;
  if (r.period) {
    TERM::ED137RadioResponse::r2s_keepalive_period::value_type v;
    v = r.period;
    resp.set_r2s_keepalive_period(v);
  }
  if (r.multiplier) {
    TERM::ED137RadioResponse::r2s_keepalive_multiplier::value_type v;
    v = r.multiplier;
    resp.set_r2s_keepalive_multiplier(v);
  }
  if (r.depends_on_squ) resp.set_transmission_depend_on_squ(ASN1::BOOLEAN(true));
  s.set_radio_response(resp);
}

void FillOrva(TERM::RtpRadioRequest& radio) {
  TERM::OrvaRadioStatus& o = radio.get_status().get_orva();
  o.get_freq().get_frequency() = "0.0";
  o.get_standby_state_channel().setValue(0);
  o.get_standby_state_receiver().setValue(0);
}

class RadioSlots : public HardwareDaemon {
 protected:
  void SetUp() override {
    // P and P + 1 are the peer's RTP and RTCP ports, P + 2 and P + 3 the slot's.
    for (int tries = 0; tries < 50 && !rtcp; ++tries) {
      int p = 0;
      {
        Udp probe;
        p = (probe.port() & ~3) + 4;
      }
      if (p < 1024 || p > 65000) continue;
      auto r = std::make_unique<Udp>(p);
      auto c2 = std::make_unique<Udp>(p + 1);
      const bool slot_ports_free = Udp(p + 2).port() != 0 && Udp(p + 3).port() != 0;
      if (r->port() == 0 || c2->port() == 0 || !slot_ports_free) continue;
      remote_port = p;
      peer = std::move(r);
      rtcp = std::move(c2);
    }
    ASSERT_TRUE(rtcp);
    Start({}, "e1", "e1 absent on\n");
    ASSERT_TRUE(Connect());
  }
  std::string Board(const std::string& line) { return daemon.board(line); }

  // Creates the slot with the radio part filled in; the answer.
  std::string Create(int seq, const std::function<void(TERM::RtpRadioRequest&)>& radio, int pfactor = 2,
                     const std::function<void(TERM::RtpParams&)>& more = {}) {
    LGCP::Message m = CreateRtp(seq, kSlot, {.remote_port = remote_port, .local_port = remote_port + 2, .ssrc = 0x5151});
    TERM::RtpParams& rtp = m.get_pdu().get_command().get_create().get_rtp().get_codecRTP();
    TERM::RtpRadioRequest r;
    radio(r);
    rtp.set_radio(r);
    TERM::RtpParams::pfactor::value_type f;
    f = pfactor;
    rtp.set_pfactor(f);
    if (more) more(rtp);
    const std::string answer = Ask(m);
    if (answer == Success(seq, kSlot)) {
      const std::string transmitter = Next();
      const std::string active = "transmitter : active : ";
      EXPECT_THAT(transmitter, HasSubstr(active));
      const size_t at = transmitter.find(active);
      channel = at == std::string::npos ? -1 : std::atoi(transmitter.c_str() + at + active.size());
      EXPECT_THAT(Next(), HasSubstr("receiver : active"));
    }
    return answer;
  }
  LGCP::Message RtpExt(int seq, const std::function<void(TERM::RadioModifier&)>& fill) {
    return Command([&](LGCP::Command& c) { fill(c.get_ioctl().get_rtpExt()); }, seq, kSlot);
  }
  // The datagrams the session sends to the peer in ms of the daemon's clock,
  // advanced a packet time at a time so that the daemon's timers interleave.
  std::vector<std::vector<uint8_t>> Capture(int ms) {
    peer->drain();
    std::vector<std::vector<uint8_t>> out;
    for (int done = 0; done < ms; done += 20) {
      Advance(20);
      for (auto d = peer->receive(1000); !d.empty(); d = peer->receive(0)) out.push_back(d);
    }
    for (auto d = peer->receive(200); !d.empty(); d = peer->receive(200)) out.push_back(d);
    return out;
  }
  int Arrived() {
    const std::string s = Board("rtpext sessions");
    const size_t at = s.find("arrived=");
    return at == std::string::npos ? -1 : std::atoi(s.c_str() + at + 8);
  }
  // An RTP packet from the peer with a record in its header extension,
  // then the daemon's clock in ticks until the engine took the record; the ms advanced.
  int PeerSends(uint16_t profile, const std::vector<uint8_t>& record) {
    const int before = Arrived();
    const auto packet = platform::sim::build_rtp(
        {.payload_type = 8, .sequence = seq_++, .ssrc = 0x0909, .extended = true, .extension_profile = profile,
         .extension = record},
        std::vector<uint8_t>(160, 0xD5));
    EXPECT_TRUE(peer->send_to(remote_port + 2, packet));
    int advanced = 0;
    EXPECT_TRUE(Daemon::wait_until([&] {
      Advance(10);
      advanced += 10;
      return Arrived() > before;
    }));
    return advanced;
  }

  std::unique_ptr<Udp> peer, rtcp;
  int remote_port = 0;
  int channel = -1;  // of the slot created last
  uint16_t seq_ = 1;
};

std::string Abort(unsigned slot) { return "{ slot " + std::to_string(slot) + ", pdu signal : abort : 151 }"; }

TEST_F(RadioSlots, ED137SessionCarriesTheRadioStateAndKeepAlives) {
  ASSERT_EQ(Create(1, [](TERM::RtpRadioRequest& r) { FillED137(r, {.period = 100, .multiplier = 3}); }),
            Success(1, kSlot));
  EXPECT_THAT(daemon.out() + daemon.err(), HasSubstr("do create rtp ext ED137: "));
  // 100 ms of 20 ms packets: a keep-alive every five packets, and the timer every 150 ms.
  EXPECT_THAT(Board("rtpext sessions"), HasSubstr(":profile=0167,rtp="));
  EXPECT_THAT(Board("rtpext sessions"), HasSubstr("ka=1/123/5/1"));

  const auto packets = Capture(400);
  std::vector<std::vector<uint8_t>> keepalives;
  int voice = 0, with_r2s = 0;
  for (const auto& d : packets) {
    const auto v = platform::sim::parse_rtp(d);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->header.ssrc, 0x5151u);
    if (v->header.extended) {
      EXPECT_EQ(v->header.extension_profile, 0x0167);
      EXPECT_EQ(Hex(std::vector<uint8_t>(v->extension.begin(), v->extension.end())), "314111A1");
      ++with_r2s;
    }
    if (v->header.payload_type == 123) {
      EXPECT_TRUE(v->payload.empty());
      EXPECT_TRUE(v->header.extended) << "an R2S keep-alive carries the state";
      keepalives.push_back(d);
    } else {
      EXPECT_EQ(v->header.payload_type, 8);
      ++voice;
    }
  }
  EXPECT_EQ(voice, 20);
  EXPECT_EQ(keepalives.size(), 4u);
  EXPECT_GE(with_r2s, 4);

  // tshark's ED-137 dissector reads the keep-alives: PTT type, PTT-id, SQU, the SQI feature, nothing malformed.
  const std::string fields =
      Tshark(keepalives, remote_port + 2, remote_port,
             "-T fields -E separator=';' -e rtp.p_type -e rtp.ext.profile -e rtp.ext.ed137a.ptt_type "
             "-e rtp.ext.ed137a.squ -e rtp.ext.ed137a.ptt_id -e rtp.ext.ed137a.x -e rtp.ext.ed137a.ft.type "
             "-e rtp.ext.ed137a.ft.sqi.qidx -e rtp.ext.ed137a.ft.sqi.qidx-ml -e _ws.malformed");
  std::istringstream lines(fields);
  int n = 0;
  for (std::string line; std::getline(lines, line); ++n) EXPECT_EQ(line, "123;0x0167;1;1;5;1;0x01;20;1;") << fields;
  EXPECT_EQ(n, 4) << fields;
  EXPECT_EQ(Tshark(keepalives, remote_port + 2, remote_port, "-Y _ws.malformed -T fields -e frame.number"), "");
}

TEST_F(RadioSlots, ED137PeerPttReachesTheControllerAtTheTimersRate) {
  // The defaults: a keep-alive time-out of 2000 ms, reports of an unchanged record once per 1000 ms.
  ASSERT_EQ(Create(1, [](TERM::RtpRadioRequest& r) { FillED137(r, {}); }), Success(1, kSlot));
  EXPECT_THAT(Board("rtpext sessions"), HasSubstr("ka=1/123/10/1"));
  const std::vector<uint8_t> ptt_on = {0x21, 0x40, 0x00, 0x00};  // normal PTT on, PTT-id 5

  PeerSends(0x0167, ptt_on);
  const std::string report = Next();
  EXPECT_THAT(report, HasSubstr("{ slot 41, pdu signal : rtpExt : { status ed-137 : { header { ptt normal-ptt-on, "
                                "squ squ-on, ptt-id 5"));
  EXPECT_THAT(report, HasSubstr("request ed-137 : { addr { session-addr \"127.0.0.1\", session-ssrc 2313 }, "
                                "params tx : { header { ptt normal-ptt-on, squ squ-off, ptt-id 5"));
  // The same record 300 ms on: held back.
  Advance(290);
  const int later = 290 + PeerSends(0x0167, ptt_on);
  ASSERT_LT(later, 1000);
  EXPECT_TRUE(c.silent(300));
  // A second of the daemon's clock after the report: reported again.
  Advance(1000 - later);
  PeerSends(0x0167, ptt_on);
  EXPECT_THAT(Next(), HasSubstr("params tx : { header { ptt normal-ptt-on"));
  // PTT off is a change: at once.
  PeerSends(0x0167, {0x00, 0x00, 0x00, 0x00});
  EXPECT_THAT(Next(), HasSubstr("params tx : { header { ptt ptt-off"));
}

TEST_F(RadioSlots, ED137SilentPeerGivesAbortAtEveryTimerRunUntilItReturns) {
  ASSERT_EQ(Create(1, [](TERM::RtpRadioRequest& r) { FillED137(r, {.period = 100, .multiplier = 3}); }),
            Success(1, kSlot));
  Advance(150);
  EXPECT_TRUE(c.silent(300)) << "150 ms of silence is within the time-out";
  Advance(150);
  EXPECT_EQ(Next(), Abort(kSlot));
  Advance(150);
  EXPECT_EQ(Next(), Abort(kSlot));

  // The peer speaks (its report first); the next timer runs find it alive.
  const int advanced = PeerSends(0x0167, {0x00, 0x00, 0x00, 0x00});
  EXPECT_THAT(Next(), HasSubstr("pdu signal : rtpExt : "));
  ASSERT_LT(advanced, 150);
  Advance(150 - advanced);
  Advance(150);
  EXPECT_TRUE(c.silent(300)) << "two runs within the time-out of the peer's record";
  // Silent again for the time-out: aborts again.
  Advance(150);
  EXPECT_EQ(Next(), Abort(kSlot));
}

TEST_F(RadioSlots, ED137TransmissionFollowsSquAndRxOnlyRadiosReportNothing) {
  ASSERT_EQ(Create(1,
                   [](TERM::RtpRadioRequest& r) {
                     FillED137(r, {.mode = TERM::ED137RadioTxRxMode::rx, .depends_on_squ = true});
                   }),
            Success(1, kSlot));
  const std::string ch = std::to_string(channel);
  EXPECT_THAT(Board("rtp show " + ch), HasSubstr("receiving=no")) << "held until the radio's squelch opens";

  auto squ = [&](int seq, int value) {
    return Ask(RtpExt(seq, [&](TERM::RadioModifier& m) {
      m.get_ed_137().get_addr().get_session_addr() = "127.0.0.1";
      m.get_ed_137().get_addr().get_session_ssrc() = 1u;
      m.get_ed_137().get_params().get_rx().get_header() = Header(0, value, 5);
    }));
  };
  EXPECT_EQ(squ(2, 1), Success(2, kSlot));
  EXPECT_THAT(Board("rtp show " + ch), HasSubstr("receiving=yes"));
  EXPECT_EQ(squ(3, 0), Success(3, kSlot));
  EXPECT_THAT(Board("rtp show " + ch), HasSubstr("receiving=no"));

  // A receive-only radio: the peer's PTT is not the controller's business.
  PeerSends(0x0167, {0x21, 0x40, 0x00, 0x00});
  EXPECT_TRUE(c.silent(300));
}

TEST_F(RadioSlots, CodecChangesRecreateTheExtensionSessionOnTheCurrentRtpSession) {
  ASSERT_EQ(Create(1, [](TERM::RtpRadioRequest& r) { FillED137(r, {}); }), Success(1, kSlot));
  auto encoder = [&](int seq, LGCP::CodecMode::Value m) {
    return Ask(Command([&](LGCP::Command& c) { c.get_ioctl().get_encoder_mode() = m; }, seq, kSlot));
  };
  auto field = [](const std::string& text, const std::string& name) {
    const size_t at = text.find(name);
    return at == std::string::npos ? std::string("?") : text.substr(at + name.size(), text.find_first_of(", ", at + name.size()) - at - name.size());
  };
  // " S:profile=...": the extension session's file; "rtp=R": the RTP session's it is attached to.
  auto ext_file = [&] { return field(Board("rtpext sessions"), "count=1 "); };
  auto rtp_file = [&] { return field(Board("rtp show " + std::to_string(channel)), "file="); };
  const std::string ext0 = ext_file(), rtp0 = rtp_file();
  EXPECT_THAT(Board("rtpext sessions"), HasSubstr(",rtp=" + rtp0 + ","));

  // The codec in force: the RTP session stays, the extension session is made anew.
  EXPECT_EQ(encoder(2, LGCP::CodecMode::alaw), Success(2, kSlot));
  EXPECT_EQ(rtp_file(), rtp0);
  EXPECT_NE(ext_file(), ext0);
  EXPECT_THAT(Board("rtpext sessions"), HasSubstr(",rtp=" + rtp0 + ","));

  // A new codec: a new RTP session, and the extension session follows it.
  EXPECT_EQ(encoder(3, LGCP::CodecMode::ulaw), Success(3, kSlot));
  const std::string rtp1 = rtp_file();
  EXPECT_NE(rtp1, rtp0);
  EXPECT_THAT(Board("rtpext sessions"), HasSubstr(",rtp=" + rtp1 + ","));
  EXPECT_THAT(Board("rtp show " + std::to_string(channel)), HasSubstr(" tx_pt=0 "));

  // The extension session refused: the codec change answers unsupported, the voice goes on.
  ASSERT_EQ(Board("rtpext refuse attach"), "ok");
  EXPECT_THAT(encoder(4, LGCP::CodecMode::alaw), HasSubstr("error : unsupported"));
  EXPECT_TRUE(Logged("attach rtp_ext session fail !!!"));
  EXPECT_EQ(Board("rtpext sessions"), "ok count=0");
  EXPECT_THAT(Board("rtp show " + std::to_string(channel)), HasSubstr(" tx_pt=8 "));
}

TEST_F(RadioSlots, RadioDspOptionsReachTheChannel) {
  ASSERT_EQ(Create(1,
                   [](TERM::RtpRadioRequest& r) {
                     FillOrva(r);
                     r.set_bss_enable(ASN1::BOOLEAN(true));
                     r.set_ng_enable(ASN1::BOOLEAN(true));
                     TERM::RtpRadioRequest::rx_delay::value_type rx;
                     rx = 40;
                     r.set_rx_delay(rx);
                     TERM::RtpRadioRequest::selcal_delay::value_type selcal;
                     selcal = 7;
                     r.set_selcal_delay(selcal);
                   }),
            Success(1, kSlot));
  const std::string shown = Board("dsp show " + std::to_string(channel));
  EXPECT_THAT(shown, HasSubstr("features=0x90 ")) << "BSS and noise gate on";
  EXPECT_THAT(shown, HasSubstr(" delays=40,0,7 "));
}

TEST_F(RadioSlots, OrvaSessionCarriesItsRecordsAndReportsThePeers) {
  ASSERT_EQ(Create(1, FillOrva), Success(1, kSlot));
  EXPECT_THAT(Board("rtpext sessions"), HasSubstr(":profile=1337,rtp="));
  EXPECT_THAT(Board("rtpext sessions"), HasSubstr("ka=0/0/0/0"));

  // The periodic records (one a packet) in profile 0x1337.
  std::vector<std::string> records;
  for (const auto& d : Capture(1100)) {
    const auto v = platform::sim::parse_rtp(d);
    ASSERT_TRUE(v);
    EXPECT_NE(v->header.payload_type, 123) << "no keep-alives for ORVA";
    if (!v->header.extended) continue;
    EXPECT_EQ(v->header.extension_profile, 0x1337);
    records.push_back(Hex(std::vector<uint8_t>(v->extension.begin(), v->extension.end())));
  }
  // A second of records: WM_FLAG, WM_CHAN (channel 0 at 0.0), WM_SELECT_RC_CHAN,
  // WM_STANDBY (all active, group 0), the creation status's priority 0 and nothing set.
  EXPECT_THAT(records, ::testing::IsSupersetOf({"81000000", "84000000000000000000000000000000", "8600000000000000",
                                                "8700000000000000"}))
      << ::testing::PrintToString(records);

  // A peer's PTT (GW_FLAG_PTT, priority 4) reaches the controller.
  PeerSends(0x1337, {0x03, 0x44, 0x00, 0x00});
  const std::string signal = Next();
  EXPECT_THAT(signal, HasSubstr("slot 41, pdu signal : rtpExt : { status orva : { flags { prio 0, ptt FALSE"));
  EXPECT_THAT(signal, HasSubstr("request orva : { addr { session-addr \"127.0.0.1\", session-ssrc 2313 }, "
                                "params gw-set-ptt : { flags { prio 4, ptt TRUE"));

  // The controller's WM_TRANS goes out; the engine's filter follows.
  EXPECT_EQ(Ask(RtpExt(2,
                       [](TERM::RadioModifier& m) {
                         m.get_orva().get_addr().get_session_addr() = "10.0.0.7";
                         m.get_orva().get_addr().get_session_ssrc() = 7u;
                         auto& t = m.get_orva().get_params().get_wm_trans();
                         t.get_flags().set_prio(5);
                         t.get_flags().set_ptt(true);
                         t.get_ip() = "10.0.0.7";
                         t.get_ssrc() = 7u;
                       })),
            Success(2, kSlot));
  EXPECT_THAT(Board("rtpext show"), HasSubstr(": WM_TRANS prio=5 t=0 p=1 "));
  EXPECT_THAT(Board("rtpext show"), HasSubstr("payload=0700000A00000007"));
  EXPECT_THAT(Board("rtpext sessions"), HasSubstr("filter=10.0.0.7,"));
  // A lower-priority peer is kept from the controller while 10.0.0.7 holds the radio.
  PeerSends(0x1337, {0x03, 0x74, 0x00, 0x00});
  EXPECT_TRUE(c.silent(300));
}

TEST_F(RadioSlots, OrvaOnlyRtpJoinsAnotherSessionAndSendsNothingOfItsOwn) {
  auto only_rtp = [](TERM::RtpParams& rtp) {
    TERM::RtpE2M e2m;
    e2m.get_slot() = 1;
    e2m.get_channel() = 1;
    TERM::RtpExtMode mode;
    mode.get_only_rtp().get_fd() = 7;
    mode.get_only_rtp().get_pid() = 1234;
    e2m.set_mode(mode);
    rtp.set_rtp_e2m(e2m);
  };
  ASSERT_EQ(Create(1, FillOrva, 2, only_rtp), Success(1, kSlot));
  EXPECT_EQ(Board("rtpext sessions"), "ok count=0");
  for (const auto& d : Capture(1100)) {
    const auto v = platform::sim::parse_rtp(d);
    ASSERT_TRUE(v);
    EXPECT_FALSE(v->header.extended);
  }
  EXPECT_EQ(Ask(DestroySlot(2, kSlot)), Success(2, kSlot));

  // A refused attach is logged; the voice slot is made all the same.
  ASSERT_EQ(Board("rtp refuse attach"), "ok");
  ASSERT_EQ(Create(3, FillOrva, 2, only_rtp), Success(3, kSlot));
  EXPECT_TRUE(Logged("attach rtp session fail !!!"));
}

TEST_F(RadioSlots, DestroyAndControllerLossEndBothSessions) {
  namespace fs = std::filesystem;
  auto descriptors = [&] {
    const fs::path dir = "/proc/" + std::to_string(daemon.pid()) + "/fd";
    return std::distance(fs::directory_iterator(dir), fs::directory_iterator());
  };
  // A first slot opens what stays open (the DSP service); the board's
  // connections come and go, so count once they settle.
  ASSERT_EQ(Create(1, [](TERM::RtpRadioRequest& r) { FillED137(r, {}); }), Success(1, kSlot));
  ASSERT_EQ(Ask(DestroySlot(2, kSlot)), Success(2, kSlot));
  rtcp->drain();
  auto before = descriptors();
  ASSERT_TRUE(Daemon::wait_until([&] {
    const auto now = descriptors();
    const bool settled = now == before;
    before = now;
    return settled;
  }));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(Create(1, [](TERM::RtpRadioRequest& r) { FillED137(r, {}); }), Success(1, kSlot));
    const auto sdes = rtcp->receive();
    ASSERT_GE(sdes.size(), 8u);
    EXPECT_THAT(Board("rtpext sessions"), HasSubstr("count=1 "));
    if (round == 0) {
      EXPECT_EQ(Ask(DestroySlot(2, kSlot)), Success(2, kSlot));
    } else {
      c.close();
      ASSERT_TRUE(Connect());
    }
    const auto bye = rtcp->receive();
    ASSERT_GE(bye.size(), 16u);
    EXPECT_EQ(bye[9], 203) << "BYE";
    EXPECT_EQ(Board("rtpext sessions"), "ok count=0");
    EXPECT_EQ(Board("rtp sessions").substr(0, 10), "ok count=0");
    EXPECT_TRUE(Daemon::wait_until([&] { return descriptors() <= before; })) << descriptors() << " vs " << before;
  }
}

TEST_F(RadioSlots, BadInputGetsADefinedAnswer) {
  // Keep-alive words at the edges of period and multiplier.
  struct Edge {
    int period, multiplier, pfactor;
    const char* ka;
  };
  int seq = 1;
  for (Edge e : {Edge{20, 2, 2, "ka=1/123/1/1"}, Edge{20, 2, 4, "ka=1/123/0/1"}, Edge{1000, 50, 2, "ka=1/123/50/1"}}) {
    SCOPED_TRACE(e.ka);
    const int create = seq++;
    ASSERT_EQ(Create(create, [&](TERM::RtpRadioRequest& r) { FillED137(r, {.period = e.period, .multiplier = e.multiplier}); },
                     e.pfactor),
              Success(create, kSlot));
    EXPECT_THAT(Board("rtpext sessions"), HasSubstr(e.ka));
    ASSERT_EQ(Ask(DestroySlot(seq, kSlot)), Success(seq, kSlot));
    ++seq;
  }

  const int create = seq++;
  ASSERT_EQ(Create(create, [](TERM::RtpRadioRequest& r) { FillED137(r, {}); }), Success(create, kSlot));
  // Unknown descriptors are stepped over; a feature running past the extension spoils the record.
  PeerSends(0x0167, {0x21, 0x41, 0xF2, 0xAA, 0xBB, 0x00, 0x00, 0x00});
  EXPECT_THAT(Next(), HasSubstr("params tx : { header { ptt normal-ptt-on, squ squ-off, ptt-id 5"));
  PeerSends(0x0167, {0x01, 0x41, 0x43, 0x05});
  EXPECT_TRUE(c.silent(300));
  // The other family's modifier is not this slot's.
  EXPECT_THAT(Ask(RtpExt(seq,
                         [](TERM::RadioModifier& m) {
                           m.get_orva().get_addr().get_session_addr() = "127.0.0.1";
                           m.get_orva().get_params().get_wm_flags().get_flags().set_prio(1);
                         })),
              HasSubstr("error : unsupported"));
  ++seq;
  ASSERT_EQ(Ask(DestroySlot(seq, kSlot)), Success(seq, kSlot));
  ++seq;

  // A plain RTP slot has no radio: rtpExt is unsupported.
  LGCP::Message plain = CreateRtp(seq, kSlot, {.remote_port = remote_port, .local_port = remote_port + 2});
  ASSERT_EQ(Ask(plain), Success(seq, kSlot));
  EXPECT_THAT(Next(), HasSubstr("transmitter : active"));
  EXPECT_THAT(Next(), HasSubstr("receiver : active"));
  ++seq;
  EXPECT_THAT(Ask(RtpExt(seq, [](TERM::RadioModifier& m) {
                m.get_ed_137().get_addr().get_session_addr() = "127.0.0.1";
                m.get_ed_137().get_params().get_tx().get_header() = Header(1, 0, 1);
              })),
              HasSubstr("error : unsupported"));
  EXPECT_EQ(Board("rtpext sessions"), "ok count=0");
}

}  // namespace radio_test
}  // namespace e2e
